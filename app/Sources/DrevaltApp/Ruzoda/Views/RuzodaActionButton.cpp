/*
 * Draws a command button by hand and keeps its enabled state, spinner and cursor in step with two
 * flags, busy and disabled. Both setters store their flag and go through refreshEnabled, which
 * enables the button, runs the spinner timer and asks for a new layout and repaint. Hover changes
 * go through setHovering, which pairs each override cursor with one restore, the destructor
 * included. Painting takes colours, scale and opacities from the style object and the flags, and
 * sizeHint reserves the same symbol space that painting uses.
 */
#include "Ruzoda/Views/RuzodaActionButton.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "Platform/Views/SymbolImage.h"

namespace
{

constexpr int kSpacing = 5;
constexpr int kSymbolSize = 12;
// The small spinner is 16 points; the button shows it at 0.7 of that.
constexpr qreal kSpinnerSize = 16 * 0.7;
constexpr int kSpinnerTicks = 8;
constexpr int kSpinnerStepMs = 90;

} // namespace

RuzodaActionButton::RuzodaActionButton(const QString &title,
    const std::optional<QString> &systemImage,
    bool busy,
    bool disabled,
    bool destructive,
    std::function<void()> action,
    QWidget *parent)
    : QAbstractButton(parent)
    , m_systemImage(systemImage)
    , m_action(std::move(action))
{
    setText(title);
    m_style.destructive = destructive;
    m_style.cornerRadius = 6;
    setFont(RuzodaActionButtonStyle::font(font()));
    setAttribute(Qt::WA_Hover);
    m_spinner.setInterval(kSpinnerStepMs);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        // The phase runs from 0 to 7 and wraps, so one spinner turn takes 8 × 90 = 720 ms.
        m_spinnerPhase = (m_spinnerPhase + 1) % kSpinnerTicks;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    connect(this, &QAbstractButton::released, this, [this] { update(); });
    // Both flags are stored before the single refresh, so the button never passes through a state
    // with just one of them applied.
    m_busy = busy;
    m_disabled = disabled;
    refreshEnabled();
}

// The override cursor belongs to the application, not to this widget. If the button is destroyed
// under the pointer, it has to be given back here or the hand would stay on.
RuzodaActionButton::~RuzodaActionButton()
{
    setHovering(false);
}

void RuzodaActionButton::setBusy(bool busy)
{
    m_busy = busy;
    refreshEnabled();
}

void RuzodaActionButton::setCommandDisabled(bool disabled)
{
    m_disabled = disabled;
    refreshEnabled();
}

bool RuzodaActionButton::busy() const
{
    return m_busy;
}

bool RuzodaActionButton::isDisabledCommand() const
{
    return m_disabled;
}

qreal RuzodaActionButton::opacity() const
{
    // Busy wins over disabled: with both set the button stays at full opacity, so its spinner is
    // not dimmed.
    return m_disabled && !m_busy ? 0.5 : 1.0;
}

const RuzodaActionButtonStyle &RuzodaActionButton::buttonStyle() const
{
    return m_style;
}

int RuzodaActionButton::cursorPushes() const
{
    return m_pushes;
}

int RuzodaActionButton::cursorPops() const
{
    return m_pops;
}

void RuzodaActionButton::refreshEnabled()
{
    setEnabled(!m_busy && !m_disabled);
    // The phase is not reset, so the spinner resumes where it last stopped.
    if (m_busy)
        m_spinner.start();
    else
        m_spinner.stop();
    // Without a symbol, going busy makes the button 17 wider for the spinner, so the layout has to
    // ask for the size again.
    updateGeometry();
    update();
}

QSize RuzodaActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    // Symbol and spinner share one slot, so a button that has a symbol keeps its width when it
    // turns busy. A title 60 wide needs 60 + 12 + 5 = 77 before margins.
    if (m_busy || m_systemImage)
        width += kSymbolSize + kSpacing;
    const QMargins margins = RuzodaActionButtonStyle::margins();
    return { width + margins.left() + margins.right(),
        std::max(metrics.height(), kSymbolSize) + margins.top() + margins.bottom() };
}

void RuzodaActionButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void RuzodaActionButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

// Override cursors form a stack, so a repeated enter or leave must not push or pop twice. The
// early return guarantees that, and pushes exceed pops by one at most.
void RuzodaActionButton::setHovering(bool hovering)
{
    if (hovering == m_cursorPushed)
        return;
    m_cursorPushed = hovering;
    m_style.hovering = hovering;
    if (hovering) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        ++m_pushes;
    } else {
        QGuiApplication::restoreOverrideCursor();
        ++m_pops;
    }
    update();
}

void RuzodaActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const bool pressed = isDown();
    const qreal scale = m_style.scale(pressed);
    const QRectF whole = QRectF(rect());
    // Moving the origin to the centre and back makes the button scale around its middle instead of
    // its top-left corner.
    painter.translate(whole.center());
    painter.scale(scale, scale);
    painter.translate(-whole.center());

    const QColor tint = m_style.tint(palette());
    // Half of the 0.5 pen width, so the outline lies fully inside the widget.
    const QRectF inner = whole.adjusted(0.25, 0.25, -0.25, -0.25);
    QColor fill = tint;
    fill.setAlphaF(m_style.backgroundOpacity(pressed));
    QColor line = tint;
    line.setAlphaF(m_style.borderOpacity(pressed));
    painter.setBrush(fill);
    painter.setPen(QPen(line, 0.5));
    painter.drawRoundedRect(inner, m_style.cornerRadius, m_style.cornerRadius);

    const QColor textColour = m_style.textColour(palette(), pressed);
    const QMargins margins = RuzodaActionButtonStyle::margins();
    const QFontMetrics metrics(font());
    const bool symbol = m_busy || m_systemImage.has_value();
    const int contentWidth = metrics.horizontalAdvance(text()) + (symbol ? kSymbolSize + kSpacing : 0);
    // Centres symbol and title together, but never starts left of the margin when the button is
    // narrower than its content.
    qreal x = std::max<qreal>(margins.left(), (width() - contentWidth) / 2.0);
    const qreal middle = height() / 2.0;
    if (m_busy) {
        const QPointF centre(x + kSymbolSize / 2.0, middle);
        const qreal outer = kSpinnerSize / 2.0;
        for (int tick = 0; tick < kSpinnerTicks; ++tick) {
            QColor colour = textColour;
            // Adding the tick count before the remainder keeps it from going negative. At phase 3,
            // tick 2 gives (2 - 3 + 8) % 8 = 7 and is brightest at about 0.91, while tick 3 gives
            // 0 and is faintest at 0.25. The bright tick thus moves clockwise as the phase grows.
            colour.setAlphaF(0.25 + 0.75 * (((tick - m_spinnerPhase + kSpinnerTicks) % kSpinnerTicks) / qreal(kSpinnerTicks)));
            painter.save();
            painter.translate(centre);
            painter.rotate(360.0 * tick / kSpinnerTicks);
            painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
            // Each tick is drawn pointing up and put in place by the rotation. With a radius of
            // 5.6 it runs from 2.52 to 5.6 from the centre.
            painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
            painter.restore();
        }
        x += kSymbolSize + kSpacing;
    } else if (m_systemImage) {
        SymbolImage::paint(painter, *m_systemImage, QRectF(x, middle - kSymbolSize / 2.0, kSymbolSize, kSymbolSize),
            textColour, palette().color(QPalette::Window));
        x += kSymbolSize + kSpacing;
    }
    painter.setPen(textColour);
    painter.setFont(font());
    // The text rectangle starts after the symbol and is left-aligned, since x already holds the
    // centring.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
