/*
 * Builds the small widgets and pictures that the window's header and filter row are put together
 * from. The factory functions hand back plain Qt widgets owned by the parent they are given and
 * keep no state of their own. A chip takes two more steps: styleChip colours it and enables or
 * disables it, and chipIcon makes its matching picture, both dimming by the same factor.
 */
#include "JunkWindow/Views/JunkWindowParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace JunkWindowParts
{

QLabel *symbolLabel(const QString &symbol, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Drawn for the parent's screen scale so it stays sharp; without a parent the scale is taken
    // as 1.0.
    label->setPixmap(SymbolImage::pixmap(symbol, QSize(side, side), tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setProperty("symbol", symbol);
    return label;
}

QWidget *separator(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setFixedSize(1, 16);
    rule->setStyleSheet(u"background: rgba(128,128,128,0.25);"_s);
    return rule;
}

QCheckBox *headerSwitch(QWidget *parent)
{
    auto *toggle = new QCheckBox(parent);
    QFont font = toggle->font();
    font.setPointSizeF(11.5);
    toggle->setFont(font);
    toggle->setIconSize(QSize(13, 13));
    return toggle;
}

QToolButton *chip(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(11, 11));
    QFont font = button->font();
    font.setWeight(QFont::Medium);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

QString cssColor(const QColor &color)
{
    // Channels are 0 to 255 but alpha is a fraction: opaque red gives "rgba(255,0,0,1)".
    return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

namespace
{

constexpr double kDisabledOpacity = 0.4;

QColor dimmed(QColor color, bool enabled)
{
    // Multiplies the alpha already there, so a fill at 0.5 drops to 0.2 rather than jumping to
    // 0.4.
    if (!enabled)
        color.setAlphaF(color.alphaF() * kDisabledOpacity);
    return color;
}

} // namespace

// Dimmed through its colours rather than an opacity effect: inside the simple window's scaled
// scene an effect's painting lands cut to a sliver and out of place.
void styleChip(QToolButton *chip, const QColor &fill, const QColor &text, bool enabled)
{
    chip->setStyleSheet(u"QToolButton { background: %1; color: %2; border: none; border-radius: 11px; padding: 5px 10px; }"_s
                            .arg(cssColor(dimmed(fill, enabled)), cssColor(dimmed(text, enabled))));
    chip->setEnabled(enabled);
}

QIcon chipIcon(const QString &symbol, const QColor &tint, bool enabled)
{
    const QIcon full = SymbolImage::icon(symbol, tint);
    QIcon icon;
    // Each size is copied in turn; an icon that offers no sizes gives an empty result.
    for (const QSize &size : full.availableSizes()) {
        QPixmap pixmap = full.pixmap(size);
        if (!enabled) {
            const QPixmap full = pixmap;
            // Size in logical units plus the ratio: 22 pixels at ratio 2 are redrawn as 11 units,
            // still 22 pixels.
            pixmap = PaintedPixmap::draw(full.deviceIndependentSize().toSize(),
                full.devicePixelRatio(),
                [&](QPainter &painter) {
                    painter.setOpacity(kDisabledOpacity);
                    painter.drawPixmap(0, 0, full);
                });
        }
        // The same picture when disabled: the style's greyed form would dim it a second time.
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

} // namespace JunkWindowParts
