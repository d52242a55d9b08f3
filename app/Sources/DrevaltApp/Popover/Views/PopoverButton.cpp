#include "Popover/Views/PopoverButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverPalette.h"
#include "Foundation/Views/Spinner.h"

using PopoverPalette::TextStyle;

namespace
{

constexpr int kGap = 6;
constexpr int kProminentGap = 10;

} // namespace

PopoverButton::PopoverButton(Kind kind, const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    switch (kind) {
    case Kind::Icon:
        m_symbolSize = 13;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Kind::Label:
        m_symbolSize = 11;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Kind::Tile:
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    case Kind::Prominent:
        m_symbolSize = 16;
        m_cornerRadius = 8;
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    case Kind::Wide:
        m_symbolSize = 14;
        m_cornerRadius = 8;
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    case Kind::MenuRow:
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    }
    const bool menu = kind == Kind::MenuRow;
    m_hoverAnimation = animation(menu ? MenuRowButtonStyle::kHoverSeconds : PressableButtonStyle::kHoverSeconds);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hover = v.toDouble();
        update();
    });
    m_pressAnimation = animation(menu ? MenuRowButtonStyle::kPressSeconds : PressableButtonStyle::kPressSeconds);
    // A spring with little overshoot, as near as an easing curve comes.
    if (!menu)
        m_pressAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_press = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animate(m_pressAnimation, 1); });
    connect(this, &QAbstractButton::released, this, [this] { animate(m_pressAnimation, 0); });
    m_spinAnimation = new QVariantAnimation(this);
    m_spinAnimation->setStartValue(0.0);
    m_spinAnimation->setEndValue(360.0);
    m_spinAnimation->setDuration(1000);
    m_spinAnimation->setLoopCount(-1);
    connect(m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_spin = v.toDouble();
        update();
    });
}

QVariantAnimation *PopoverButton::animation(double seconds)
{
    auto *a = new QVariantAnimation(this);
    a->setDuration(int(seconds * 1000));
    a->setEasingCurve(QEasingCurve::OutQuad);
    return a;
}

void PopoverButton::animate(QVariantAnimation *a, double to)
{
    const double from = a == m_hoverAnimation ? m_hover : m_press;
    a->stop();
    a->setStartValue(from);
    a->setEndValue(to);
    a->start();
}

PopoverButton::Kind PopoverButton::kind() const
{
    return m_kind;
}

QString PopoverButton::symbol() const
{
    return m_symbol;
}

void PopoverButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QString PopoverButton::subtitle() const
{
    return m_subtitle;
}

void PopoverButton::setSubtitle(const QString &subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

int PopoverButton::symbolSize() const
{
    return m_symbolSize;
}

void PopoverButton::setSymbolSize(int pixels)
{
    m_symbolSize = pixels;
    updateGeometry();
}

void PopoverButton::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    m_hasTitleFont = true;
    updateGeometry();
}

void PopoverButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

QColor PopoverButton::background() const
{
    return m_background;
}

QColor PopoverButton::foreground() const
{
    return m_foreground;
}

void PopoverButton::setBackground(const QColor &colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    update();
}

void PopoverButton::setForeground(const QColor &colour)
{
    if (colour == m_foreground)
        return;
    m_foreground = colour;
    update();
}

bool PopoverButton::isBusy() const
{
    return m_busy;
}

void PopoverButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinAnimation->start();
    else
        m_spinAnimation->stop();
    updateGeometry();
    update();
}

double PopoverButton::opacity() const
{
    return m_opacity;
}

void PopoverButton::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

QFont PopoverButton::titleFont() const
{
    if (m_hasTitleFont)
        return m_titleFont;
    switch (m_kind) {
    case Kind::Prominent:
        return PopoverPalette::systemFont(14, QFont::DemiBold);
    case Kind::Wide:
        return PopoverPalette::font(TextStyle::Headline);
    case Kind::MenuRow:
        return PopoverPalette::font(TextStyle::Body);
    default:
        return PopoverPalette::font(TextStyle::Caption);
    }
}

QFont PopoverButton::subtitleFont() const
{
    return PopoverPalette::systemFont(10);
}

QMargins PopoverButton::padding() const
{
    switch (m_kind) {
    case Kind::Icon:
        return { 4, 4, 4, 4 };
    case Kind::Label:
        return { 5, 4, 5, 4 };
    case Kind::Tile:
        return { 8, 4, 8, 4 };
    case Kind::Prominent:
    case Kind::Wide:
        return { 14, 10, 14, 10 };
    case Kind::MenuRow:
        return { 12, 5, 12, 5 };
    }
    return {};
}

QSize PopoverButton::contentSize() const
{
    const QFontMetrics title(titleFont());
    // A spinner takes the symbol's place, also beside a title that has no symbol.
    const int symbol = m_symbol.isEmpty() && !m_busy ? 0 : m_symbolSize;
    const int titleWidth = text().isEmpty() ? 0 : title.horizontalAdvance(text());
    const int gap = symbol && titleWidth ? (m_kind == Kind::Prominent ? kProminentGap : kGap) : 0;
    if (m_kind == Kind::Prominent) {
        const QFontMetrics sub(subtitleFont());
        const int textWidth = std::max(titleWidth, sub.horizontalAdvance(m_subtitle));
        return { symbol + gap + textWidth, std::max(symbol, title.height() + 1 + sub.height()) };
    }
    return { symbol + gap + titleWidth, std::max(symbol, text().isEmpty() ? 0 : title.height()) };
}

