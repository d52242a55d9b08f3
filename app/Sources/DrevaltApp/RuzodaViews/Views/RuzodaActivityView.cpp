#include "RuzodaViews/Views/RuzodaActivityView.h"

#include <utility>

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/ChartLegend.h"
#include "Charts/Views/ChartsPalette.h"
#include "Platform/Views/HiddenWindowRelease.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/ActivityColours.h"
#include "RuzodaViews/Views/ActivityItemsChart.h"
#include "RuzodaViews/Views/ActivityLogList.h"
#include "RuzodaViews/Views/ActivityLogModel.h"
#include "RuzodaViews/Views/ActivityTimeChart.h"
#include "RuzodaViews/Views/TrafficLight.h"

using namespace Qt::StringLiterals;
using State = RuzodaActivityState;

namespace
{

constexpr int kActivityCaption = 10;
constexpr int kActivityCaption2 = 9;
constexpr int kActivityFigures = 6;
constexpr int kActivityThroughputHeight = 150;
constexpr int kActivityCumulativeHeight = 140;

// The rounded card every section sits in.
class ActivityCard final : public QWidget
{
public:
    ActivityCard(const QString &name, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignTop);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    QVBoxLayout &column() const { return *static_cast<QVBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, ChartsPalette::withOpacity(ChartsPalette::primary(*this), 0.04));
    }
};

QLabel *activityLabel(QWidget *parent, const QString &name, const QFont &font, bool secondary)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ChartsPalette::secondary(*parent));
        label->setPalette(palette);
    }
    return label;
}

QFont activityFont(const QWidget &widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    return ChartsPalette::font(widget, pixels, weight);
}

// Digits of one width, so changing figures do not jitter.
QFont activityDigitsFont(const QWidget &widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = monospacedFont();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    Q_UNUSED(widget);
    return font;
}

void setActivitySymbol(QLabel *label, const QString &name, const QColor &tint, int pixels)
{
    label->setProperty("symbol", name);
    label->setProperty("tint", tint);
    label->setPixmap(SymbolImage::pixmap(name, QSize(pixels, pixels), tint, label->devicePixelRatioF()));
}

QLabel *activitySymbolLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

QLabel *activityPlaceholder(QWidget *parent, const QString &name, int minimumHeight)
{
    QLabel *label = activityLabel(parent, name, activityFont(*parent, kActivityCaption), true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(minimumHeight);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// Title, subtitle, a flexible space and an optional trailing text, on one line.
QHBoxLayout *activityCardHeader(QWidget *card, const QString &title, const QString &subtitle, QLabel **trailing, const QString &trailingName)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(activityLabel(card, trailingName + u"Title"_s, activityFont(*card, 14, QFont::DemiBold), false), 0, Qt::AlignBaseline);
    static_cast<QLabel *>(row->itemAt(0)->widget())->setText(title);
    QLabel *sub = activityLabel(card, trailingName + u"Subtitle"_s, activityFont(*card, kActivityCaption), true);
    sub->setText(subtitle);
    row->addWidget(sub, 0, Qt::AlignBaseline);
    row->addStretch(1);
    *trailing = activityLabel(card, trailingName + u"Trailing"_s, activityDigitsFont(*card, kActivityCaption), true);
    row->addWidget(*trailing, 0, Qt::AlignBaseline);
    return row;
}

QFrame *activityDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, ChartsPalette::withOpacity(ChartsPalette::primary(*parent), 0.12));
    line->setPalette(palette);
    return line;
}

QList<QPointF> activityPoints(const QList<State::Sample> &samples, bool received)
{
    QList<QPointF> points;
    points.reserve(samples.size());
    for (const State::Sample &s : samples)
        points.append(QPointF(double(s.date.toMSecsSinceEpoch()), received ? s.rateIn : s.rateOut));
    return points;
}

QList<QPointF> activityPoints(const QList<State::CumPoint> &cumulative, bool received)
{
    QList<QPointF> points;
    points.reserve(cumulative.size());
    for (const State::CumPoint &p : cumulative)
        points.append(QPointF(double(p.date.toMSecsSinceEpoch()), received ? p.bytesIn : p.bytesOut));
    return points;
}

} // namespace

RuzodaActivityView::RuzodaActivityView(QWidget *parent)
    : RuzodaActivityView(RuzodaManager::shared(), RuzodaActivityState::Options {}, parent)
{
}

