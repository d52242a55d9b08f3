/*
 * Builds the pieces of a prompt as separate widgets, which the caller stacks in its own layout.
 * The body and the footer hand back an empty layout through an out parameter for the caller to
 * fill; that pointer must not be null, and the layout belongs to the returned widget's tree.
 */
#include "Foundation/Views/PromptLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHeroDiscSide = 84;
constexpr int kHeroSymbolSide = 38;

// Draws the symbol over the disc in one pixmap, sized in logical pixels, with the ratio passed on
// for the screen's density.
QPixmap heroDisc(const QString &symbol, const QColor &primary, const QColor &secondary, qreal ratio)
{
    return PaintedPixmap::draw(QSize(kHeroDiscSide, kHeroDiscSide), ratio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = SetupStyle::accent();
        disc.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(0, 0, kHeroDiscSide, kHeroDiscSide));
        // Centres the symbol: (84 - 38) / 2 leaves 23 on each side.
        const qreal offset = (kHeroDiscSide - kHeroSymbolSide) / 2.0;
        SymbolImage::paint(
            painter, symbol, QRectF(offset, offset, kHeroSymbolSide, kHeroSymbolSide), primary, secondary);
    });
}

} // namespace

namespace PromptLayout
{

QWidget *hero(const QString &symbol, const QColor &primary, const QColor &secondary, const QString &title,
    const QString &subtitle, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 36, 0, 24);
    stack->setSpacing(14);

    auto *icon = new QLabel(header);
    icon->setObjectName(u"headerIcon"_s);
    icon->setFixedSize(kHeroDiscSide, kHeroDiscSide);
    // The ratio is read once, when the hero is built; without a parent it is 1.0.
    icon->setPixmap(heroDisc(symbol, primary, secondary, parent ? parent->devicePixelRatioF() : 1.0));
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    QFont titleFont = SetupStyle::font(SetupStyle::TextStyle::Body, QFont::DemiBold);
    // Replaces the body style's size but keeps its family and weight.
    titleFont.setPixelSize(22);
    auto *heading = new QLabel(title, header);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(titleFont);
    heading->setAlignment(Qt::AlignCenter);
    // Adds to the column's spacing, so the title's text area starts 18 below the disc.
    heading->setContentsMargins(0, 4, 0, 0);
    stack->addWidget(heading);

    QLabel *explanation = SetupStyle::secondaryLabel(subtitle, SetupStyle::TextStyle::Callout, header, true);
    explanation->setObjectName(u"subtitle"_s);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setContentsMargins(32, 0, 32, 0);
    stack->addWidget(explanation);
    return header;
}

QScrollArea *scrollingBody(const QString &name, QWidget *parent, QVBoxLayout **column)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    // Lets the content follow the viewport's width, which matters because there is no horizontal
    // scroll bar to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(36, 0, 36, 28);
    stack->setSpacing(22);
    // Keeps a short column at the top instead of spreading its items over the spare height.
    stack->setAlignment(Qt::AlignTop);
    // Comes after the layout is set, as QScrollArea requires: a layout added later would leave the
    // content invisible. The scroll area now owns the content.
    scroll->setWidget(content);
    *column = stack;
    return scroll;
}

QWidget *footer(QWidget *parent, QHBoxLayout **row)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(u"footer"_s);
    // A plain widget paints no background by itself; this fills the bar with its palette's window
    // colour.
    bar->setAutoFillBackground(true);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(20, 20, 20, 20);
    line->setSpacing(12);
    *row = line;
    return bar;
}

} // namespace PromptLayout
