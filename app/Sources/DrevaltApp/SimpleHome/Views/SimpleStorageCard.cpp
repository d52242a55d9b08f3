/*
 * Shows a card with the paired device, free-space charts for the Mac and an external drive, and
 * one sentence on the Mac's trend. The history store feeds it: its change signal redraws the
 * charts first, then may ask for a new sentence. Coming on screen reloads the store, and the end
 * of that load starts the sentence request. Load and answer arrive asynchronously, so both carry
 * the number of the appearance that asked for them and are checked against the current one.
 * Painting is separate and depends on a hover level between 0 and 1.
 */
#include "SimpleHome/Views/SimpleStorageCard.h"

#include <algorithm>

#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Assistant/IntelligenceProvider.h"
#include "Assistant/IntelligenceSelection.h"
#include "Charts/HistoryStore.h"
#include "Charts/Views/ChartWindowBinding.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/SimpleMiniTrend.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/RuzodaDeviceCard.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPadding = 18;
constexpr int kSpacing = 12;
constexpr double kCorner = 16;
constexpr qint64 kSecondsPerDay = 86'400;

// The colour goes in through the palette's WindowText role, which is what QLabel draws plain text
// with. The parent owns the returned label.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The member pointer picks which free-space field is plotted, so one loop serves both the Mac and
// the drive. Each call makes new ids, so a point's id does not carry over from one refresh to the
// next.
QList<SimpleMiniTrend::Point> series(const QList<HistorySnapshot> &samples, qint64 HistorySnapshot::*freeGB)
{
    QList<SimpleMiniTrend::Point> points;
    points.reserve(samples.size());
    for (const HistorySnapshot &sample : samples)
        points.append({ QUuid::createUuid(), sample.ts, sample.*freeGB });
    return points;
}

} // namespace

SimpleStorageCard::SimpleStorageCard(QWidget *parent)
    : SimpleStorageCard(Services {}, parent)
{
}

// m_store reads m_services, not the parameter, because the parameter has already been moved from.
// This relies on m_services being declared before m_store in the class, since members are
// initialised in declaration order.
SimpleStorageCard::SimpleStorageCard(Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_store(m_services.store ? m_services.store : &HistoryStore::shared())
    , m_window(new ChartWindowBinding(this))
{
    setObjectName(u"SimpleStorageCard"_s);
    setAttribute(Qt::WA_Hover);
    // Must come before the first refresh() and showZoom(), which use the widgets created here
    // without null checks.
    build();
    // Qt calls slots in the order they were connected, so the charts show the new samples before
    // followHistory() decides about the sentence.
    connect(m_store, &HistoryStore::changed, this, &SimpleStorageCard::refresh);
    connect(m_store, &HistoryStore::changed, this, &SimpleStorageCard::followHistory);
    connect(m_window, &ChartWindowBinding::changed, this, &SimpleStorageCard::showZoom);
    refresh();
    showZoom();
}

SimpleStorageCard::~SimpleStorageCard() = default;

// Keeps the input order, which trendFacts() and the captions rely on when they take the last
// element as the newest. With 60 samples of which one is recent, the filter leaves too few for a
// line, so the result is the last 48, from index 12 on.
QList<HistorySnapshot> SimpleStorageCard::recentSnapshots(const QList<HistorySnapshot> &all, const QDateTime &now)
{
    if (all.size() < 2)
        return all;
    const QDateTime cutoff = now.addSecs(-kRecentSeconds);
    QList<HistorySnapshot> kept;
    for (const HistorySnapshot &sample : all) {
        // The cutoff itself counts as recent, and a sample stamped later than now is kept too.
        if (sample.ts >= cutoff)
            kept.append(sample);
    }
    if (kept.size() >= 2)
        return kept;
    return all.size() > kFallbackSamples ? all.mid(all.size() - kFallbackSamples) : all;
}

std::optional<TrendFacts> SimpleStorageCard::trendFacts(const QList<HistorySnapshot> &recent)
{
    // A trend needs two points: one alone would read as "held steady".
    if (recent.size() < 2)
        return std::nullopt;
    const HistorySnapshot &first = recent.front();
    const HistorySnapshot &last = recent.back();
    // Whole days, truncated toward zero; under one day (or a clock gone back) counts as one.
    const qint64 days = std::max<qint64>(first.ts.secsTo(last.ts) / kSecondsPerDay, 1);
    // The newest value goes before the oldest. Samples 68 hours apart give 244,800 / 86,400 = 2
    // days; 5 hours apart gives 0, raised to 1.
    return TrendFacts { u"your Mac"_s, last.internalFreeGB, first.internalFreeGB, days };
}

QList<HistorySnapshot> SimpleStorageCard::recentSnapshots() const
{
    return recentSnapshots(m_store->snapshots(), now());
}

bool SimpleStorageCard::hasDrive() const
{
    const QList<HistorySnapshot> &all = m_store->snapshots();
    return !all.isEmpty() && all.back().nvmeTotalGB > 0;
}

bool SimpleStorageCard::isZoomed() const
{
    return m_window->window().isZoomed();
}

QString SimpleStorageCard::trendSentence() const
{
    return m_trendSentence;
}

ChartWindowBinding &SimpleStorageCard::window() const
{
    return *m_window;
}

SimpleMiniTrend *SimpleStorageCard::macChart() const
{
    return m_macChart;
}

SimpleMiniTrend *SimpleStorageCard::driveChart() const
{
    return m_driveChart;
}

RuzodaDeviceCard *SimpleStorageCard::deviceCard() const
{
    return m_deviceCard;
}

// Samples are compared with this by instant, so a clock that answers in another time zone selects
// the same ones.
QDateTime SimpleStorageCard::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
}

