/*
 * Draws a capsule button by hand and keeps its own hover and press state, which scale() turns into
 * one factor for the shape, the text and the symbol. A click reaches press(), which sets the
 * pressed look, schedules its end and then runs the action. The selected state is fixed at
 * construction; a click does not toggle it.
 */
#include "JunkWindow/Views/PillButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "JunkWindow/Views/JunkCardContent.h"
#include "Platform/Views/SymbolImage.h"

namespace
{
constexpr int kPillSymbolSide = 11;
} // namespace

PillButton::PillButton(const QString &title, const QString &systemImage, bool isSelected, bool fillsWidth,
    std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_systemImage(systemImage)
    , m_selected(isSelected)
    , m_fillsWidth(fillsWidth)
    , m_action(std::move(action))
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QFont font = JunkCardContent::font(JunkCardContent::TextStyle::Caption);
    font.setWeight(QFont::Medium);
    setFont(font);
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The clicked signal comes when the mouse is released over the button, so the shrink starts
    // then and not on the way down.
    connect(this, &QAbstractButton::clicked, this, &PillButton::press);
}

bool PillButton::isSelected() const
{
    return m_selected;
}

bool PillButton::isHovering() const
{
    return m_hovering;
}

bool PillButton::isPressedLook() const
{
    return m_pressed;
}

double PillButton::scale() const
{
    // Pressed is tested first because the pointer is normally still over the button during a
    // click, and the shrink must win over the hover growth.
    return m_pressed ? 0.88 : m_hovering ? 1.07 : 1.0;
}

QString PillButton::systemImage() const
{
    return m_systemImage;
}

void PillButton::setScheduler(JunkStore::Scheduler schedule)
{
    m_schedule = std::move(schedule);
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padX = m_fillsWidth ? 12 : 10;
    const int padY = m_fillsWidth ? 6 : 5;
    // With a text 40 wide and a symbol, a pill that fills the width asks for 40 + 24 + 11 + 5 =
    // 80. A text 6 wide without a symbol in a fixed pill gives 26, which is raised to 30.
    int w = metrics.horizontalAdvance(text()) + 2 * padX;
    if (!m_systemImage.isEmpty())
        w += kPillSymbolSide + 5;
    return QSize(std::max(30, w), metrics.height() + 2 * padY);
}

QSize PillButton::minimumSizeHint() const
{
    return sizeHint();
}

void PillButton::press()
{
    m_pressed = true;
    update();
    // Passing this as the timer's context drops the reset if the button is destroyed within the
    // 100 ms, so the captured pointer is not used after that.
    auto reset = [this] {
        m_pressed = false;
        update();
    };
    if (m_schedule)
        m_schedule(std::chrono::milliseconds(kPressMs), this, reset);
    else
        QTimer::singleShot(kPressMs, this, reset);
    // The action runs at once; it may close the popover and delete this pill later.
    if (m_action)
        m_action();
}

void PillButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void PillButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule shrinks or grows about the centre; 1.07 fits inside the widget's rectangle
    // because the rectangle is drawn at 1/1.07 of it.
    const double s = scale() / 1.07;
    // In a widget 107 wide the capsule is 107 wide under the pointer, 100 at rest and about 88
    // while pressed.
    const QRectF full = QRectF(rect());
    const QSizeF size(full.width() * s, full.height() * s);
    const QRectF pill(full.center() - QPointF(size.width() / 2, size.height() / 2), size);
    QColor fill = palette().color(QPalette::Highlight);
    // Hover changes the colour of an unselected pill only; a selected one keeps its fill and just
    // grows.
    if (!m_selected) {
        fill = palette().color(QPalette::PlaceholderText);
        fill.setAlphaF(m_hovering ? 0.24 : 0.12);
    }
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(capsule, fill);
    const QColor ink = m_selected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * s);
    painter.setFont(f);
    const QFontMetricsF metrics(f);
    // Symbol and gap scale with the capsule and count as zero without a symbol, so the text alone
    // is then centred.
    const double symbol = m_systemImage.isEmpty() ? 0 : kPillSymbolSide * s + 5 * s;
    const double contentWidth = symbol + metrics.horizontalAdvance(text());
    double x = pill.center().x() - contentWidth / 2;
    if (!m_systemImage.isEmpty()) {
        const double side = kPillSymbolSide * s;
        SymbolImage::paint(painter, m_systemImage, QRectF(x, pill.center().y() - side / 2, side, side), ink,
            m_selected ? palette().color(QPalette::Highlight) : QColor(Qt::white));
        x += symbol;
    }
    painter.setPen(ink);
    painter.drawText(QRectF(x, pill.top(), contentWidth - symbol + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
        text());
}
