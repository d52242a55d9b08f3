/*
 * Lays out the popover's top row and turns its two buttons into the signals minimizeRequested()
 * and refreshRequested(). The status icon is a bare widget: setStatus() stores the symbol and
 * colour and asks for a repaint, and eventFilter() then draws it from those two members. The
 * status text lives in its label. setRefreshing() switches the refresh button between ready and
 * busy, and the constructor calls it once to give the button its first state.
 */
#include "Popover/Views/HeaderView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

// The platform's own spelling of the keys, for tooltips. The shortcuts are only named here, not
// bound.
QString shortcutText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

HeaderView::HeaderView(const QString &version, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"popoverHeader"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);

    m_icon = new QWidget(this);
    m_icon->setObjectName(u"statusIcon"_s);
    m_icon->setFixedSize(22, 22);
    // Routes the icon's paint events to eventFilter(), so no widget subclass is needed for it.
    // Without the filter the icon would stay blank.
    m_icon->installEventFilter(this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = new QLabel(u"Velmora"_s, this);
    title->setFont(PopoverPalette::font(TextStyle::Headline));
    // Title and badge differ in font size; aligning on the baseline makes them read as one line.
    titleRow->addWidget(title, 0, Qt::AlignBaseline);
    auto *badge = new QLabel(u"v"_s + version, this);
    badge->setObjectName(u"versionBadge"_s);
    // Plain text, so a version string is never taken for markup.
    badge->setTextFormat(Qt::PlainText);
    badge->setTextInteractionFlags(Qt::TextSelectableByMouse);
    badge->setFont(PopoverPalette::systemFont(10, QFont::Medium, true));
    badge->setAccessibleName(u"App version "_s + version);
    const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, palette());
    const QColor fill = PopoverPalette::quaternaryLabel(palette());
    // HexArgb keeps the alpha of both colours, which a plain #RRGGBB name would lose.
    badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 5px; }"_s.arg(
        secondary.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    titleRow->addWidget(badge, 0, Qt::AlignBaseline);
    titleRow->addStretch();
    column->addLayout(titleRow);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(u"statusText"_s);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setFont(PopoverPalette::font(TextStyle::Caption));
    PopoverPalette::setTextColour(m_statusText, secondary);
    column->addWidget(m_statusText);
    // The stretch of 1 gives the column all the spare width and so holds the buttons at the right
    // edge.
    row->addLayout(column, 1);

    m_minimize = new PopoverButton(PopoverButton::Kind::Icon, u"minus.circle"_s, QString(), this);
    m_minimize->setObjectName(u"minimizeButton"_s);
    m_minimize->setToolTip(u"Minimize popover (%1)"_s.arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_W))));
    m_minimize->setAccessibleName(u"Minimize popover"_s);
    connect(m_minimize, &QAbstractButton::clicked, this, &HeaderView::minimizeRequested);
    row->addWidget(m_minimize, 0, Qt::AlignVCenter);

    m_refresh = new PopoverButton(PopoverButton::Kind::Icon, u"arrow.clockwise"_s, QString(), this);
    m_refresh->setObjectName(u"refreshButton"_s);
    m_refresh->setToolTip(u"Refresh (%1)"_s.arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_R))));
    connect(m_refresh, &QAbstractButton::clicked, this, &HeaderView::refreshRequested);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    // Comes last because it needs m_refresh, and it also sets that button's accessible name, which
    // nothing above does.
    setRefreshing(false);
}

// Icon and text are compared separately, so a new text alone doesn't repaint the icon. The
// update() is needed because the icon widget can't know that the members it is drawn from have
// changed.
void HeaderView::setStatus(const QString &symbol, PopoverColour colour, const QString &text)
{
    if (symbol != m_symbol || colour != m_colour) {
        m_symbol = symbol;
        m_colour = colour;
        m_icon->update();
    }
    if (text != m_statusText->text())
        m_statusText->setText(text);
}

void HeaderView::setRefreshing(bool refreshing)
{
    m_refresh->setEnabled(!refreshing);
    m_refresh->setBusy(refreshing);
    m_refresh->setAccessibleName(refreshing ? u"Refreshing status"_s : u"Refresh status"_s);
}

QString HeaderView::symbol() const
{
    return m_symbol;
}

PopoverColour HeaderView::colour() const
{
    return m_colour;
}

QString HeaderView::statusText() const
{
    return m_statusText->text();
}

PopoverButton *HeaderView::minimizeButton() const
{
    return m_minimize;
}

PopoverButton *HeaderView::refreshButton() const
{
    return m_refresh;
}

// Returning true ends the icon's paint event here; all other events go on to the base class.
bool HeaderView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_icon && event->type() == QEvent::Paint) {
        QPainter painter(m_icon);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint, so the icon follows the palette in force at that time.
        const QColor c = PopoverPalette::colour(m_colour, palette());
        // The symbol at 16 points, centred in its 22-wide frame.
        const QRectF box(3, 3, 16, 16);
        QColor glyph = palette().color(QPalette::Window);
        // A symbol named "….fill" gets the window colour as its first colour, so its inner glyph
        // stands out from the filled shape. Other symbols are drawn in the status colour
        // throughout.
        SymbolImage::paint(painter, m_symbol, box, m_symbol.endsWith(u".fill"_s) ? glyph : c, c);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