void SimpleStorageCard::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    RuzodaManager &ruzoda = m_services.ruzoda ? *m_services.ruzoda : RuzodaManager::shared();
    // Gets the same clock as this card, so a substituted time applies to both.
    m_deviceCard = new RuzodaDeviceCard(ruzoda, RuzodaDeviceCard::Options { m_services.clock }, this);
    column->addWidget(m_deviceCard);

    const QColor blue = ChartsPalette::blue();
    const QColor secondary = ChartsPalette::secondary(*this);
    auto *heading = new QWidget(this);
    heading->setObjectName(u"Heading"_s);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(10);
    auto *symbol = new QLabel(heading);
    symbol->setPixmap(SymbolImage::pixmap(u"chart.line.uptrend.xyaxis"_s, QSize(16, 16), blue, devicePixelRatioF()));
    headingRow->addWidget(symbol, 0, Qt::AlignVCenter);
    QLabel *title = textLabel(u"Your storage over time"_s,
        ChartsPalette::font(*this, 15, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        heading);
    title->setObjectName(u"HeadingTitle"_s);
    headingRow->addWidget(title, 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    m_reset = new QToolButton(heading);
    m_reset->setObjectName(u"ResetZoom"_s);
    m_reset->setText(u"Reset"_s);
    m_reset->setToolTip(u"Reset zoom"_s);
    m_reset->setIcon(SymbolImage::icon(u"arrow.up.left.and.arrow.down.right"_s, blue));
    m_reset->setIconSize(QSize(11, 11));
    m_reset->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reset->setAutoRaise(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setFont(ChartsPalette::font(*this, 11, QFont::Medium));
    m_reset->setStyleSheet(u"QToolButton { border: none; background: transparent; color: %1; }"_s.arg(blue.name()));
    // The button does not hide itself: the window's change signal leads to showZoom(), which hides
    // it once the window is no longer zoomed.
    connect(m_reset, &QToolButton::clicked, this, [this] { m_window->animateTo(ChartZoom::reset(), kResetMilliseconds); });
    headingRow->addWidget(m_reset, 0, Qt::AlignVCenter);
    column->addWidget(heading);

    m_sentence = textLabel(QString(), ChartsPalette::font(*this, 12), secondary, this);
    m_sentence->setObjectName(u"TrendSentence"_s);
    m_sentence->setWordWrap(true);
    m_sentence->hide();
    column->addWidget(m_sentence);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"EmptyState"_s);
    m_empty->setFixedHeight(kEmptyHeight);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    auto *clock = new QLabel(m_empty);
    clock->setPixmap(SymbolImage::pixmap(u"clock"_s, QSize(24, 24), secondary, devicePixelRatioF()));
    emptyColumn->addWidget(clock, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(textLabel(u"Collecting your storage history…"_s, ChartsPalette::font(*this, 12), secondary, m_empty),
        0,
        Qt::AlignHCenter);
    QLabel *emptyDetail = textLabel(u"A point is added every hour. Check back soon for your trend."_s,
        ChartsPalette::font(*this, 10),
        secondary,
        m_empty);
    emptyDetail->setWordWrap(true);
    emptyDetail->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyDetail);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty);

    m_charts = new QWidget(this);
    m_charts->setObjectName(u"Charts"_s);
    auto *chartsColumn = new QVBoxLayout(m_charts);
    chartsColumn->setContentsMargins(0, 0, 0, 0);
    chartsColumn->setSpacing(14);
    // Both charts receive the same m_window, so zooming or scrolling one moves the other. They
    // start without points; refresh() supplies points, captions and the final height.
    m_macChart = new SimpleMiniTrend(u"Your Mac"_s, blue, QString(), {}, kSoleChartHeight, m_window, m_charts);
    m_macChart->setObjectName(u"MacChart"_s);
    chartsColumn->addWidget(m_macChart);
    m_driveChart = new SimpleMiniTrend(u"External drive"_s, ChartsPalette::teal(), QString(), {}, kChartHeight, m_window, m_charts);
    m_driveChart->setObjectName(u"DriveChart"_s);
    chartsColumn->addWidget(m_driveChart);
    m_hint = textLabel(u"Drag across a chart to zoom · two-finger swipe to scroll · pinch to zoom"_s,
        ChartsPalette::font(*this, 10),
        ChartsPalette::withOpacity(secondary, secondary.alphaF() * 0.8),
        m_charts);
    m_hint->setObjectName(u"ZoomHint"_s);
    m_hint->setWordWrap(true);
    chartsColumn->addWidget(m_hint);
    // The charts start fully transparent and stay so until refresh() runs the fade. The effect
    // must remain installed until then, because refresh() fetches it back from m_charts.
    auto *fade = new QGraphicsOpacityEffect(m_charts);
    fade->setOpacity(0);
    m_charts->setGraphicsEffect(fade);
    column->addWidget(m_charts, 1);
    // Takes the spare height only while the charts are hidden (they stretch), so the content
    // stays at the top.
    column->addStretch(0);

    // One animation serves both directions; animateHover() sets its end points before each start.
    // Every step stores the level and requests a repaint.
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(kHoverMilliseconds);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverLevel = value.toDouble();
        update();
    });
}

