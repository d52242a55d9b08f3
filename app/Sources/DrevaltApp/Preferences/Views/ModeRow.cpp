#include "Preferences/Views/ModeRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

ModeRow::ModeRow(const QString &title, const QString &description, int markSide, QWidget *parent)
    : QAbstractButton(parent)
    , m_mark(new QLabel(this))
    , m_markSide(markSide)
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    m_mark->setFixedSize(markSide, markSide);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SetupStyle::label(title, TextStyle::Body, this));
    texts->addWidget(SetupStyle::secondaryLabel(description, TextStyle::Caption, this, true));
    row->addLayout(texts, 1);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setText(title);
    setSelected(false);
}

void ModeRow::setSelected(bool selected)
{
    m_selected = selected;
    m_mark->setPixmap(SymbolImage::pixmap(selected ? u"largecircle.fill.circle"_s : u"circle"_s,
        QSize(m_markSide, m_markSide),
        selected ? SetupStyle::accent() : SetupStyle::secondaryText(),
        devicePixelRatioF()));
}

bool ModeRow::isSelected() const
{
    return m_selected;
}

void ModeRow::paintEvent(QPaintEvent *) {}
