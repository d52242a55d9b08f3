/*
 * Shows one notification, part as child widgets and part as paint. The constructor lays out title,
 * date, remove button, body and optional action button beside an empty strip, and paintEvent()
 * draws the background, the icon's tile and the attention bar under and beside them. The row keeps
 * its own copy of the item for painting and changes nothing itself: both buttons only call the
 * functions they were given.
 */
#include "SimpleHome/Views/NotificationRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/RelativeDateFormatter.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/CardSymbolButton.h"
#include "SimpleHome/Views/CardText.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRowPadding = 10;
// Used by the layout to leave room and by paintEvent() to draw, so that text and tile stay apart
// when either number changes.
constexpr double kTileSide = 32;

// One formatter for every row, as the rows ask it each time they are built.
const RelativeDateFormatter &rowDateFormatter()
{
    // Built at the first row and shared from then on; it is const, so no row can alter the style
    // for the others.
    static const RelativeDateFormatter formatter = [] {
        RelativeDateFormatter f;
        f.unitsStyle = RelativeDateFormatter::UnitsStyle::Abbreviated;
        return f;
    }();
    return formatter;
}

} // namespace

// `onRemove` has to be callable, because a click calls it without a check, and so does `onAction`
// when the item has an action. Without an action no button is made and `onAction` is dropped. The
// date's text is worked out once from `now` and does not age while the row lives.
NotificationRow::NotificationRow(const AppNotification &item, bool flashed, const QDateTime &now,
    std::function<void()> onRemove, std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_flashed(flashed)
{
    setObjectName(u"NotificationRow"_s);
    setProperty("notificationID", item.id);
    const QColor tint = CardPalette::severityColour(item.severity, *this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
    row->setSpacing(10);
    // The tile is painted in this space.
    row->addSpacing(int(kTileSide));
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);

    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *title = new CardText(item.title, CardPalette::font(12.5, QFont::DemiBold), CardPalette::primary(*this), this);
    title->setObjectName(u"RowTitle"_s);
    line->addWidget(title, 1, Qt::AlignTop);
    QLabel *date = CardPalette::plainLabel(rowDateFormatter().pastString(item.date, now),
        CardPalette::font(10, QFont::Normal), CardPalette::tertiary(*this), false, this);
    date->setObjectName(u"RowDate"_s);
    line->addWidget(date, 0, Qt::AlignTop);
    auto *remove = new CardSymbolButton({ u"xmark"_s, 8.5, CardPalette::tertiary(*this), 14.5, {} },
        u"Remove \u2014 reappears in 12 hours"_s, this);
    remove->setObjectName(u"RemoveButton"_s);
    connect(remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    line->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(line);

    auto *body = new CardText(item.body, CardPalette::font(11.5, QFont::Normal), CardPalette::secondary(*this), this);
    body->setObjectName(u"RowBody"_s);
    column->addWidget(body);

    if (item.action) {
        auto *action = new QPushButton(item.action->title(), this);
        action->setObjectName(u"ActionButton"_s);
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setFocusPolicy(Qt::NoFocus);
        action->setFont(CardPalette::font(11, QFont::DemiBold));
        // The pressed colour is written with HexArgb because a plain name() leaves the alpha out:
        // an alpha of 0.6 becomes the leading 99 in #99rrggbb. The normal colour is written
        // without alpha.
        action->setStyleSheet(u"QPushButton { border: none; background: transparent; padding: 1px 0 0 0; color: %1; text-align: left; }"
                                  u"QPushButton:pressed { color: %2; }"_s.arg(tint.name(), CardPalette::withAlpha(tint, 0.6).name(QColor::HexArgb)));
        connect(action, &QAbstractButton::clicked, this, [onAction = std::move(onAction)] { onAction(); });
        column->addWidget(action, 0, Qt::AlignLeft);
    }
}

const AppNotification &NotificationRow::item() const
{
    return m_item;
}

bool NotificationRow::isFlashed() const
{
    return m_flashed;
}

// Runs before the children paint, so text and buttons lie on top of the background.
void NotificationRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = CardPalette::severityColour(m_item.severity, *this);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 11, 11);
    painter.fillPath(background, m_flashed ? CardPalette::withAlpha(tint, 0.1) : QColor(128, 128, 128, 15));

    const QRectF tile(kRowPadding, kRowPadding, kTileSide, kTileSide);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 8, 8);
    painter.fillPath(tilePath, CardPalette::withAlpha(tint, 0.16));
    const double s = 14;
    // Centres the symbol in the tile: the tile spans 10 to 42 both ways, its centre is 26, and the
    // 14-pixel symbol spans 19 to 33.
    CardPalette::paintSymbol(painter, m_item.icon, QRectF(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s), tint);

    if (m_item.needsAttention) {
        QPainterPath bar;
        // The bar stops 5 pixels short of the top and bottom, clear of the rounded corners: in a
        // row 80 high it runs from 5 to 75.
        bar.addRoundedRect(QRectF(0, 5, 3, height() - 10), 2, 2);
        painter.fillPath(bar, tint);
    }
}
