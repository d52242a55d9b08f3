#include "Popover/Views/CapacityCardsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

constexpr int kBarSteps = 1000;

} // namespace

CapacityCardsView::CapacityCardsView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"capacityCards"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_internal = makeCard(u"internalCard"_s);
    m_drive = makeCard(u"driveCard"_s);
    row->addWidget(m_internal.frame, 1);
    row->addWidget(m_drive.frame, 1);
}

CapacityCardsView::Card CapacityCardsView::makeCard(const QString &name)
{
    Card card;
    card.frame = new QWidget(this);
    card.frame->setObjectName(name);
    card.frame->setAttribute(Qt::WA_StyledBackground);
    card.frame->setStyleSheet(u"QWidget#%1 { background: %2; border-radius: 8px; }"_s.arg(
        name, PopoverPalette::controlBackground(palette()).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(card.frame);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    card.title = new QLabel(card.frame);
    card.title->setTextFormat(Qt::PlainText);
    card.title->setFont(PopoverPalette::font(TextStyle::Caption));
    PopoverPalette::setTextColour(card.title, PopoverPalette::colour(PopoverColour::Secondary, palette()));
    card.free = new QLabel(card.frame);
    card.free->setObjectName(u"freeText"_s);
    card.free->setTextFormat(Qt::PlainText);
    card.free->setFont(PopoverPalette::font(TextStyle::Caption));
    top->addWidget(card.title);
    top->addStretch();
    top->addWidget(card.free);
    column->addLayout(top);
    card.bar = new QProgressBar(card.frame);
    card.bar->setRange(0, kBarSteps);
    card.bar->setTextVisible(false);
    card.bar->setFixedHeight(5);
    column->addWidget(card.bar);
    card.usage = new QLabel(card.frame);
    card.usage->setObjectName(u"usageText"_s);
    card.usage->setTextFormat(Qt::PlainText);
    card.usage->setFont(PopoverPalette::systemFont(10));
    PopoverPalette::setTextColour(card.usage, PopoverPalette::colour(PopoverColour::Secondary, palette()));
    column->addWidget(card.usage);
    return card;
}

void CapacityCardsView::apply(Card &card, const PopoverStatusRules::CapacityCard &figures)
{
    if (card.title->text() != figures.title)
        card.title->setText(figures.title);
    if (card.free->text() != figures.freeText)
        card.free->setText(figures.freeText);
    if (card.usage->text() != figures.usageText)
        card.usage->setText(figures.usageText);
    const int value = int(figures.usedFraction * kBarSteps + 0.5);
    if (card.bar->value() != value)
        card.bar->setValue(value);
    if (card.colour != figures.colour || card.bar->styleSheet().isEmpty()) {
        card.colour = figures.colour;
        const QColor tint = PopoverPalette::colour(figures.colour, palette());
        PopoverPalette::setTextColour(card.free, tint);
        card.bar->setStyleSheet(u"QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                u" QProgressBar::chunk { background: %2; border-radius: 2px; }"_s.arg(
                                    PopoverPalette::quaternaryLabel(palette()).name(QColor::HexArgb),
                                    tint.name(QColor::HexArgb)));
    }
}

void CapacityCardsView::setCards(
    const PopoverStatusRules::CapacityCard &internal, const PopoverStatusRules::CapacityCard &drive)
{
    apply(m_internal, internal);
    apply(m_drive, drive);
}

const CapacityCardsView::Card &CapacityCardsView::internalCard() const
{
    return m_internal;
}

const CapacityCardsView::Card &CapacityCardsView::driveCard() const
{
    return m_drive;
}
