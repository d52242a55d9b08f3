/*
 * Paints a scan row by hand and finds out which part of it the mouse is on. No child widgets exist
 * for the pill or the folder button: revealRect and controlRect compute their places from the
 * row's rectangle, and painting, clicks and tooltips all go through these two. The row's data
 * comes from the model's roles at each call, so nothing about a row is kept here. A change to
 * fonts or spacing has to be made in the measuring and in the painting code alike.
 */
#include "Inspector/Views/ScanRowDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "Inspector/ScanRowsModel.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using ScanRowRules::Control;

namespace
{

constexpr int kPillHeight = 20;
constexpr int kPillIcon = 11;

QFont sizeFont(const QWidget *view)
{
    QFont font = monospacedFont();
    font.setPointSizeF(view->font().pointSizeF() + 2);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont pathFont(const QWidget *view)
{
    QFont font = monospacedFont();
    font.setPointSizeF(view->font().pointSizeF() - 2);
    return font;
}

// Moving has no symbol because paint draws an activity arc in its place; None has no pill at all.
QString controlSymbol(Control control)
{
    switch (control) {
    case Control::MoveToDrive:
        return u"arrow.right.circle.fill"_s;
    case Control::Protected:
        return u"lock.fill"_s;
    default:
        return {};
    }
}

QColor toneColour(const QWidget *view, ScanRowRules::SizeTone tone)
{
    switch (tone) {
    case ScanRowRules::SizeTone::Red:
        return InspectorPalette::red();
    case ScanRowRules::SizeTone::Orange:
        return InspectorPalette::orange();
    case ScanRowRules::SizeTone::Accent:
        return InspectorPalette::accent(view);
    // Secondary leaves the switch for the final return, so a value outside the enum also gets a
    // colour.
    case ScanRowRules::SizeTone::Secondary:
        break;
    }
    return InspectorPalette::secondary(view);
}

} // namespace

ScanRowDelegate::ScanRowDelegate(QWidget *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

// The title is both drawn and measured: controlRect adds its width to the pill, so a longer text
// widens the pill and narrows the title column.
QString ScanRowDelegate::controlTitle(Control control)
{
    switch (control) {
    case Control::Moving:
        return u"Moving…"_s;
    case Control::MoveToDrive:
        return u"Move to NVMe"_s;
    case Control::Protected:
        return u"Protected"_s;
    case Control::None:
        break;
    }
    return {};
}

QRect ScanRowDelegate::revealRect(const QRect &itemRect) const
{
    // QRect::right() is the last pixel inside, hence the + 1. In a row spanning 0 to 399 the
    // button starts at 399 - 16 - 20 + 1 = 364 and ends at 383, which leaves 16 pixels free at the
    // edge.
    return QRect(itemRect.right() - kHorizontalPadding - kRevealSide + 1,
        itemRect.center().y() - kRevealSide / 2,
        kRevealSide,
        kRevealSide);
}

QRect ScanRowDelegate::controlRect(const QRect &itemRect, Control control) const
{
    // An empty rectangle contains no point, so callers may test a click or tooltip position
    // without looking at the control first.
    if (control == Control::None)
        return {};
    // This must be the caption font that paint uses for the pill, or the text would no longer
    // match the measured width.
    QFont caption = m_view->font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    const int textWidth = QFontMetrics(caption).horizontalAdvance(controlTitle(control));
    // Left padding, icon or arc, gap, text and right padding. A "Move to NVMe" text 70 wide gives
    // 8 + 11 + 4 + 70 + 8 = 101; with the reveal button at 364 the pill then starts at 364 - 12 -
    // 101 = 251.
    const int width = 8 + (control == Control::Moving ? 12 : kPillIcon) + 4 + textWidth + 8;
    const QRect reveal = revealRect(itemRect);
    return QRect(reveal.left() - kSpacing - width, itemRect.center().y() - kPillHeight / 2, width, kPillHeight);
}

QSize ScanRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The sum mirrors paint from top to bottom: padding, label line, 1 pixel of gap, path line,
    // divider, padding. With line heights of 17 and 13 it is 16 + 17 + 1 + 13 + 1 = 48.
    const int height = 2 * kVerticalPadding + QFontMetrics(option.font).height() + 1
        + QFontMetrics(pathFont(m_view)).height() + 1; // the divider under the row
    return QSize(option.rect.width(), height);
}

void ScanRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses one painter for its rows, so the pens, fonts and render hint set below must be
    // undone before the next row is drawn.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const auto control = Control(index.data(ScanRowsModel::ControlRole).toInt());
    const qint64 size = index.data(ScanRowsModel::SizeRole).toLongLong();
    const QColor secondary = InspectorPalette::secondary(m_view);
    const QColor accent = InspectorPalette::accent(m_view);
    const QColor text = option.palette.color(QPalette::Text);