RuzodaActivityView::RuzodaActivityView(RuzodaManager &manager, RuzodaActivityState::Options options, QWidget *parent)
    : RuzodaActivityView(*new RuzodaActivityState(manager, std::move(options)), parent)
{
    m_state->setParent(this);
}

RuzodaActivityView::RuzodaActivityView(RuzodaActivityState &state, QWidget *parent)
    : QWidget(parent)
    , m_manager(state.manager())
    , m_state(&state)
{
    setObjectName(u"RuzodaActivityView"_s);
    setMinimumSize(kMinimumSize);
    m_redraw = new QTimer(this);
    m_redraw->setSingleShot(true);
    m_redraw->setInterval(0);
    connect(m_redraw, &QTimer::timeout, this, &RuzodaActivityView::redraw);
    m_pinchEnd = new QTimer(this);
    m_pinchEnd->setSingleShot(true);
    m_pinchEnd->setInterval(kPinchEndMs);
    connect(m_pinchEnd, &QTimer::timeout, this, [this] {
        m_pinching = false;
        m_state->pinchEnded();
    });
    build();
    wireGestures();

    connect(m_state, &RuzodaActivityState::changed, this, &RuzodaActivityView::scheduleRedraw);
    for (auto signal : { &RuzodaManager::statusesChanged, &RuzodaManager::devicesChanged,
             &RuzodaManager::activityLogChanged, &RuzodaManager::userPausedChanged })
        connect(&m_manager, signal, this, &RuzodaActivityView::scheduleRedraw);
    m_state->startTicker();
    redraw();
    HiddenWindowRelease::whenReleased(this, [this] { releaseShown(); });
}

RuzodaActivityView::~RuzodaActivityView() = default;

RuzodaActivityState &RuzodaActivityView::state() const
{
    return *m_state;
}

ActivityTimeChart &RuzodaActivityView::throughputChart() const
{
    return *m_throughput;
}

ActivityTimeChart &RuzodaActivityView::cumulativeChart() const
{
    return *m_cumulative;
}

ActivityItemsChart &RuzodaActivityView::itemsChart() const
{
    return *m_items;
}

ActivityLogList &RuzodaActivityView::logList() const
{
    return *m_log;
}

QScrollArea &RuzodaActivityView::scrollArea() const
{
    return *m_scroll;
}

void RuzodaActivityView::showEvent(QShowEvent *event)
{
    if (std::exchange(m_released, false))
        redraw();
    QWidget::showEvent(event);
    m_state->onAppear();
}

// What the charts and the log draw is made again from the state, which keeps the device, day,
// range, zoom and filter; the cards keep their sizes, so the scroll position stays.
void RuzodaActivityView::releaseShown()
{
    m_redraw->stop();
    m_released = true;
    m_throughput->setPoints({}, {});
    m_cumulative->setPoints({}, {});
    m_items->setBuckets({});
    m_log->releaseEvents();
}

void RuzodaActivityView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(activityDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"ActivityScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"ActivityCards"_s);
    auto *cards = new QVBoxLayout(content);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(14);
    cards->addWidget(buildSummary());
    cards->addWidget(buildThroughput());
    cards->addWidget(buildCumulative());
    cards->addWidget(buildItems());
    cards->addWidget(buildLog());
    cards->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
}

