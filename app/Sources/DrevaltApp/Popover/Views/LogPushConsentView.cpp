/*
 * Builds the consent page once in its constructor: a title block, a list of explained points taken
 * from LogPushMode::explainerSections(), and two buttons at the bottom. The helpers above the
 * class make the dividers, symbols and wrapping labels that the constructor places. Clicks leave
 * as disableRequested() and continueRequested() and change nothing here. After that the page's one
 * changing state is set through setDisabling(), which the owner calls when a switch-off starts and
 * when it ends.
 */
#include "Popover/Views/LogPushConsentView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/LogPushMode.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

// A line one pixel high in the faint label colour of the parent's palette. The colour is written
// with its alpha, so the line blends with what lies behind it.
QWidget *consentDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background: %1;"_s.arg(PopoverPalette::quaternaryLabel(parent->palette()).name(QColor::HexArgb)));
    return line;
}

QLabel *consentSymbol(const QString &name, int side, PopoverColour colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), PopoverPalette::colour(colour, parent->palette()),
        parent->devicePixelRatioF()));
    // Keeps the symbol at the top of its label, level with the first line when the text beside it
    // wraps to several.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// Returns the label it was given, so the call can wrap plainLabel() inside an addWidget().
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

LogPushConsentView::LogPushConsentView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"logPushConsent"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Sits in the outer layout, which has no margins, so it spans the full width. The later
    // dividers are in `explainer` and stop 16 short of each side.
    outer->addWidget(consentDivider(this));

    auto *explainer = new QVBoxLayout;
    explainer->setContentsMargins(16, 16, 16, 16);
    explainer->setSpacing(14);
    outer->addLayout(explainer);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    // The widgets get `this` as parent directly, because the nested layouts have no parent widget
    // yet while they are being filled.
    QLabel *bubble = consentSymbol(u"questionmark.bubble.fill"_s, 28, PopoverColour::Orange, this);
    bubble->setFixedWidth(28);
    head->addWidget(bubble, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(PopoverPalette::plainLabel(QString::fromUtf16(LogPushMode::kConsentTitle),
        PopoverPalette::systemFont(15, QFont::DemiBold), PopoverColour::Primary, this));
    titles->addWidget(wrapping(PopoverPalette::plainLabel(QString::fromUtf16(LogPushMode::kConsentSubtitle),
        PopoverPalette::font(TextStyle::Callout), PopoverColour::Secondary, this)));
    // The stretch gives the texts the width left by the symbol, which is the width they wrap at.
    head->addLayout(titles, 1);
    explainer->addLayout(head);
    explainer->addWidget(consentDivider(this));
    explainer->addWidget(PopoverPalette::plainLabel(QString::fromUtf16(LogPushMode::kConsentHeading),
        PopoverPalette::font(TextStyle::Headline), PopoverColour::Primary, this));

    // The sections are read once, here; the rows aren't rebuilt later.
    for (const LogPushMode::Section &section : LogPushMode::explainerSections()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel *symbol = consentSymbol(section.symbol, 14, section.colour, this);
        // The symbol is 14 wide in a column of 18, so all section texts start at the same place:
        // 16 margin + 18 + 10 spacing = 44 from the left edge.
        symbol->setFixedWidth(18);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(PopoverPalette::plainLabel(section.title,
            PopoverPalette::systemFont(12, QFont::DemiBold), PopoverColour::Primary, this));
        words->addWidget(wrapping(PopoverPalette::plainLabel(section.text, PopoverPalette::systemFont(10),
            PopoverColour::Secondary, this)));
        row->addLayout(words, 1);
        explainer->addLayout(row);
    }
    explainer->addWidget(consentDivider(this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_disable = new PopoverButton(PopoverButton::Kind::Label, QString(), QString::fromUtf16(LogPushMode::kDisable), this);
    m_disable->setObjectName(u"logPushDisable"_s);
    // A neutral ground, against the orange of the Continue button, sets the two choices apart.
    m_disable->setBackground(PopoverPalette::controlBackground(palette()));
    m_disable->setCornerRadius(5);
    m_disable->setSymbolSize(13);
    connect(m_disable, &QAbstractButton::clicked, this, &LogPushConsentView::disableRequested);
    m_continue = new PopoverButton(
        PopoverButton::Kind::Label, u"checkmark.circle.fill"_s, QString::fromUtf16(LogPushMode::kContinue), this);
    m_continue->setObjectName(u"logPushContinue"_s);
    m_continue->setBackground(PopoverPalette::colour(PopoverColour::Orange, palette()));
    m_continue->setForeground(Qt::white);
    m_continue->setCornerRadius(5);
    m_continue->setSymbolSize(12);
    connect(m_continue, &QAbstractButton::clicked, this, &LogPushConsentView::continueRequested);
    buttons->addWidget(m_disable);
    // The stretch between them holds one button at the left edge and the other at the right.
    buttons->addStretch(1);
    buttons->addWidget(m_continue);
    explainer->addLayout(buttons);
    // Brings both buttons into the ready state through the same code that later switches them, so
    // it must follow their creation.
    setDisabling(false);
}

// Continue is blocked too, so the user can't accept the mode while it is being switched off. Only
// the Disable button shows the busy state, as it is the one whose work runs.
void LogPushConsentView::setDisabling(bool disabling)
{
    m_disable->setEnabled(!disabling);
    m_continue->setEnabled(!disabling);
    m_disable->setBusy(disabling);
    m_disable->setText(QString::fromUtf16(disabling ? LogPushMode::kDisabling : LogPushMode::kDisable));
    // The new title has another length, so the layout must ask for the button's size again.
    m_disable->updateGeometry();
}

PopoverButton *LogPushConsentView::disableButton() const
{
    return m_disable;
}

PopoverButton *LogPushConsentView::continueButton() const
{
    return m_continue;
}