// Runs from the constructor, on each store change and on each showing, so it must cope with an
// empty history and with being called while hidden.
void SimpleStorageCard::refresh()
{
    const QList<HistorySnapshot> recent = recentSnapshots();
    const bool drive = hasDrive();
    // The same minimum of two samples as in trendFacts(), so charts and sentence appear under the
    // same condition.
    const bool charts = recent.size() >= 2;
    m_empty->setVisible(!charts);
    m_charts->setVisible(charts);
    if (!recent.isEmpty()) {
        const HistorySnapshot &newest = recent.back();
        m_macChart->setCaption(QString::number(newest.internalFreeGB) + u" GB free"_s);
        m_driveChart->setCaption(QString::number(newest.nvmeFreeGB) + u" GB free"_s);
    }
    m_macChart->setPoints(series(recent, &HistorySnapshot::internalFreeGB));
    // The Mac's chart takes 190 pixels alone and 110 when the drive's chart stands below it.
    m_macChart->setChartHeight(drive ? kChartHeight : kSoleChartHeight);
    m_driveChart->setPoints(series(recent, &HistorySnapshot::nvmeFreeGB));
    m_driveChart->setVisible(drive);

    // The charts fade in the first time they are on screen, once per card.
    if (charts && !m_chartsShown && isVisible()) {
        // Set before the animation starts, so a store change during the 400 ms does not begin a
        // second fade. It also keeps later calls away from the effect, which is gone once the fade
        // ends.
        m_chartsShown = true;
        auto *fade = static_cast<QGraphicsOpacityEffect *>(m_charts->graphicsEffect());
        auto *animation = new QPropertyAnimation(fade, "opacity", this);
        animation->setDuration(kFadeInMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // Opaque from then on: the effect only costs a redraw through a pixmap.
        connect(animation, &QPropertyAnimation::finished, m_charts, [charts = m_charts] { charts->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// The reset button and the gesture hint take turns: one is shown exactly when the other is not.
void SimpleStorageCard::showZoom()
{
    const bool zoomed = isZoomed();
    m_reset->setVisible(zoomed);
    m_hint->setVisible(!zoomed);
}

void SimpleStorageCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing and hiding both advance the counter. Shown, hidden and shown again gives 1, 2, 3, so
    // a load begun under 1 no longer matches.
    const quint64 showing = ++m_showing;
    // Raised before the load starts, so store changes published meanwhile do not make
    // followHistory() ask for a sentence that the end of the load will request anyway.
    m_loading = true;
    // The widget already counts as visible here, unlike in the constructor, so this call can start
    // the fade. It also moves the 14-day cutoff up to the present.
    refresh();
    // Watchers rather than continuations: they go with the card and never run once the
    // application is gone, whatever is still pending then.
    auto *loading = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so a load that finishes at once is still reported. A late load
    // from an earlier appearance leaves m_loading alone, as the flag then belongs to the newer
    // one.
    connect(loading, &QFutureWatcher<void>::finished, this, [this, loading, showing] {
        loading->deleteLater();
        if (showing == m_showing)
            m_loading = false;
        if (!loading->future().isCanceled())
            describeTrend(showing);
    });
    loading->setFuture(m_store->load());
}

void SimpleStorageCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // An answer still on its way belongs to this appearance; it is dropped.
    ++m_showing;
}

// Compares facts rather than samples: a new point that leaves first value, last value and day
// count unchanged asks for nothing. Two empty results also count as equal.
void SimpleStorageCard::followHistory()
{
    // Free space that falls while the card stays on screen must not go on reading "held steady".
    if (m_loading || !isVisible() || trendFacts(recentSnapshots()) == m_describedFacts)
        return;
    describeTrend(m_showing);
}

void SimpleStorageCard::describeTrend(quint64 showing)
{
    if (showing != m_showing || !isVisible())
        return;
    const std::optional<TrendFacts> facts = trendFacts(recentSnapshots());
    // Recorded when asking, not when the answer arrives, so further store changes with the same
    // facts do not repeat a request still on its way.
    m_describedFacts = facts;
    if (!facts) {
        // With fewer than two samples the old sentence is cleared at once, without creating a
        // provider.
        setTrendSentence(QString());
        return;
    }
    // Shared so that the lambda below can hold it: the provider lives at least as long as the
    // watcher's connection, and so through the wait for its answer.
    std::shared_ptr<IntelligenceProvider> provider(
        m_services.makeProvider ? m_services.makeProvider() : makeIntelligenceProvider());
    auto *answer = new QFutureWatcher<QString>(this);
    connect(answer, &QFutureWatcher<QString>::finished, this, [this, answer, showing, provider] {
        answer->deleteLater();
        const QFuture<QString> future = answer->future();
        // A cancelled or empty future leaves the present sentence standing; result() may be called
        // only when there is a result.
        if (future.isCanceled() || future.resultCount() == 0)
            return;
        if (showing == m_showing && isVisible())
            setTrendSentence(future.result());
    });
    answer->setFuture(provider->trendLine(*facts));
}

// Keeps text, label and visibility in step. An empty sentence hides the label, which frees its row
// in the layout. The signal goes out even when the text is unchanged.
void SimpleStorageCard::setTrendSentence(const QString &sentence)
{
    m_trendSentence = sentence;
    m_sentence->setText(sentence);
    m_sentence->setVisible(!sentence.isEmpty());
    Q_EMIT trendSentenceChanged(sentence);
}

void SimpleStorageCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    animateHover(true);
}

void SimpleStorageCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    animateHover(false);
}

void SimpleStorageCard::animateHover(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_hoverAnimation->stop();
    // Starts from the level reached so far, so a reversal does not jump. Leaving at 0.6 runs from
    // 0.6 down to 0, over the full 280 ms.
    m_hoverAnimation->setStartValue(m_hoverLevel);
    m_hoverAnimation->setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void SimpleStorageCard::paintEvent(QPaintEvent *)
{
    const double level = m_hoverLevel;
    // Linear between the resting and the hovered value: at level 0.5 the shadow radius mix(6, 14)
    // is 10 and the offset mix(2, 5) is 3.5.
    auto mix = [level](double rest, double hovered) { return rest + (hovered - rest) * level; };
    const QColor blue = ChartsPalette::blue();
    // Room for the shadow below the surface.
    const QRectF surface = QRectF(rect()).adjusted(4, 2, -4, -8);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const double radius = mix(6, 14);
    const double offset = mix(2, 5);
    const double shadowOpacity = mix(0.05, 0.14);
    const int rings = 6;
    // Imitates a blur with six stacked translucent shapes, largest first. Each carries a sixth of
    // the opacity, and where they overlap it adds up, so the shadow thins outwards. At rest the
    // spreads are 6, 5, 4, 3, 2 and 1, and the outermost shape reaches 3 pixels further at each
    // side with a corner of 19.
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = radius * ring / rings;
        painter.setBrush(ChartsPalette::withOpacity(blue, shadowOpacity / rings));
        painter.drawRoundedRect(surface.translated(0, offset).adjusted(-spread / 2, -spread / 4, spread / 2, spread / 2),
            kCorner + spread / 2,
            kCorner + spread / 2);
    }

    QLinearGradient fill(surface.topLeft(), surface.bottomLeft());
    fill.setColorAt(0, palette().color(QPalette::Base));
    const QColor base = palette().color(QPalette::Base);
    // Share of blue blended into the bottom colour, channel by channel. At rest a base channel of
    // 1.0 against a blue channel of 0 would give 1 - 0.04 = 0.96.
    const double tint = mix(0.04, 0.08);
    fill.setColorAt(1,
        QColor::fromRgbF(float(base.redF() + (blue.redF() - base.redF()) * tint),
            float(base.greenF() + (blue.greenF() - base.greenF()) * tint),
            float(base.blueF() + (blue.blueF() - base.blueF()) * tint)));
    // Drawn after the shadow, so the surface lies over the rings' inner part.
    painter.setBrush(fill);
    painter.drawRoundedRect(surface, kCorner, kCorner);

    // The borders, inside the edge: a highlight fading out by the middle, then a hairline.
    const QRectF edge = surface.adjusted(0.5, 0.5, -0.5, -0.5);
    // The gradient ends at the vertical middle with zero opacity, and its last colour continues
    // beyond that, so the lower half of the outline gets no highlight.
    QLinearGradient highlight(surface.topLeft(), QPointF(surface.left(), surface.center().y()));
    highlight.setColorAt(0, ChartsPalette::withOpacity(Qt::white, 0.45));
    highlight.setColorAt(1, ChartsPalette::withOpacity(Qt::white, 0));
    // Without this the outlines would be filled with the surface brush again.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(highlight), 1));
    painter.drawRoundedRect(edge, kCorner, kCorner);
    // Derived from the text colour, so the hairline contrasts with the surface in light and dark
    // palettes alike.
    painter.setPen(QPen(ChartsPalette::withOpacity(palette().color(QPalette::WindowText), 0.06), 1));
    painter.drawRoundedRect(edge, kCorner, kCorner);
}