QWidget *RuzodaActivityView::buildHeader()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"HeaderBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 20);
    row->setSpacing(12);
    QLabel *icon = activitySymbolLabel(bar, u"HeaderSymbol"_s);
    setActivitySymbol(icon, u"dot.radiowaves.left.and.right"_s, ActivityColours::blue(), 18);
    row->addWidget(icon);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *title = activityLabel(bar, u"HeaderTitle"_s, activityFont(*bar, 16, QFont::DemiBold), false);
    title->setText(u"Ruzoda Activity"_s);
    titles->addWidget(title);
    m_headerSubtitle = activityLabel(bar, u"HeaderSubtitle"_s, activityFont(*bar, kActivityCaption), true);
    titles->addWidget(m_headerSubtitle);
    row->addLayout(titles);
    row->addStretch(1);

    m_devicePicker = new QComboBox(bar);
    m_devicePicker->setObjectName(u"DevicePicker"_s);
    m_devicePicker->setMaximumWidth(180);
    m_devicePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_devicePicker, &QComboBox::activated, this, [this](int index) {
        m_state->setSelectedDevice(m_devicePicker->itemData(index).toString());
    });
    row->addWidget(m_devicePicker);

    m_dayPicker = new QDateEdit(bar);
    m_dayPicker->setObjectName(u"DayPicker"_s);
    m_dayPicker->setCalendarPopup(true);
    m_dayPicker->setMaximumWidth(130);
    const auto choose = [this](QDate date) {
        if (date.isValid())
            m_state->chooseDay(date.startOfDay(m_state->timeZone()));
    };
    // The calendar's click or Return also counts for the day already shown: choosing today
    // leaves live.
    connect(m_dayPicker->calendarWidget(), &QCalendarWidget::clicked, this, choose);
    connect(m_dayPicker->calendarWidget(), &QCalendarWidget::activated, this, choose);
    connect(m_dayPicker, &QDateEdit::dateChanged, this, choose);
    row->addWidget(m_dayPicker);

    m_liveButton = new QPushButton(u"Live"_s, bar);
    m_liveButton->setObjectName(u"LiveButton"_s);
    m_liveButton->setDefault(true);
    connect(m_liveButton, &QPushButton::clicked, this, [this] { m_state->goLive(); });
    row->addWidget(m_liveButton);

    m_rangeControl = new QWidget(bar);
    m_rangeControl->setObjectName(u"RangeControl"_s);
    m_rangeControl->setFixedWidth(180);
    auto *segments = new QHBoxLayout(m_rangeControl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_rangeGroup = new QButtonGroup(m_rangeControl);
    m_rangeGroup->setExclusive(true);
    const std::pair<const char16_t *, int> ranges[] = { { u"1m", 60 }, { u"5m", 300 }, { u"15m", 900 }, { u"All", 0 } };
    for (const auto &[text, seconds] : ranges) {
        auto *segment = new QToolButton(m_rangeControl);
        segment->setObjectName(u"Range"_s + QString::fromUtf16(text));
        segment->setText(QString::fromUtf16(text));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_rangeGroup->addButton(segment, seconds);
        segments->addWidget(segment);
    }
    connect(m_rangeGroup, &QButtonGroup::idClicked, this, [this](int seconds) { m_state->setRangeSeconds(seconds); });
    row->addWidget(m_rangeControl);
    return bar;
}

QWidget *RuzodaActivityView::buildSummary()
{
    auto *card = new ActivityCard(u"SummaryCard"_s, this);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    m_light = new TrafficLight(7, 9, QColor::fromRgbF(0.2f, 0.78f, 0.35f, 1.0f), card);
    top->addWidget(m_light);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_summaryTitle = activityLabel(card, u"SummaryTitle"_s, activityFont(*card, 14, QFont::DemiBold), false);
    m_summarySubtitle = activityLabel(card, u"SummarySubtitle"_s, activityFont(*card, kActivityCaption), true);
    titles->addWidget(m_summaryTitle);
    titles->addWidget(m_summarySubtitle);
    top->addLayout(titles);
    top->addStretch(1);

    m_tiles = new QWidget(card);
    m_tiles->setObjectName(u"RateTiles"_s);
    auto *tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(12);
    const auto tile = [&](const QString &name, const QString &caption) {
        auto *box = new QWidget(m_tiles);
        box->setObjectName(name + u"Tile"_s);
        box->setMinimumWidth(90);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(1);
        QLabel *value = activityLabel(box, name + u"Value"_s, activityDigitsFont(*box, 17, QFont::Bold), false);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont captionFont = activityFont(*box, kActivityCaption2);
        captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        QLabel *label = activityLabel(box, name + u"Caption"_s, captionFont, true);
        label->setText(caption.toUpper());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stack->addWidget(value);
        stack->addWidget(label);
        tiles->addWidget(box);
        return value;
    };
    m_receivingValue = tile(u"Receiving"_s, u"receiving"_s);
    m_sendingValue = tile(u"Sending"_s, u"sending"_s);
    top->addWidget(m_tiles);
    card->column().addLayout(top);

    m_transferLine = new QWidget(card);
    m_transferLine->setObjectName(u"CurrentTransferLine"_s);
    auto *line = new QHBoxLayout(m_transferLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_transferSymbol = activitySymbolLabel(m_transferLine, u"CurrentTransferSymbol"_s);
    m_transferText = activityLabel(m_transferLine, u"CurrentTransferText"_s, activityFont(*card, kActivityCaption), true);
    m_transferText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m_transferSymbol);
    line->addWidget(m_transferText, 1);
    card->column().addWidget(m_transferLine);
    card->column().addWidget(activityDivider(card));

    auto *figures = new QHBoxLayout;
    figures->setSpacing(22);
    for (int k = 0; k < kActivityFigures; ++k) {
        auto *pair = new QVBoxLayout;
        pair->setSpacing(1);
        QLabel *label = activityLabel(card, u"FigureLabel%1"_s.arg(k), activityFont(*card, 10), true);
        QLabel *value = activityLabel(card, u"FigureValue%1"_s.arg(k), activityDigitsFont(*card, 13, QFont::Medium), false);
        pair->addWidget(label);
        pair->addWidget(value);
        figures->addLayout(pair);
        m_figures.append(std::make_pair(label, value));
    }
    figures->addStretch(1);
    card->column().addLayout(figures);
    return card;
}

