#include "SimpleHome/Views/ActivityPill.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Foundation/RuzodaRecords.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "SimpleHome/Views/FrameTicker.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPillPadX = 12;
constexpr int kPillPadY = 8;
constexpr int kPillSpacing = 9;
constexpr int kPillIconSide = 16;
constexpr int kPillLogSide = 13;
constexpr double kPillRadius = 10;
// Degrees a second of the spinner drawn inside the pill.
constexpr double kPillSpinnerSpeed = 360;

} // namespace

ActivityPill::ActivityPill(CareClock &clock, QWidget *parent)
    : QAbstractButton(parent)
    , m_ticker(new FrameTicker(this, clock))
{
    setObjectName(u"ActivityPill"_s);
    setToolTip(u"Open the live activity log"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(HomeCardStyle::font(12.5));
    m_frameAt = clock.now();
    m_ticker->setWanted(false);
    connect(m_ticker, &FrameTicker::frame, this, [this](const QDateTime &now) {
        m_frameAt = now;
        update();
    });
}

void ActivityPill::setState(const QString &text, bool busy, bool anyRunning, bool needsLook, bool fastShine)
{
    if (text == m_text && busy == m_busy && anyRunning == m_anyRunning && needsLook == m_needsLook && fastShine == m_fastShine)
        return;
    m_text = text;
    m_busy = busy;
    m_anyRunning = anyRunning;
    m_needsLook = needsLook;
    m_fastShine = fastShine;
    setAccessibleName(text);
    m_frameAt = m_ticker->now();
    m_ticker->setWanted(busy || anyRunning);
    updateGeometry();
    update();
}

const QString &ActivityPill::sentence() const
{
    return m_text;
}

bool ActivityPill::isBusy() const
{
    return m_busy;
}

ActivityPill::Icon ActivityPill::icon() const
{
    if (m_busy || m_anyRunning)
        return Icon::Spinner;
    return m_needsLook ? Icon::Warning : Icon::Checkmark;
}

bool ActivityPill::isAnimating() const
{
    return m_ticker->isTicking();
}

double ActivityPill::shineOffset(const QDateTime &at, double periodSeconds, double width)
{
    const double t = Ruzoda::referenceSeconds(at);
    const double f = std::fmod(std::fmod(t, periodSeconds) + periodSeconds, periodSeconds) / periodSeconds;
    return width * (1.6 * f - 0.3);
}

QSize ActivityPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int text = metrics.horizontalAdvance(m_text);
    const int height = std::max(kPillIconSide, metrics.height()) + 2 * kPillPadY;
    return QSize(2 * kPillPadX + kPillIconSide + kPillSpacing + text + kPillSpacing + 6 + kPillLogSide, height);
}

QSize ActivityPill::minimumSizeHint() const
{
    const QSize full = sizeHint();
    return QSize(2 * kPillPadX + kPillIconSide + 2 * kPillSpacing + 6 + kPillLogSide + 40, full.height());
}

void ActivityPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue = HomeCardStyle::blue();
    const QColor primary = palette().windowText().color();
    const QRectF box(rect());
    HomeCardStyle::paintRounded(painter, box, kPillRadius,
        m_busy ? HomeCardStyle::withAlpha(blue, 0.12) : HomeCardStyle::withAlpha(Qt::white, 0.4),
        m_busy ? HomeCardStyle::withAlpha(blue, 0.3) : HomeCardStyle::withAlpha(primary, 0.07), 1);

    const double middle = box.center().y();
    const QRectF iconBox(kPillPadX, middle - kPillIconSide / 2.0, kPillIconSide, kPillIconSide);
    switch (icon()) {
    case Icon::Spinner: {
        // Scaled to 0.7 inside its frame.
        const double side = kPillIconSide * 0.7;
        const QRectF spin(iconBox.center().x() - side / 2, iconBox.center().y() - side / 2, side, side);
        const double angle = std::fmod(Ruzoda::referenceSeconds(m_frameAt) * kPillSpinnerSpeed, 360);
        Spinner::paint(painter, spin, angle, m_busy ? blue : HomeCardStyle::secondary());
        break;
    }
    case Icon::Checkmark:
        SymbolImage::paint(painter, u"checkmark.circle.fill"_s, iconBox.adjusted(2, 2, -2, -2), HomeCardStyle::green(), Qt::white);
        break;
    case Icon::Warning:
        SymbolImage::paint(
            painter, u"exclamationmark.triangle.fill"_s, iconBox.adjusted(2, 2, -2, -2), HomeCardStyle::orange(), Qt::white);
        break;
    }

    const double logLeft = box.right() - kPillPadX - kPillLogSide;
    const double textLeft = iconBox.right() + kPillSpacing;
    const double textWidth = std::max(0.0, logLeft - 6 - textLeft);
    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(m_busy ? blue : HomeCardStyle::secondary());
    painter.drawText(QRectF(textLeft, 0, textWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(m_text, Qt::ElideRight, int(textWidth)));
    SymbolImage::paint(painter, u"list.bullet.rectangle"_s,
        QRectF(logLeft, middle - kPillLogSide / 2.0, kPillLogSide, kPillLogSide),
        m_busy ? HomeCardStyle::withAlpha(blue, 0.8) : HomeCardStyle::withAlpha(HomeCardStyle::secondary(), 0.75),
        Qt::transparent);

    if (!m_busy)
        return;
    QPainterPath clip;
    clip.addRoundedRect(box, kPillRadius, kPillRadius);
    painter.setClipPath(clip);
    const double width = box.width();
    const double left = shineOffset(m_frameAt, m_fastShine ? 0.85 : 1.7, width);
    const double band = width * 0.45;
    QLinearGradient shine(left, 0, left + band, 0);
    shine.setColorAt(0, HomeCardStyle::withAlpha(Qt::white, 0));
    shine.setColorAt(0.5, HomeCardStyle::withAlpha(Qt::white, 0.6));
    shine.setColorAt(1, HomeCardStyle::withAlpha(Qt::white, 0));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(QRectF(left, 0, band, box.height()), shine);
}
