/*
 * Draws two flat buttons entirely by hand, taking their colours from the palette so that they
 * follow the theme. The icon button keeps a hover flag that its enter and leave handlers set, each
 * asking for a repaint; the chip button reads the pressed state from its base class while
 * painting. Clicking itself is left to QAbstractButton.
 */
#include "JunkCurtain/Views/ToolbarIconButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "Platform/Views/SymbolImage.h"

ToolbarIconButton::ToolbarIconButton(const QString &icon, const QString &help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setObjectName(icon);
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 24);
    // The closure moves into the connection and lives as long as the button; an empty one makes
    // the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

ToolbarIconButton::~ToolbarIconButton() = default;

QString ToolbarIconButton::icon() const
{
    return m_icon;
}

bool ToolbarIconButton::isHovering() const
{
    return m_hovering;
}

QSize ToolbarIconButton::sizeHint() const
{
    return QSize(28, 24);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        QColor backdrop = palette().color(QPalette::PlaceholderText);
        backdrop.setAlphaF(0.18);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, backdrop);
    }
    // Centred by stepping back half the glyph: in a 28 by 24 button the centre (14, 12) puts its
    // corner at (7, 5).
    const QRectF glyph(QRectF(rect()).center() - QPointF(7, 7), QSizeF(14, 14));
    const QColor ink = palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText);
    SymbolImage::paint(painter, m_icon, glyph, ink, ink);
}

void ToolbarIconButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarIconButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

AnimatedChipButton::AnimatedChipButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setObjectName(title);
    setCursor(Qt::PointingHandCursor);
    QFont caption = font();
    // Shrunk before any measuring, since sizeHint() reads the metrics of this font.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    setFont(caption);
}

AnimatedChipButton::~AnimatedChipButton() = default;

QSize AnimatedChipButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Leaves 11 points beside the caption and 4 above and below: a 40 by 14 text gives 62 by 22.
    return QSize(text.width() + 22, text.height() + 8);
}

void AnimatedChipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    if (isDown()) {
        // Moving the origin to the centre and back makes the scaling shrink evenly towards the
        // middle. It applies to both backdrop and caption: a chip 100 wide is drawn 88 wide, 6 in
        // from each side.
        painter.translate(whole.center());
        painter.scale(0.88, 0.88);
        painter.translate(-whole.center());
    }
    QColor backdrop = isDown() ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    backdrop.setAlphaF(isDown() ? 0.28 : 0.14);
    QPainterPath shape;
    shape.addRoundedRect(whole, 7, 7);
    painter.fillPath(shape, backdrop);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(whole, Qt::AlignCenter, text());
}