QWidget *RuzodaActivityView::buildThroughput()
{
    auto *card = new ActivityCard(u"ThroughputCard"_s, this);
    card->column().addLayout(activityCardHeader(card, u"Throughput"_s, u"received & sent speed"_s, &m_throughputTrailing, u"Throughput"_s));
    m_throughputBody = new QWidget(card);
    auto *body = new QVBoxLayout(m_throughputBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    auto *legendRow = new QHBoxLayout;
    legendRow->addStretch(1);
    legendRow->addWidget(new ChartLegend({ { u"Received"_s, ActivityColours::blue() }, { u"Sent"_s, ActivityColours::green() } },
        8, 8, m_throughputBody));
    body->addLayout(legendRow);
    m_throughput = new ActivityTimeChart(ActivityTimeChart::Kind::Throughput, kActivityThroughputHeight, m_throughputBody);
    body->addWidget(m_throughput);
    auto *hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    m_zoomHint = activityLabel(m_throughputBody, u"ZoomHint"_s, activityFont(*card, kActivityCaption2), true);
    hintRow->addWidget(m_zoomHint);
    body->addLayout(hintRow);
    card->column().addWidget(m_throughputBody);
    m_throughputPlaceholder = activityPlaceholder(card, u"ThroughputPlaceholder"_s, 130);
    card->column().addWidget(m_throughputPlaceholder);
    return card;
}

QWidget *RuzodaActivityView::buildCumulative()
{
    auto *card = new ActivityCard(u"CumulativeCard"_s, this);
    card->column().addLayout(
        activityCardHeader(card, u"Total transferred"_s, u"cumulative bytes over this window"_s, &m_cumulativeTrailing, u"Cumulative"_s));
    m_cumulativeBody = new QWidget(card);
    auto *body = new QVBoxLayout(m_cumulativeBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    auto *legendRow = new QHBoxLayout;
    legendRow->addStretch(1);
    legendRow->addWidget(new ChartLegend({ { u"Received"_s, ActivityColours::blue() }, { u"Sent"_s, ActivityColours::green() } },
        8, 8, m_cumulativeBody));
    body->addLayout(legendRow);
    m_cumulative = new ActivityTimeChart(ActivityTimeChart::Kind::Cumulative, kActivityCumulativeHeight, m_cumulativeBody);
    body->addWidget(m_cumulative);
    card->column().addWidget(m_cumulativeBody);
    m_cumulativePlaceholder = activityPlaceholder(card, u"CumulativePlaceholder"_s, 130);
    card->column().addWidget(m_cumulativePlaceholder);
    return card;
}

QWidget *RuzodaActivityView::buildItems()
{
    auto *card = new ActivityCard(u"ItemsCard"_s, this);
    card->column().addLayout(
        activityCardHeader(card, u"Items transferred"_s, u"scraps vs files, over time"_s, &m_itemsTrailing, u"Items"_s));
    m_itemsBody = new QWidget(card);
    auto *body = new QVBoxLayout(m_itemsBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    auto *legendRow = new QHBoxLayout;
    legendRow->addStretch(1);
    legendRow->addWidget(new ChartLegend({ { u"Scraps"_s, ActivityColours::purple() }, { u"Files"_s, ActivityColours::orange() } },
        8, 8, m_itemsBody));
    body->addLayout(legendRow);
    m_items = new ActivityItemsChart(m_itemsBody);
    body->addWidget(m_items);
    card->column().addWidget(m_itemsBody);
    m_itemsPlaceholder = activityPlaceholder(card, u"ItemsPlaceholder"_s, 110);
    m_itemsPlaceholder->setText(u"No transfers in this window yet."_s);
    card->column().addWidget(m_itemsPlaceholder);
    return card;
}

QWidget *RuzodaActivityView::buildLog()
{
    auto *card = new ActivityCard(u"LogCard"_s, this);
    auto *header = new QHBoxLayout;
    QLabel *title = activityLabel(card, u"LogTitle"_s, activityFont(*card, 14, QFont::DemiBold), false);
    title->setText(u"Activity log"_s);
    header->addWidget(title);
    header->addStretch(1);
    m_logFilter = new QLineEdit(card);
    m_logFilter->setObjectName(u"LogFilter"_s);
    m_logFilter->setPlaceholderText(u"Filter…"_s);
    m_logFilter->setFixedWidth(180);
    connect(m_logFilter, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setLogFilter(text); });
    header->addWidget(m_logFilter);
    m_logCount = activityLabel(card, u"LogCount"_s, activityFont(*card, kActivityCaption), true);
    header->addWidget(m_logCount);
    card->column().addLayout(header);
    m_log = new ActivityLogList(*m_state, card);
    card->column().addWidget(m_log);
    m_logEmpty = activityPlaceholder(card, u"LogEmpty"_s, 60);
    card->column().addWidget(m_logEmpty);
    return card;
}

void RuzodaActivityView::wireGestures()
{
    ChartInteractionLayer *layer = m_throughput->interactionLayer();
    ChartInteractionLayer::Callbacks callbacks;
    callbacks.onHover = [this, layer](std::optional<double> f) {
        const State::PlotFrame frame = m_throughput->plotFrame();
        m_state->updateHover(f ? std::optional<QPointF>(QPointF(*f * layer->width(), 0)) : std::nullopt, frame);
    };
    callbacks.onDragChanged = [this, layer](double start, double current) {
        const double translation = (current - start) * layer->width();
        // A press that has not moved far is no drag yet.
        if (!m_panning && std::abs(translation) < State::kPanMinimumDistance)
            return;
        m_panning = true;
        m_state->panChanged(translation, m_throughput->plotFrame());
    };
    callbacks.onDragEnded = [this](double, double) {
        if (m_panning)
            m_state->panEnded();
        m_panning = false;
    };
    // The layer reports each step's change; the handler takes the magnification since the
    // pinch began, and a pause in the steps ends the pinch.
    callbacks.onMagnify = [this](double change) {
        if (!m_pinching)
            m_pinch = 1.0;
        m_pinching = true;
        m_pinch += change;
        m_pinchEnd->start();
        m_state->pinchChanged(m_pinch);
    };
    callbacks.onReset = [this] { m_state->resetZoom(); };
    layer->setCallbacks(std::move(callbacks));
}

void RuzodaActivityView::scheduleRedraw()
{
    if (!m_redraw->isActive())
        m_redraw->start();
}

void RuzodaActivityView::redrawNow()
{
    m_redraw->stop();
    redraw();
}

void RuzodaActivityView::redraw()
{
    if (m_released)
        return;
    redrawHeader();
    redrawSummary();
    redrawCharts();
    redrawLog();
}

void RuzodaActivityView::redrawHeader()
{
    const bool live = m_state->isLive();
    m_headerSubtitle->setText(m_state->headerSubtitle());

    QList<std::pair<QString, QString>> items { { u"All devices"_s, State::kAll } };
    for (const Ruzoda::Device &device : m_manager.devices())
        items.append({ device.name, device.peer });
    bool same = m_devicePicker->count() == items.size();
    for (int k = 0; same && k < items.size(); ++k)
        same = m_devicePicker->itemText(k) == items[k].first && m_devicePicker->itemData(k).toString() == items[k].second;
    if (!same) {
        const QSignalBlocker quiet(m_devicePicker);
        m_devicePicker->clear();
        for (const auto &[name, peer] : items)
            m_devicePicker->addItem(name, peer);
    }
    {
        // A chosen device the manager no longer remembers stays chosen, with no item shown.
        const QSignalBlocker quiet(m_devicePicker);
        m_devicePicker->setCurrentIndex(m_devicePicker->findData(m_state->selectedDevice()));
    }

    {
        const QSignalBlocker quiet(m_dayPicker);
        const State::DayRange range = m_state->dayRange();
        const QTimeZone &zone = m_state->timeZone();
        m_dayPicker->setDateRange(range.earliest.toTimeZone(zone).date(), range.latest.toTimeZone(zone).date());
        const QDateTime shown = m_state->selectedDay().value_or(m_state->now());
        m_dayPicker->setDate(shown.toTimeZone(zone).date());
    }
    m_liveButton->setVisible(!live);
    m_rangeControl->setVisible(live);
    if (QAbstractButton *segment = m_rangeGroup->button(m_state->rangeSeconds()))
        segment->setChecked(true);
}

void RuzodaActivityView::redrawSummary()
{
    const bool live = m_state->isLive();
    const State::Summary summary = m_state->summary();
    m_light->setLight(m_state->light(), summary.transferring);
    m_summaryTitle->setText(m_state->summaryTitle());
    m_summarySubtitle->setText(m_state->summarySubtitle());
    m_tiles->setVisible(live);
    m_receivingValue->setText(State::formatRate(summary.rateIn));
    m_sendingValue->setText(State::formatRate(summary.rateOut));
    m_transferLine->setVisible(live);
    if (summary.showRecentTransfer) {
        setActivitySymbol(m_transferSymbol, u"arrow.left.arrow.right"_s, ActivityColours::blue(), 11);
        m_transferText->setText(summary.lastTransfer->text);
    } else {
        setActivitySymbol(m_transferSymbol, u"pause.circle"_s, ChartsPalette::secondary(*this), 11);
        m_transferText->setText(u"Idle — no transfer in progress"_s);
    }
    const QList<State::Figure> figures = m_state->lifetimeFigures();
    for (qsizetype k = 0; k < m_figures.size(); ++k) {
        const bool shown = k < figures.size();
        m_figures[k].first->setVisible(shown);
        m_figures[k].second->setVisible(shown);
        m_figures[k].first->setText(shown ? figures[k].label : QString());
        m_figures[k].second->setText(shown ? figures[k].value : QString());
    }
}

void RuzodaActivityView::redrawCharts()
{
    const QList<State::Sample> samples = m_state->samples();
    const std::optional<State::DateRange> domain = m_state->chartDomain();
    const QString placeholderText = m_state->placeholderText();

    m_throughputTrailing->setText(m_state->throughputReadout());
    const bool throughputDrawn = samples.size() >= 2;
    m_throughputBody->setVisible(throughputDrawn);
    m_throughputPlaceholder->setVisible(!throughputDrawn);
    m_throughputPlaceholder->setText(placeholderText);
    m_zoomHint->setText(m_state->zoomHint());
    if (throughputDrawn) {
        m_throughput->setPoints(activityPoints(samples, true), activityPoints(samples, false));
        m_throughput->setDomain(domain);
        const std::optional<State::Sample> hovered = m_state->hoveredSample();
        m_throughput->setRule(hovered ? std::optional<QDateTime>(hovered->date) : std::nullopt);
    }

    const QList<State::CumPoint> cumulative = m_state->cumulativePoints();
    m_cumulativeTrailing->setText(m_state->cumulativeTrailing());
    const bool cumulativeDrawn = cumulative.size() >= 2;
    m_cumulativeBody->setVisible(cumulativeDrawn);
    m_cumulativePlaceholder->setVisible(!cumulativeDrawn);
    m_cumulativePlaceholder->setText(placeholderText);
    if (cumulativeDrawn) {
        m_cumulative->setPoints(activityPoints(cumulative, true), activityPoints(cumulative, false));
        m_cumulative->setDomain(domain);
    }

    const QList<State::ItemBucket> buckets = m_state->itemBuckets();
    m_itemsTrailing->setText(m_state->itemsTrailing());
    m_itemsBody->setVisible(!buckets.isEmpty());
    m_itemsPlaceholder->setVisible(buckets.isEmpty());
    if (!buckets.isEmpty())
        m_items->setBuckets(buckets);
}

void RuzodaActivityView::redrawLog()
{
    const State::LogRows rows = m_state->logRows();
    if (m_logFilter->text() != m_state->logFilter())
        m_logFilter->setText(m_state->logFilter());
    m_logCount->setText(m_state->logCountText(rows));
    m_log->setVisible(!rows.shown.isEmpty());
    m_log->setEvents(rows.shown);
    m_logEmpty->setVisible(rows.shown.isEmpty());
    m_logEmpty->setText(State::logEmptyText(rows));
}
