/*
 * Shows one direction's transfers as stacked bars, a stack per local day and a segment per
 * service, or a short text when there are none. Both pages are built once; each setTotals() call
 * chooses between them and, when there is data, refills the series, axes, labels and legend in
 * place. The bars stand on a hidden category axis while the visible dates belong to a separate
 * time axis, so the two must be set to cover the same days.
 */
#include "Charts/Views/TransferChart.h"

#include <algorithm>
#include <cmath>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include "Charts/AxisTicks.h"
#include "Charts/StorageChartTexts.h"
#include "Charts/Views/BareChart.h"
#include "Charts/Views/ChartLegend.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/DateAxisMarks.h"
#include "Charts/Views/ValueAxisLabels.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSymbolSize = 28;
// Twelve hours in milliseconds, the distance from a bar's centre to the edge of its day slot.
constexpr qint64 kHalfDayMs = 43'200'000;
constexpr int kTransferDateTicks = 6;
constexpr int kFewestTransferDateTicks = 3;

} // namespace

TransferChart::TransferChart(TransferDirection direction, QWidget *parent)
    : QWidget(parent)
    , m_direction(direction)
{
    setObjectName(direction == TransferDirection::Out ? u"TransferChartOut"_s : u"TransferChartIn"_s);
    // Either the empty block or the chart, each at its own height.
    auto *pages = new QVBoxLayout(this);
    pages->setContentsMargins(0, 0, 0, 0);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"EmptyBlock"_s);
    m_empty->setMinimumHeight(kEmptyHeight);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    auto *symbol = new QLabel(m_empty);
    const QString symbolName
        = direction == TransferDirection::Out ? u"arrow.up.right.circle"_s : u"arrow.down.left.circle"_s;
    symbol->setPixmap(SymbolImage::pixmap(symbolName,
        QSize(kSymbolSize, kSymbolSize),
        ChartsPalette::withOpacity(ChartsPalette::secondary(*this), 0.6 * 0.55),
        devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(direction == TransferDirection::Out
            ? u"Nothing has been moved off the boot disk in the last 30 days."_s
            : u"Nothing has come back to the boot disk in the last 30 days."_s,
        m_empty);
    m_emptyText->setObjectName(u"EmptyText"_s);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(ChartsPalette::font(*this, 11));
    QPalette secondary = m_emptyText->palette();
    secondary.setColor(QPalette::WindowText, ChartsPalette::secondary(*this));
    m_emptyText->setPalette(secondary);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    pages->addWidget(m_empty);

    m_chartPage = new QWidget(this);
    auto *chartColumn = new QVBoxLayout(m_chartPage);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(6);
    m_view = new QChartView(m_chartPage);
    m_view->setObjectName(u"TransferChartView"_s);
    m_view->setFixedHeight(kHeight);
    QChart *chart = BareChart::install(*m_view, QMargins(ValueAxisLabels::kGutter, 6, 8, 0));
    // Created without a parent because addSeries() hands ownership to the chart.
    m_bars = new QStackedBarSeries();
    // The width is a share of one category, so a fifth of each day's slot stays empty between
    // neighbouring bars.
    m_bars->setBarWidth(0.8);
    chart->addSeries(m_bars);

    QFont axisFont = ChartsPalette::font(*this, 10);
    axisFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    const QColor grid = ChartsPalette::withOpacity(ChartsPalette::primary(*this), 0.1);
    // The bars stand on one category per day; the dates are read from a time axis over the
    // same days, so the labels space themselves as a time axis does.
    m_days = new QBarCategoryAxis(chart);
    // Hidden but still needed: the bars take their horizontal positions from this axis.
    m_days->setLabelsVisible(false);
    m_days->setGridLineVisible(false);
    m_days->setLineVisible(false);
    chart->addAxis(m_days, Qt::AlignBottom);
    // An axis has to be added to the chart before a series can be attached to it, so addAxis()
    // comes first for all three axes.
    m_bars->attachAxis(m_days);
    m_dates = new QDateTimeAxis(chart);
    m_dates->setFormat(u"MMM d"_s);
    m_dates->setTickCount(kTransferDateTicks);
    m_dates->setLabelsFont(axisFont);
    m_dates->setLabelsColor(ChartsPalette::secondary(*this));
    m_dates->setGridLineVisible(false);
    m_dates->setLinePenColor(grid);
    chart->addAxis(m_dates, Qt::AlignBottom);
    // An axis is drawn only with a series on it: an empty one carries the dates.
    m_dateCarrier = new QLineSeries();
    chart->addSeries(m_dateCarrier);
    m_dateCarrier->attachAxis(m_dates);
    m_values = new QValueAxis(chart);
    m_values->setGridLineColor(grid);
    m_values->setLinePenColor(grid);
    chart->addAxis(m_values, Qt::AlignLeft);
    m_bars->attachAxis(m_values);
    m_labels = std::make_unique<ValueAxisLabels>(*chart, *m_values, axisFont);
    connect(chart, &QChart::plotAreaChanged, this, [this] { m_labels->place(); });
    chartColumn->addWidget(m_view);
    // Starts without entries; setTotals() fills it with the services drawn.
    m_legend = new ChartLegend({}, 12, 8, m_chartPage);
    chartColumn->addWidget(m_legend);
    pages->addWidget(m_chartPage);
    m_chartPage->hide();
}

TransferChart::~TransferChart() = default;

// Expects totals.days in day order, since its first and last records are taken as the earliest and
// latest, and a divisor other than zero.
void TransferChart::setTotals(
    const StorageChartsModel::TransferTotals &totals, const QDateTime &since, const QDateTime &until)
{
    m_empty->setVisible(totals.days.isEmpty());
    m_chartPage->setVisible(!totals.days.isEmpty());
    // The bars, axes and legend of an earlier call stay as they were on the hidden page; the next
    // call with data replaces them.
    if (totals.days.isEmpty())
        return;
    // One category per local day of the window, so days without transfers keep their place.
    QList<QDate> days;
    // Records outside the window widen it: if since falls on 3 May but the first record is from 2
    // May, the bars start on 2 May. With the records in order, this also gives the list at least
    // one day, which days.front() and days.back() below need.
    const QDate first = std::min(since.toLocalTime().date(), totals.days.front().day.toLocalTime().date());
    const QDate last = std::max(until.toLocalTime().date(), totals.days.back().day.toLocalTime().date());
    // The cap bounds the work for a very long span; days after the 400th get no category.
    for (QDate day = first; day <= last && days.size() < 400; day = day.addDays(1))
        days.append(day);
    QStringList categories;
    for (const QDate &day : days)
        categories.append(day.toString(Qt::ISODate));

    // Also deletes the old bar sets, so a pointer to one must not be kept across calls.
    m_bars->clear();
    double top = 0;
    QList<double> dayTotals(days.size(), 0);
    QList<ChartLegend::Entry> legend;
    for (const TransferService service : totals.services) {
        auto *set = new QBarSet(StorageChartTexts::serviceLabel(service));
        set->setColor(ChartsPalette::serviceColour(service));
        set->setBorderColor(ChartsPalette::serviceColour(service));
        // Bar values are matched to categories by index, so every day needs a value, zero where
        // the service moved nothing.
        QList<double> values(days.size(), 0);
        for (const DailyServiceTotals &record : totals.days) {
            const auto found = record.totals.find(service);
            if (found == record.totals.end() || found->second <= 0)
                continue;
            const qsizetype at = days.indexOf(record.day.toLocalTime().date());
            // The day has no category when it lies past the cap, so the record is left out of both
            // the bar and the day's total.
            if (at < 0)
                continue;
            values[at] = double(found->second) / totals.divisor;
            // Adds up the stack's height over the services: with a divisor of 1000, amounts of
            // 2500 and 1500 on one day become 2.5 and 1.5, a stack of 4.
            dayTotals[at] += values[at];
        }
        set->append(values);
        m_bars->append(set);
        // Added for each listed service, even one whose values are all zero, in the same order as
        // the bar sets.
        legend.append({ StorageChartTexts::serviceLabel(service), ChartsPalette::serviceColour(service) });
    }
    // The axis must hold the tallest stack, not the largest single segment, so the maximum is
    // taken over the day totals.
    for (const double total : std::as_const(dayTotals))
        top = std::max(top, total);
    m_days->setCategories(categories);
    // Local midnight, matching the local dates used for the categories.
    const QDateTime start(days.front(), QTime(0, 0));
    const QDateTime end(days.back(), QTime(0, 0));
    // Half a day on each side makes the time axis as wide as the categories and puts midnight at a
    // bar's centre. For 1 to 3 May it runs from noon on 30 April to noon on 3 May, so 2 May falls
    // in the middle, under the second of three bars.
    m_dates->setRange(start.addMSecs(-kHalfDayMs), end.addMSecs(kHalfDayMs));
    DateAxisMarks::fit(
        *m_dates, kTransferDateTicks, kFewestTransferDateTicks, DateAxisMarks::daysFirst(), m_view->chart()->locale());

    const auto [lower, upper] = AxisTicks::fromZero(0, top);
    QList<ValueAxisLabels::Label> labels;
    // The ticks come back in the units already divided for the bars, so the label text needs inGB
    // but no further scaling.
    for (const double tick : m_labels->setRange(lower, upper)) {
        if (std::isfinite(tick))
            labels.append({ tick, StorageChartTexts::transferAxis(tick, totals.inGB) });
    }
    m_labels->setLabels(labels, ChartsPalette::secondary(*this));
    m_legend->setEntries(legend);
}

bool TransferChart::showsEmptyBlock() const
{
    // Asks for the page's own hidden flag, which setTotals() sets. isVisible() would also be false
    // whenever the surrounding window is not on screen.
    return !m_empty->isHidden();
}

QString TransferChart::emptyText() const
{
    return m_emptyText->text();
}

QStringList TransferChart::legendLabels() const
{
    return m_legend->labels();
}

QStringList TransferChart::axisLabels() const
{
    return m_labels->left();
}

QStackedBarSeries *TransferChart::bars() const
{
    return m_bars;
}

QBarCategoryAxis *TransferChart::dayAxis() const
{
    return m_days;
}
