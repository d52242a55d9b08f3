/*
 * Lays out a symbol, two lines of text and a button on a tinted rounded frame. The base class
 * builds all but the button, which a subclass makes in its own constructor and hands over through
 * setButton(). FullDiskAccessCard does so and ties the button's click to the callback it was
 * given.
 */
#include "SimpleHome/Views/AttentionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

AttentionCard::AttentionCard(const QString &symbol, const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 12, 14, 12);
    m_row->setSpacing(12);
    m_row->addWidget(HomeCardStyle::symbol(symbol, 20, HomeCardStyle::orange(), this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *titleLabel = HomeCardStyle::text(title, 13, QFont::DemiBold, palette().windowText().color(), this);
    titleLabel->setObjectName(u"AttentionTitle"_s);
    texts->addWidget(titleLabel);
    QLabel *bodyLabel = HomeCardStyle::text(body, 11.5, QFont::Normal, HomeCardStyle::secondary(), this, true);
    bodyLabel->setObjectName(u"AttentionBody"_s);
    texts->addWidget(bodyLabel);
    // The stretch gives the texts the spare width, which pushes the button to the right edge.
    m_row->addLayout(texts, 1);
    m_row->addSpacing(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Appends to the end of the row, after the spacing the constructor left for it. Each call adds
// another widget and replaces none, so a card with one button calls it once.
void AttentionCard::setButton(QWidget *button)
{
    m_row->addWidget(button, 0, Qt::AlignVCenter);
}

// Fill and border are the same orange at different opacities, so the card lets its background
// through.
void AttentionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = HomeCardStyle::orange();
    HomeCardStyle::paintRounded(painter, QRectF(rect()), 12, HomeCardStyle::withAlpha(orange, 0.12),
        HomeCardStyle::withAlpha(orange, 0.35), 1);
}

// `grant` must hold a callable: the click calls it without checking. The connection owns the moved
// callback, so it lasts as long as the button does.
FullDiskAccessCard::FullDiskAccessCard(std::function<void()> grant, QWidget *parent)
    : AttentionCard(u"exclamationmark.shield.fill"_s, u"Full Disk Access needed"_s,
          u"Velmora can't see or move your files until you allow it. Grant access to unlock cleaning, moving, and freeing space."_s,
          parent)
{
    setObjectName(u"FullDiskAccessCard"_s);
    QPushButton *button = HomeCardStyle::prominentButton(u"Grant Access"_s, HomeCardStyle::orange(), this);
    button->setObjectName(u"GrantAccessButton"_s);
    button->setFont(HomeCardStyle::font(12, QFont::DemiBold));
    connect(button, &QPushButton::clicked, this, [grant = std::move(grant)] { grant(); });
    setButton(button);
}