    // Size column.
    const QFont bigMono = sizeFont(m_view);
    const QFontMetrics labelMetrics(option.font);
    const int top = rect.top() + kVerticalPadding;
    painter->setFont(bigMono);
    painter->setPen(toneColour(m_view, ScanRowRules::sizeTone(size)));
    const QRect sizeBox(rect.left() + kHorizontalPadding, top, kSizeColumnWidth, labelMetrics.height());
    painter->drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, formatBytes(size));

    // Trailing control and reveal button.
    const QRect pill = controlRect(rect, control);
    if (control != Control::None) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(pill), 5, 5);
        const QColor tint = control == Control::Protected ? secondary : accent;
        painter->fillPath(shape,
            control == Control::Protected ? InspectorPalette::faded(InspectorPalette::grey(), 0.15)
                                          : InspectorPalette::faded(accent, 0.12));
        QFont caption = m_view->font();
        caption.setPointSizeF(caption.pointSizeF() - 2);
        int x = pill.left() + 8;
        if (control == Control::Moving) {
            // The arc is 12 wide and the icons 11, the same difference that controlRect allows
            // for.
            ActivityIndicator::paintArc(*painter, QRectF(x, pill.center().y() - 6, 12, 12), tint, 0);
            x += 12;
        } else {
            const QPixmap icon = SymbolImage::pixmap(
                controlSymbol(control), QSize(kPillIcon, kPillIcon), tint, m_view->devicePixelRatioF());
            painter->drawPixmap(x, pill.center().y() - kPillIcon / 2, icon);
            x += kPillIcon;
        }
        x += 4;
        painter->setFont(caption);
        painter->setPen(tint);
        // The box runs on into the right padding: for a text 70 wide it is 77 wide, so the title
        // isn't cut at its last letter.
        painter->drawText(
            QRect(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignVCenter, controlTitle(control));
    }
    const QRect reveal = revealRect(rect);
    // Taking 3 from each side of the 20-pixel button leaves 14, the size asked of the pixmap, so
    // the folder is not stretched while the whole 20 pixels stay clickable.
    painter->drawPixmap(reveal.adjusted(3, 3, -3, -3),
        SymbolImage::pixmap(u"folder"_s, reveal.size() - QSize(6, 6), secondary, m_view->devicePixelRatioF()));

    // Title column: label and badge, then the path.
    const int titleLeft = sizeBox.right() + 1 + kSpacing;
    // Without a pill the title may run up to the reveal button. In a very narrow row the right end
    // can fall left of the start, and the next line turns that into a width of 0.
    const int titleRight = (control != Control::None ? pill.left() : reveal.left()) - kSpacing;
    const int titleWidth = std::max(0, titleRight - titleLeft);
    const QString label = index.data(ScanRowsModel::LabelRole).toString();
    const bool actionable = index.data(ScanRowsModel::ActionableRole).toBool();
    QFont badgeFont = m_view->font();
    // The badge is 4 points smaller than the view's font but never under 6, so a 9-point font
    // gives 6, not 5.
    badgeFont.setPointSizeF(std::max(6.0, badgeFont.pointSizeF() - 4));
    badgeFont.setWeight(QFont::DemiBold);
    const QString badge = u"ACTIONABLE"_s;
    const int badgeWidth = actionable ? QFontMetrics(badgeFont).horizontalAdvance(badge) + 8 : 0;
    painter->setFont(option.font);
    painter->setPen(text);
    const QString shownLabel =
        labelMetrics.elidedText(label, Qt::ElideRight, std::max(0, titleWidth - (actionable ? badgeWidth + 6 : 0)));
    painter->drawText(QRect(titleLeft, top, titleWidth, labelMetrics.height()), Qt::AlignVCenter, shownLabel);
    if (actionable) {
        // Measured from the shortened label, so the badge sits right behind the text that is
        // really drawn.
        const int bx = titleLeft + labelMetrics.horizontalAdvance(shownLabel) + 6;
        const QRect badgeBox(bx,
            top + (labelMetrics.height() - QFontMetrics(badgeFont).height() - 2) / 2,
            badgeWidth,
            QFontMetrics(badgeFont).height() + 2);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(badgeBox), 3, 3);
        painter->fillPath(shape, InspectorPalette::faded(accent, 0.15));
        painter->setFont(badgeFont);
        painter->setPen(accent);
        painter->drawText(badgeBox, Qt::AlignCenter, badge);
    }
    const QFont mono = pathFont(m_view);
    const QFontMetrics pathMetrics(mono);
    painter->setFont(mono);
    painter->setPen(secondary);
    const QString path = index.data(ScanRowsModel::ShownPathRole).toString();
    // Shortening in the middle keeps both the start of the path and the folder's own name in view.
    painter->drawText(QRect(titleLeft, top + labelMetrics.height() + 1, titleWidth, pathMetrics.height()),
        Qt::AlignVCenter,
        pathMetrics.elidedText(path, Qt::ElideMiddle, titleWidth));

    // The divider under the row.
    painter->setPen(InspectorPalette::separator(m_view));
    // The bottom pixel line is the extra 1 that sizeHint adds at the end.
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->restore();
}

// Acts on the release of the left button only; other event types go to the base class. Returning
// true marks the event as handled, and a release elsewhere in the row returns false.
bool ScanRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    // The position and option.rect share the viewport's coordinates, so the rectangles computed
    // here are the ones on screen.
    if (revealRect(option.rect).contains(at)) {
        Q_EMIT revealClicked(index.data(ScanRowsModel::PathRole).toString());
        return true;
    }
    const auto control = Control(index.data(ScanRowsModel::ControlRole).toInt());
    // The Protected badge is not a button.
    if ((control == Control::Moving || control == Control::MoveToDrive)
        && controlRect(option.rect, control).contains(at)) {
        Q_EMIT controlClicked(index, control);
        return true;
    }
    return false;
}

// Unlike a click, a tooltip is also given for the Protected pill, with the model's help text. Any
// spot outside the two rectangles falls back to the base class.
bool ScanRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        const auto control = Control(index.data(ScanRowsModel::ControlRole).toInt());
        if (revealRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), u"Reveal in Finder"_s, view);
            return true;
        }
        if (controlRect(option.rect, control).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), index.data(ScanRowsModel::HelpRole).toString(), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
