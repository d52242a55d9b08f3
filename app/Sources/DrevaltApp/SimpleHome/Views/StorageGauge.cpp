/*
 * Paints a small vertical gauge and, while the pointer is on it, shows a card with the reading's
 * figures. A reading enters through setReading, which renews the tooltip and accessible name,
 * replaces a showing card and repaints. Enter and leave events meet in setHovered, which animates
 * the bar's scale and makes or deletes the card. The card is a child of the window, not of the
 * gauge, so the gauge has to delete it and keep it in place when something moves. sizeHint,
 * barRect and paintEvent build on the same constants and must change together.
 */
#include "SimpleHome/Views/StorageGauge.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kGaugeSpacing = 6;
constexpr int kGaugeTextHeight = 13;
// Room around the bar for the hover scale and glow.
constexpr int kGaugeMargin = 6;

// The figures card over a hovered gauge.
class GaugeDetailCard final : public QWidget
{
public:
    GaugeDetailCard(const GaugeReading &reading, const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
    {
        setObjectName(u"GaugeDetailCard"_s);
        // The card reaches down over the gauge, so without this it would take the pointer, the
        // gauge would get a leave event and the card would vanish under the mouse.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 7, 10, 7);
        column->setSpacing(2);
        // Holds the card at its size hint, so the width positionCard uses for centring is that of
        // the finished texts.
        column->setSizeConstraint(QLayout::SetFixedSize);
        const QColor primary = palette().windowText().color();
        column->addWidget(HomeCardStyle::text(reading.title, 10, QFont::DemiBold, HomeCardStyle::secondary(), this));
        const QStringList lines = reading.detailLines();
        // Without figures there is one message line and no more. value() gives an empty string for
        // a missing index, so a short list does not fail here or below.
        if (!reading.hasFigures()) {
            column->addWidget(HomeCardStyle::text(lines.value(0), 11, QFont::Normal, HomeCardStyle::secondary(), this));
            return;
        }
        column->addWidget(HomeCardStyle::text(lines.value(0), 13, QFont::Bold, primary, this));
        column->addWidget(HomeCardStyle::text(lines.value(1), 10, QFont::Normal, HomeCardStyle::secondary(), this));
        column->addWidget(HomeCardStyle::text(lines.value(2), 10, QFont::Medium, tint, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        HomeCardStyle::paintRounded(painter, QRectF(rect()), 9, palette().window().color(),
            HomeCardStyle::withAlpha(m_tint, 0.25), 1);
    }

private:
    QColor m_tint;
};

} // namespace

StorageGauge::StorageGauge(const QColor &tint, double barWidth, double barHeight, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
    , m_barWidth(barWidth)
    , m_barHeight(barHeight)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sends the default reading through the setter so that the tooltip and accessible name are set
    // from the start. m_card is still null, so no card is made.
    setReading(m_reading);
}

StorageGauge::~StorageGauge()
{
    // The card belongs to the window and would outlive the gauge there. If the window has already
    // destroyed it, the QPointer is null and the delete does nothing.
    delete m_card;
}

void StorageGauge::setReading(const GaugeReading &reading)
{
    m_reading = reading;
    setToolTip(m_reading.tooltipText());
    setAccessibleName(m_reading.tooltipText());
    // The card takes its texts when it is built, so a new reading needs a new card.
    if (m_card) {
        delete m_card;
        if (m_hovered)
            placeCard();
    }
    update();
}

const GaugeReading &StorageGauge::reading() const
{
    return m_reading;
}

bool StorageGauge::isHovered() const
{
    return m_hovered;
}

QWidget *StorageGauge::detailCard() const
{
    return m_card;
}

QSize StorageGauge::sizeHint() const
{
    const int width = int(std::ceil(m_barWidth)) + 2 * kGaugeMargin;
    const int textWidth = QFontMetrics(HomeCardStyle::font(10, QFont::Bold)).horizontalAdvance(u"100%"_s);
    // A bar 60 high gives 26 + 12 + 60 + 12 = 110. That matches the painting: the bar runs from 25
    // to 85 and the label from 97 to 110.
    return QSize(std::max(width, textWidth + 4),
        2 * kGaugeTextHeight + 2 * kGaugeSpacing + int(std::ceil(m_barHeight)) + 2 * kGaugeMargin);
}

QRectF StorageGauge::barRect() const
{
    const double top = kGaugeTextHeight + kGaugeSpacing + kGaugeMargin;
    return QRectF((width() - m_barWidth) / 2, top, m_barWidth, m_barHeight);
}

void StorageGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().windowText().color();
    const QColor secondary = HomeCardStyle::secondary();

    painter.setFont(HomeCardStyle::font(10, QFont::Bold));
    painter.setPen(m_reading.isConnected ? m_tint : secondary);
    painter.drawText(QRectF(0, 0, width(), kGaugeTextHeight), Qt::AlignCenter, m_reading.percentageText());

    const QRectF bar = barRect();
    painter.save();
    // Scales about the bar's centre, so it grows evenly: at 1.18 a bar 60 high reaches 5.4 further
    // at either end. The restore below keeps the label at its normal size.
    painter.translate(bar.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-bar.center());
    const double radius = m_barWidth / 2;
    HomeCardStyle::paintRounded(painter, bar, radius, HomeCardStyle::withAlpha(primary, 0.07), HomeCardStyle::withAlpha(primary, 0.06), 1);
    // No value means no fill, and just the empty track is seen.
    if (const std::optional<double> fill = m_reading.fillHeight(m_barHeight)) {
        const QRectF filled(bar.left(), bar.bottom() - *fill, bar.width(), *fill);
        QPainterPath capsule;
        // A low fill gets a smaller corner radius: on a bar 10 wide, a fill of 4 uses 2 instead of
        // 5.
        capsule.addRoundedRect(filled, std::min(radius, *fill / 2), std::min(radius, *fill / 2));
        if (m_hovered) {
            // The glow: the tint spread softly around the fill.
            for (int ring = 5; ring >= 1; --ring) {
                QPainterPath halo;
                halo.addRoundedRect(filled.adjusted(-ring, -ring, ring, ring), radius + ring, radius + ring);
                // The rings overlap: right beside the fill five layers of 0.07 add up to about
                // 0.30 opacity, while the outermost edge has a single layer.
                painter.fillPath(halo, HomeCardStyle::withAlpha(m_tint, 0.35 / 5));
            }
        }
        QLinearGradient gradient(filled.topLeft(), filled.bottomLeft());
        gradient.setColorAt(0, HomeCardStyle::withAlpha(m_tint, 0.95));
        gradient.setColorAt(1, HomeCardStyle::withAlpha(m_tint, 0.6));
        painter.fillPath(capsule, gradient);
        QLinearGradient gloss(filled.topLeft(), QPointF(filled.left(), filled.center().y()));
        gloss.setColorAt(0, HomeCardStyle::withAlpha(Qt::white, 0.5));
        gloss.setColorAt(1, HomeCardStyle::withAlpha(Qt::white, 0));
        painter.strokePath(capsule, QPen(QBrush(gloss), 1));
    }
    painter.restore();

    painter.setFont(HomeCardStyle::font(10, QFont::Medium));
    painter.setPen(m_hovered ? m_tint : secondary);
    painter.drawText(QRectF(0, bar.bottom() + kGaugeMargin + kGaugeSpacing, width(), kGaugeTextHeight), Qt::AlignCenter,
        m_reading.label);
}

void StorageGauge::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void StorageGauge::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void StorageGauge::setHovered(bool hovered)
{
    // A repeated call must stop here, or a second placeCard would overwrite m_card and leave the
    // first card behind on the window.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    auto *scale = new QVariantAnimation(this);
    scale->setDuration(160);
    scale->setEasingCurve(QEasingCurve::OutCubic);
    scale->setStartValue(m_scale);
    scale->setEndValue(hovered ? 1.18 : 1.0);
    connect(scale, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
    });
    scale->start(QAbstractAnimation::DeleteWhenStopped);
    if (hovered) {
        placeCard();
    } else {
        delete m_card;
    }
    update();
}