QSize PopoverButton::sizeHint() const
{
    const QMargins m = padding();
    QSize s = contentSize() + QSize(m.left() + m.right(), m.top() + m.bottom());
    switch (m_kind) {
    case Kind::Tile:
        s.setHeight(std::max(s.height(), 28));
        break;
    case Kind::Prominent:
        s.setHeight(std::max(s.height(), 44));
        break;
    default:
        break;
    }
    return s;
}

QSize PopoverButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Tiles and rows share their width; the label keeps its natural width.
    if (m_kind == Kind::Label || m_kind == Kind::Icon)
        return hint;
    return { std::min(hint.width(), 60), hint.height() };
}

bool PopoverButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void PopoverButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    animate(m_hoverAnimation, 1);
}

void PopoverButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    animate(m_hoverAnimation, 0);
}

void PopoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF box = QRectF(rect());
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = PopoverPalette::colour(PopoverColour::Accent, palette());
    const bool menu = m_kind == Kind::MenuRow;
    if (!menu) {
        const double s = m_pressable.scale(m_press);
        painter.translate(box.center());
        painter.scale(s, s);
        painter.translate(-box.center());
    }
    if (m_background.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, m_background);
    }
    QColor label;
    if (menu) {
        m_menuRow.paintBackground(painter, box, m_press, m_hover, accent);
        label = m_foreground.isValid() ? m_foreground : m_menuRow.label(m_hover, primary, accent);
    } else {
        const PressableButtonStyle style(m_pressable.pressedScale(), m_cornerRadius);
        style.paintOverlay(painter, box, m_press, m_hover, primary);
        label = m_foreground.isValid() ? m_foreground : style.label(m_press, m_hover, primary, accent);
    }
    if (!isEnabled())
        label.setAlphaF(label.alphaF() * 0.5f);

    const QMargins m = padding();
    const QRectF inner = box.marginsRemoved(QMarginsF(m));
    const QSize content = contentSize();
    const bool leading = m_kind == Kind::Prominent || m_kind == Kind::Wide || m_kind == Kind::MenuRow;
    double x = leading ? inner.left() : inner.left() + std::max(0.0, (inner.width() - content.width()) / 2);
    if (!m_symbol.isEmpty() || m_busy) {
        const QRectF symbolBox(x, inner.center().y() - m_symbolSize / 2.0, m_symbolSize, m_symbolSize);
        if (m_busy) {
            const double shrink = m_kind == Kind::Prominent ? 0.85 : 0.7;
            const QRectF spin(symbolBox.center() - QPointF(m_symbolSize * shrink / 2, m_symbolSize * shrink / 2),
                QSizeF(m_symbolSize * shrink, m_symbolSize * shrink));
            Spinner::paint(painter, spin, m_spin, label);
        } else {
            // A filled symbol is the label's colour with its glyph cut out in the fill behind it.
            if (m_symbol.contains(QStringLiteral(".fill"))) {
                QColor glyph = m_background.alpha() > 0 ? m_background : palette().color(QPalette::Window);
                glyph.setAlpha(255);
                if (m_background.alpha() > 0 && m_background.alpha() < 128)
                    glyph = palette().color(QPalette::Window);
                SymbolImage::paint(painter, m_symbol, symbolBox, glyph, label);
            } else {
                SymbolImage::paint(painter, m_symbol, symbolBox, label, label);
            }
        }
        x += m_symbolSize + (text().isEmpty() ? 0 : (m_kind == Kind::Prominent ? kProminentGap : kGap));
    }
    if (text().isEmpty())
        return;
    painter.setPen(label);
    const QRectF textBox(x, inner.top(), std::max(0.0, inner.right() - x), inner.height());
    if (m_kind == Kind::Prominent) {
        const QFontMetrics title(titleFont());
        const QFontMetrics sub(subtitleFont());
        const double top = inner.center().y() - (title.height() + 1 + sub.height()) / 2.0;
        painter.setFont(titleFont());
        painter.drawText(QRectF(x, top, textBox.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
            title.elidedText(text(), Qt::ElideRight, int(textBox.width())));
        QColor subColour = label;
        subColour.setAlphaF(subColour.alphaF() * 0.9f);
        painter.setPen(subColour);
        painter.setFont(subtitleFont());
        painter.drawText(QRectF(x, top + title.height() + 1, textBox.width(), sub.height()),
            Qt::AlignLeft | Qt::AlignVCenter, sub.elidedText(m_subtitle, Qt::ElideRight, int(textBox.width())));
        return;
    }
    painter.setFont(titleFont());
    const QFontMetrics title(titleFont());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
        m_kind == Kind::Label ? text() : title.elidedText(text(), Qt::ElideRight, int(textBox.width())));
}