void StorageGauge::placeCard()
{
    // Above the neighbouring content: a child of the window, raised.
    QWidget *host = window();
    auto *card = new GaugeDetailCard(m_reading, m_tint, host);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(HomeCardStyle::withAlpha(Qt::black, 0.18));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    card->setGraphicsEffect(shadow);
    card->adjustSize();
    // Has to come before positionCard, which returns at once while m_card is null.
    m_card = card;
    // A widget gets no move event when its ancestor moves, so the ancestors below the window are
    // watched. The window is left out because the card moves with it. The filters stay on after
    // the card goes; installing one again does not double it.
    for (QWidget *around = parentWidget(); around && around != host; around = around->parentWidget())
        around->installEventFilter(this);
    positionCard();
    card->show();
    card->raise();
}

void StorageGauge::positionCard()
{
    if (!m_card)
        return;
    // mapTo needs an ancestor, which the card's parent is. A gauge 40 wide at x 100 in the window
    // has its middle at 120, so a card 90 wide goes to x 75.
    const QPoint top = mapTo(m_card->parentWidget(), QPoint(width() / 2, 0));
    m_card->move(top.x() - m_card->width() / 2, top.y() - 12);
}

void StorageGauge::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    positionCard();
}

bool StorageGauge::eventFilter(QObject *watched, QEvent *event)
{
    // Without a card the filters left on the ancestors do nothing. The event itself is passed on
    // in either case.
    if (m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        positionCard();
    return QWidget::eventFilter(watched, event);
}
