#include <algorithm>
#include <cmath>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QDateTimeAxis>
#include <QFile>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include "Charts/AxisTicks.h"
#include "Charts/StorageChartsFixture.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/DirectoryRow.h"
#include "Charts/Views/FractionBar.h"
#include "Charts/Views/FreeSpaceChart.h"
#include "Charts/Views/SavedChart.h"
#include "Charts/Views/StorageChartsView.h"
#include "Charts/Views/TransferChart.h"
#include "Charts/Views/UsedVsFreeBody.h"
#include "Support/DrawnDateMarks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using S = TransferService;
using D = TransferDirection;

namespace
{

constexpr int kStorageChartsViewWaitMs = 10000;

const QStringList kAllCards {
    u"Free space over time"_s,
    u"Cumulative space saved"_s,
    u"Used vs free — latest snapshot"_s,
    u"Top monitored directories"_s,
    u"Data transferred OUT — daily by service"_s,
    u"Data transferred IN — daily by service"_s,
};

// The layer's point at fraction `f` of its width, half-way down.
QPoint layerPoint(const StorageTimeChart &chart, double f)
{
    const ChartInteractionLayer *layer = chart.interactionLayer();
    return QPoint(int(std::round(f * layer->width())), layer->height() / 2);
}

class StorageChartsViewTest : public ::testing::Test
{
protected:
    // A month of hourly samples ending half an hour ago, with folder sizes on the newest.
    QList<HistorySnapshot> month() const
    {
        QList<HistorySnapshot> samples = StorageChartsFixture::hourly(30 * 24, m_fixture.now.addSecs(-1800));
        samples.back().dirsMB = {
            { u"~/Library/Caches"_s, 1536 },
            { u"~/Downloads"_s, 1024 },
            { u"~/Movies"_s, 1023 },
            { u"~/.npm"_s, 0 },
        };
        return samples;
    }

    StorageChartsFixture m_fixture;
};

#ifdef __GLIBC__
// The charts window makes its view anew each time it is shown after a release: a view made,
// drawn and deleted leaves nothing of its charts behind, however often. The charts' views once
// kept the chart each was made with, and its title's text document, every time.
TEST_F(StorageChartsViewTest, AViewMadeAndDeletedAgainAndAgainLeavesNothingOfItsCharts)
{
    m_fixture.writeHistory(month());
    m_fixture.writeEvents({ StorageChartsFixture::event(m_fixture.now.addSecs(-7200), S::CloudSync, D::Out, 1'000'000) });
    m_fixture.load();
    const std::unique_ptr<StorageChartsModel> model = m_fixture.makeModel();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(820, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto makeDrawAndDelete = [&] {
        auto *view = new StorageChartsView(*model, &window);
        layout->addWidget(view);
        view->show();
        layout->activate();
        view->repaint();
        QTest::qWait(50);
        const bool drawn = !view->showsEmptyState() && view->freeSpaceChart()->internalPoints()->count() > 0;
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return drawn;
    };
    // Twice first: what Qt keeps once for any chart (fonts, themes, glyphs) is not the views'.
    ASSERT_TRUE(makeDrawAndDelete()) << "the view drew no history";
    ASSERT_TRUE(makeDrawAndDelete());
    constexpr int kViews = 16;
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kViews; ++i)
        ASSERT_TRUE(makeDrawAndDelete());
    const auto held = qint64(mallinfo2().uordblks) - qint64(before);
    // Each of its four charts once left over 30 KB. Under load some of what the stores' loads
    // published last is still held, a few kilobytes a view.
    EXPECT_LT(held / kViews, 16 * 1024) << held << " bytes held after " << kViews << " views";
}
#endif

// The date marks the two time charts draw never read alike, whatever the span: hours apart
// within a day, minutes, seconds; a month keeps the day's marks.
TEST_F(StorageChartsViewTest, NoTwoDateMarksReadAlike)
{
    struct Case {
        const char *name;
        int count;
        qint64 stepSeconds;
        bool daily;
    };
    const Case cases[] = {
        { "a day of hourly samples", 24, 3600, false },
        { "two days", 48, 3600, false },
        { "an hour", 13, 300, false },
        { "minutes apart", 6, 60, false },
        { "seconds apart", 3, 2, false },
        { "a month", 31, 86400, true },
    };
    StorageChartsView *view = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<HistorySnapshot> samples;
        for (int i = 0; i < c.count; ++i)
            samples.append(StorageChartsFixture::snapshot(m_fixture.now.addSecs(-c.stepSeconds * (c.count - 1 - i)), 200 + i % 3, 800, 1000, 1000LL * i));
        m_fixture.writeHistory(samples);
        if (!view)
            view = &m_fixture.showView();
        m_fixture.load();
        view->model().selectRange(ChartTimeRange::Lifetime);
        for (const StorageTimeChart *chart :
            { static_cast<StorageTimeChart *>(view->freeSpaceChart()), static_cast<StorageTimeChart *>(view->savedChart()) }) {
            const QDateTimeAxis &axis = *chart->dateAxis();
            // The marks of this axis, evenly spaced from its start to its end; the chart may leave
            // out one at an edge that its text would overrun, so the drawn ones are any of these.
            QStringList marksOfAxis;
            const qint64 span = axis.min().msecsTo(axis.max());
            for (int i = 0; i < axis.tickCount(); ++i) {
                marksOfAxis.append(chart->chart()->locale().toString(
                    axis.min().addMSecs(span * i / std::max(1, axis.tickCount() - 1)), axis.format()));
            }
            QStringList marks;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    marks = drawnDateMarks(*chart);
                    return !marks.isEmpty() && std::all_of(marks.cbegin(), marks.cend(), [&](const QString &mark) {
                        return marksOfAxis.contains(mark);
                    });
                },
                kStorageChartsViewWaitMs))
                << marks.join(u" | "_s).toStdString() << " drawn of " << marksOfAxis.join(u" | "_s).toStdString();
            EXPECT_GE(marks.size(), 2) << marks.join(u" | "_s).toStdString();
            EXPECT_EQ(QSet<QString>(marks.begin(), marks.end()).size(), marks.size()) << marks.join(u" | "_s).toStdString();
            if (c.daily)
                EXPECT_EQ(axis.format(), u"MMM d"_s) << "marks a day or more apart read as days";
        }
    }
}

// No file, an empty one, a damaged one and a single hour: the empty state, whatever the file.
TEST_F(StorageChartsViewTest, FewerThanTwoSnapshotsShowTheEmptyStateUntilTheSecondArrives)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString caption;
    };
    const QByteArray one = QByteArray::fromStdString(*StorageChartsFixture::snapshot(m_fixture.now.addSecs(-600)).toLine());
    const Case cases[] = {
        { "NoFile", {}, u"Loaded now · 0 snapshots"_s },
        { "Empty", "\n\n", u"Loaded now · 0 snapshots"_s },
        { "Damaged", "{\"ts\":\"yesterday\"}\nnot json\n\xff\xfe\n", u"Loaded now · 0 snapshots"_s },
        { "OneHour", one + '\n', u"Loaded now · 1 snapshot"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.isNull())
            m_fixture.writeHistoryBytes(c.file);
        StorageChartsView &view = m_fixture.showView();
        m_fixture.now = *m_fixture.history.lastRefresh();
        view.refreshButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.headerCaption() == c.caption; }, kStorageChartsViewWaitMs))
            << view.headerCaption().toStdString();
        EXPECT_TRUE(view.showsEmptyState());
        EXPECT_TRUE(view.cardTitles().isEmpty());
        if (std::string(c.name) == "OneHour")
            m_fixture.screenshot(u"storage-charts-empty"_s);
    }
    // The second hour: Refresh reloads the history and every card shows.
    m_fixture.writeHistory({ StorageChartsFixture::snapshot(m_fixture.now.addSecs(-4200)),
        StorageChartsFixture::snapshot(m_fixture.now.addSecs(-600)) });
    m_fixture.view->refreshButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture.view->showsEmptyState(); }, kStorageChartsViewWaitMs));
    QStringList expected = kAllCards;
    expected.removeOne(u"Top monitored directories"_s);
    EXPECT_EQ(m_fixture.view->cardTitles(), expected);
}

TEST_F(StorageChartsViewTest, AMonthOfHistoryShowsSixCardsWithTheirCaptionsAndContent)
{
    m_fixture.writeHistory(month());
    const QDateTime today = m_fixture.now.addSecs(-7200);
    m_fixture.writeEvents({
        StorageChartsFixture::event(today, S::StorageInspector, D::Out, 4'000'000'000),
        StorageChartsFixture::event(today.addDays(-3), S::AppsRelocator, D::Out, 1'500'000'000),
        StorageChartsFixture::event(today.addDays(-3), S::Unknown, D::Out, 700'000'000),
        StorageChartsFixture::event(today.addDays(-45), S::CloudSync, D::Out, 9'000'000'000),
    });
    StorageChartsView &view = m_fixture.showView();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.cardTitles(), kAllCards);
    EXPECT_TRUE(view.headerCaption().endsWith(u" · 720 snapshots"_s)) << view.headerCaption().toStdString();
    EXPECT_EQ(view.cardCaption(u"Free space over time"_s),
        u"Hourly snapshot, decimal GB. Internal on the left axis, NVMe on the right."_s);
    EXPECT_EQ(view.cardCaption(u"Cumulative space saved"_s), u"Lifetime total from this Mac. Decimal GB."_s);
    EXPECT_EQ(view.cardCaption(u"Top monitored directories"_s), u"From today's snapshot, decimal MB."_s);
    EXPECT_FALSE(view.cardCaption(u"Used vs free — latest snapshot"_s).isEmpty());
    EXPECT_EQ(view.rangePickerLabel(), u"1mo"_s);
    EXPECT_FALSE(view.showsZoomNotice());

    // Every sample of the month is drawn, no downsampling.
    EXPECT_EQ(view.freeSpaceChart()->internalPoints()->count(), 720);
    EXPECT_EQ(view.freeSpaceChart()->nvmePoints()->count(), 720);
    EXPECT_GE(view.savedChart()->line()->count(), 720);
    EXPECT_EQ(view.savedChart()->leftLabels().size(), AxisTicks::values(view.savedChart()->valueAxis()->min(),
                                                         view.savedChart()->valueAxis()->max())
                                                         .size());

    // Used vs free from the newest sample: 500 GB internal, 1000 GB drive.
    const HistorySnapshot &latest = month().back();
    EXPECT_EQ(view.usedVsFree()->texts(),
        (QStringList { u"%1 GB used · %2 GB free · 500 GB total"_s.arg(500 - latest.internalFreeGB).arg(latest.internalFreeGB),
            u"%1 GB used · %2 GB free · 1000 GB total"_s.arg(1000 - latest.nvmeFreeGB).arg(latest.nvmeFreeGB) }));

    // Folders largest first, sized as the card writes them; a folder of 0 MB keeps a sliver.
    const QList<DirectoryRow *> rows = view.directoryRows();
    ASSERT_EQ(rows.size(), 4);
    QStringList sizes;
    for (const DirectoryRow *row : rows)
        sizes.append(row->name() + u' ' + row->sizeText());
    EXPECT_EQ(sizes, (QStringList { u"~/Library/Caches 1.5 GB"_s, u"~/Downloads 1.0 GB"_s, u"~/Movies 1023 MB"_s, u"~/.npm 0 MB"_s }));
    EXPECT_DOUBLE_EQ(rows.back()->bar()->fraction(), 0.01);
    EXPECT_DOUBLE_EQ(rows.front()->bar()->fraction(), 1.0);

    // Out: gigabytes, the three features of the last 30 days in their order, "Other" for the
    // unknown one; cloud sync moved only 45 days ago and has no entry. In: nothing.
    TransferChart *out = view.transferChart(D::Out);
    EXPECT_FALSE(out->showsEmptyBlock());
    EXPECT_EQ(out->legendLabels(), (QStringList { u"Storage Inspector"_s, u"Apps Relocator"_s, u"Other"_s }));
    EXPECT_EQ(out->bars()->count(), 3);
    EXPECT_EQ(out->axisLabels().front(), u"0.00 GB"_s);
    EXPECT_TRUE(out->axisLabels().contains(u"4.0 GB"_s)) << out->axisLabels().join(u", "_s).toStdString();
    TransferChart *in = view.transferChart(D::In);
    EXPECT_TRUE(in->showsEmptyBlock());
    EXPECT_EQ(in->emptyText(), u"Nothing has come back to the boot disk in the last 30 days."_s);
    m_fixture.screenshot(u"storage-charts-cards"_s);
    // The lower cards, scrolled to as a user would.
    auto *scroll = view.findChild<QScrollArea *>(u"ChartsScroll"_s);
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(view.usedVsFree());
    m_fixture.screenshot(u"storage-charts-cards-middle"_s);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    m_fixture.screenshot(u"storage-charts-cards-bottom"_s);
}

// The right axis reads in drive gigabytes: round drive values, each at the height where the
// drive's series draws that many gigabytes; the left labels are the ticks that are whole numbers.
TEST_F(StorageChartsViewTest, TheRightAxisLabelsStandWhereTheDrivesSeriesDrawsTheirValue)
{
    struct Case {
        const char *name;
        qint64 internal;
        qint64 nvme;
    };
    const Case cases[] = {
        { "DriveLarger", 250, 800 },
        { "Equal", 400, 400 },
        { "NoDrive", 250, 0 },
        { "NoInternal", 0, 800 },
        { "Odd", 37, 10 },
        { "AllZero", 0, 0 },
        { "Huge", 4'000'000'000'000LL, 3 },
    };
    StorageChartsView *view = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fixture.writeHistory({ StorageChartsFixture::snapshot(m_fixture.now.addSecs(-7200), c.internal, c.nvme),
            StorageChartsFixture::snapshot(m_fixture.now.addSecs(-3600), c.internal, c.nvme) });
        if (!view)
            view = &m_fixture.showView();
        m_fixture.load();
        const FreeSpaceChart *chart = view->freeSpaceChart();
        const double scale = view->model().nvmeScale();
        EXPECT_DOUBLE_EQ(scale, double(std::max<qint64>(c.internal, 1)) / double(std::max<qint64>(c.nvme, 1)));
        const QList<double> ticks = AxisTicks::values(chart->valueAxis()->min(), chart->valueAxis()->max());
        ASSERT_FALSE(ticks.isEmpty());
        QStringList left;
        for (const double tick : ticks) {
            if (const std::optional<long long> whole = AxisTicks::asInteger(tick))
                left.append(QString::number(*whole));
        }
        EXPECT_EQ(chart->leftLabels(), left);
        const QStringList right = chart->rightLabels();
        const QList<double> heights = chart->rightLabelValues();
        ASSERT_EQ(right.size(), heights.size());
        EXPECT_GE(right.size(), 2) << right.join(u", "_s).toStdString();
        EXPECT_EQ(QSet<QString>(right.begin(), right.end()).size(), right.size())
            << "no two labels read alike: " << right.join(u", "_s).toStdString();
        for (qsizetype i = 0; i < right.size(); ++i) {
            bool number = false;
            const double gigabytes = right.at(i).toDouble(&number);
            ASSERT_TRUE(number) << right.at(i).toStdString();
            EXPECT_NEAR(heights.at(i), gigabytes * scale, 1e-9 * std::max(1.0, std::abs(heights.at(i))))
                << right.at(i).toStdString();
            EXPECT_GE(heights.at(i), chart->valueAxis()->min());
            EXPECT_LE(heights.at(i), chart->valueAxis()->max());
        }
        // The drive's series lies on the internal axis: its top point is the internal maximum.
        EXPECT_DOUBLE_EQ(chart->nvmePoints()->at(0).y(), double(c.nvme) * scale);
        EXPECT_LT(chart->valueAxis()->min(), chart->valueAxis()->max());
    }
}

// Hovering one chart draws the cursor in both; the tooltip's drive row reads "—" for an
// unmeasured drive and the value, even 0, for a measured one.
TEST_F(StorageChartsViewTest, HoveringEitherChartShowsTheCursorInBothAndTheTooltipReadsTheDrive)
{
    const QDateTime first = m_fixture.now.addSecs(-4 * 3600);
    m_fixture.writeHistory({
        StorageChartsFixture::snapshot(first, 210, 0, 0, 1'000'000'000),
        StorageChartsFixture::snapshot(first.addSecs(3600), 220, 0, 1, 2'000'000'000),
        StorageChartsFixture::snapshot(first.addSecs(7200), 230, 500, 1000, 2'500'000'000),
    });
    StorageChartsView &view = m_fixture.showView();
    FreeSpaceChart *free = view.freeSpaceChart();
    SavedChart *saved = view.savedChart();
    view.model().selectRange(ChartTimeRange::Lifetime);
    struct Case {
        const char *name;
        StorageTimeChart *chart;
        QDateTime sample;
        QString internal;
        QString nvme;
        QString savedText;
    };
    const Case cases[] = {
        { "UnmeasuredDrive", free, first, u"210 GB"_s, u"—"_s, u"1.0 GB"_s },
        { "MeasuredEmptyDrive", saved, first.addSecs(3600), u"220 GB"_s, u"0 GB"_s, u"2.0 GB"_s },
        { "Measured", free, first.addSecs(7200), u"230 GB"_s, u"500 GB"_s, u"2.5 GB"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF at = c.chart->positionOf(c.sample, 0);
        const double f = at.x() / c.chart->interactionLayer()->width();
        QTest::mouseMove(c.chart->interactionLayer(), layerPoint(*c.chart, f));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view.model().cursorSnapshot() && view.model().cursorSnapshot()->ts == c.sample; },
            kStorageChartsViewWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return free->tooltipLines().size() == 5; }, kStorageChartsViewWaitMs));
        EXPECT_EQ(free->tooltipLines().mid(1), (QStringList { u"Internal"_s, c.internal, u"NVMe"_s, c.nvme }));
        EXPECT_EQ(saved->annotation(), c.savedText);
        // The rule in each chart stands at the sample's time.
        ASSERT_TRUE(free->cursorX());
        ASSERT_TRUE(saved->cursorX());
        EXPECT_NEAR(*free->cursorX(), free->positionOf(c.sample, 0).x(), 1);
        EXPECT_NEAR(*saved->cursorX(), saved->positionOf(c.sample, 0).x(), 1);
        // The tooltip sits in the top-trailing corner, 180 wide.
        EXPECT_DOUBLE_EQ(free->tooltipRect().width(), FreeSpaceChart::kTooltipWidth);
        EXPECT_NEAR(free->tooltipRect().right(), free->width() - 8, 1);
    }
    m_fixture.screenshot(u"storage-charts-hover"_s);
    // Leaving takes the cursor away from both.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(free->interactionLayer(), &leave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !free->cursorX() && !saved->cursorX(); }, kStorageChartsViewWaitMs));
    EXPECT_FALSE(view.model().hoverDate());
}

// A drag on the saved chart zooms both charts and shows the notice; a click or a drag over
// at most 2 % does nothing; "Reset zoom" restores the range at once.
TEST_F(StorageChartsViewTest, ADragOnTheSavedChartZoomsBothAndResetZoomRestoresTheRange)
{
    m_fixture.writeHistory(month());
    StorageChartsView &view = m_fixture.showView();
    SavedChart *saved = view.savedChart();
    FreeSpaceChart *free = view.freeSpaceChart();
    ChartInteractionLayer *layer = saved->interactionLayer();
    const QDateTime rangeMin = free->dateAxis()->min();

    struct Drag {
        const char *name;
        double from;
        double to;
    };
    for (const Drag &d : { Drag { "Click", 0.5, 0.5 }, Drag { "TwoPercent", 0.5, 0.515 } }) {
        SCOPED_TRACE(d.name);
        QTest::mousePress(layer, Qt::LeftButton, {}, layerPoint(*saved, d.from));
        QTest::mouseMove(layer, layerPoint(*saved, d.to));
        QTest::mouseRelease(layer, Qt::LeftButton, {}, layerPoint(*saved, d.to));
        EXPECT_FALSE(view.model().isZoomed());
        EXPECT_FALSE(saved->band());
        EXPECT_FALSE(view.showsZoomNotice());
    }

    const QDateTime from = *saved->dateAt(0.6);
    const QDateTime to = *saved->dateAt(0.3);
    QTest::mousePress(layer, Qt::LeftButton, {}, layerPoint(*saved, 0.6));
    QTest::mouseMove(layer, layerPoint(*saved, 0.45));
    ASSERT_TRUE(saved->band());
    EXPECT_TRUE(free->band());
    QTest::mouseMove(layer, layerPoint(*saved, 0.3));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, layerPoint(*saved, 0.3));
    ASSERT_TRUE(view.model().isZoomed());
    EXPECT_FALSE(saved->band());
    // Right to left zooms to the same window, from the earlier to the later time.
    EXPECT_NEAR(double(view.model().zoomStart()->secsTo(to)), 0, 3600);
    EXPECT_NEAR(double(view.model().zoomEnd()->secsTo(from)), 0, 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().isAnimating(); }, kStorageChartsViewWaitMs));
    for (const StorageTimeChart *chart : { static_cast<StorageTimeChart *>(free), static_cast<StorageTimeChart *>(saved) }) {
        EXPECT_EQ(chart->dateAxis()->min().toUTC(), *view.model().zoomStart());
        EXPECT_EQ(chart->dateAxis()->max().toUTC(), *view.model().zoomEnd());
    }
    EXPECT_LT(free->internalPoints()->count(), 720);
    EXPECT_TRUE(view.showsZoomNotice());
    EXPECT_TRUE(view.cardCaption(u"Free space over time"_s).endsWith(u" · drag-zoomed (double-click to reset)"_s));
    m_fixture.screenshot(u"storage-charts-zoom"_s);

    view.resetZoomButton()->click();
    EXPECT_FALSE(view.model().isZoomed());
    EXPECT_FALSE(view.model().isAnimating());
    EXPECT_FALSE(view.showsZoomNotice());
    EXPECT_EQ(free->dateAxis()->min(), rangeMin);
    EXPECT_EQ(free->internalPoints()->count(), 720);
}

// Wheel input on either chart: Ctrl with the wheel pinches, a sideways swipe pans, and a double
// click animates back to the range; both charts follow each step.
TEST_F(StorageChartsViewTest, PinchSwipeAndDoubleClickOnEitherChartMoveBoth)
{
    m_fixture.writeHistory(month());
    StorageChartsView &view = m_fixture.showView();
    FreeSpaceChart *free = view.freeSpaceChart();
    SavedChart *saved = view.savedChart();
    const qint64 range = free->dateAxis()->min().secsTo(free->dateAxis()->max());
    const auto wheel = [](StorageTimeChart *chart, QPoint angle, Qt::KeyboardModifiers modifiers) {
        ChartInteractionLayer *layer = chart->interactionLayer();
        const QPointF at = layerPoint(*chart, 0.5);
        QWheelEvent event(at, layer->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(layer, &event);
    };
    // Five notches of pinching in on the saved chart, each a tenth of magnification.
    for (int i = 0; i < 5; ++i)
        wheel(saved, QPoint(0, 120), Qt::ControlModifier);
    ASSERT_TRUE(view.model().isZoomed());
    const qint64 pinched = free->dateAxis()->min().secsTo(free->dateAxis()->max());
    EXPECT_NEAR(double(pinched), double(range) / std::pow(1.1, 5), 60);
    EXPECT_EQ(saved->dateAxis()->min(), free->dateAxis()->min());
    EXPECT_TRUE(view.showsZoomNotice());

    // A swipe to the right on the free-space chart shows earlier samples, as wide as before.
    const QDateTime before = free->dateAxis()->min();
    wheel(free, QPoint(120, 0), {});
    EXPECT_LT(free->dateAxis()->min(), before);
    EXPECT_NEAR(double(free->dateAxis()->min().secsTo(free->dateAxis()->max())), double(pinched), 2);
    EXPECT_EQ(saved->dateAxis()->max(), free->dateAxis()->max());

    // A double click clears the zoom at once and animates both charts back to the range.
    QTest::mouseDClick(saved->interactionLayer(), Qt::LeftButton, {}, layerPoint(*saved, 0.5));
    EXPECT_FALSE(view.model().isZoomed());
    EXPECT_FALSE(view.showsZoomNotice());
    EXPECT_TRUE(view.model().isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().isAnimating(); }, kStorageChartsViewWaitMs));
    EXPECT_EQ(free->dateAxis()->min().secsTo(free->dateAxis()->max()), range);
    EXPECT_EQ(saved->dateAxis()->min(), free->dateAxis()->min());
}

TEST_F(StorageChartsViewTest, TheRangeMenuHasFiveSectionsAChecksOnTheSelectedRangeAndPickingNarrowsBothCharts)
{
    m_fixture.writeHistory(month());
    StorageChartsView &view = m_fixture.showView();
    QMenu *menu = view.rangeMenu();
    QStringList items;
    QStringList checked;
    for (const QAction *action : menu->actions()) {
        items.append(action->isSeparator() ? u"-"_s : action->text());
        if (action->isChecked())
            checked.append(action->text());
    }
    EXPECT_EQ(items,
        (QStringList { u"1d"_s, u"2d"_s, u"3d"_s, u"5d"_s, u"-"_s, u"1w"_s, u"2w"_s, u"3w"_s, u"-"_s, u"1mo"_s, u"2mo"_s,
            u"3mo"_s, u"6mo"_s, u"9mo"_s, u"1y"_s, u"-"_s, u"WTD"_s, u"MTD"_s, u"YTD"_s, u"-"_s, u"Lifetime"_s }));
    EXPECT_EQ(checked, QStringList { u"1mo"_s });

    for (QAction *action : menu->actions()) {
        if (action->text() == u"1w"_s)
            action->trigger();
    }
    EXPECT_EQ(view.rangePickerLabel(), u"1w"_s);
    // Seven days of hourly samples up to half an hour ago: 7 × 24 of them, the oldest on the
    // range's first instant excluded or included by the second.
    const qsizetype week = view.freeSpaceChart()->internalPoints()->count();
    EXPECT_GE(week, 7 * 24);
    EXPECT_LE(week, 7 * 24 + 1);
    EXPECT_EQ(view.savedChart()->line()->count() > 0, true);
    EXPECT_EQ(view.savedChart()->dateAxis()->min(), view.freeSpaceChart()->dateAxis()->min());
    for (const QAction *action : menu->actions()) {
        if (action->isChecked()) {
            EXPECT_EQ(action->text(), u"1w"_s);
        }
    }
}

// Equal times, zero values and samples years ahead still draw on a widened axis.
TEST_F(StorageChartsViewTest, DegenerateHistoriesStillDraw)
{
    struct Case {
        const char *name;
        QList<HistorySnapshot> samples;
        // The drive's points: one per hour the drive was there (a total of at least 1 GB).
        qsizetype nvmePoints;
    };
    const QDateTime t = m_fixture.now.addSecs(-3600);
    const auto absent = [](const QDateTime &at) { return StorageChartsFixture::snapshot(at, 200, 0, 0); };
    const Case cases[] = {
        { "EqualTimes", { StorageChartsFixture::snapshot(t), StorageChartsFixture::snapshot(t) }, 2 },
        { "AllZero", { StorageChartsFixture::snapshot(t, 0, 0, 0), StorageChartsFixture::snapshot(t.addSecs(60), 0, 0, 0) }, 0 },
        { "FarFuture", { StorageChartsFixture::snapshot(t), StorageChartsFixture::snapshot(t.addYears(30), 9'000'000, 1, 2, 9'000'000'000'000'000) }, 2 },
        { "DriveAbsentForTwoHours",
            { StorageChartsFixture::snapshot(t.addSecs(-4 * 3600)), absent(t.addSecs(-3 * 3600)), absent(t.addSecs(-2 * 3600)),
                StorageChartsFixture::snapshot(t.addSecs(-3600)), StorageChartsFixture::snapshot(t) },
            3 },
        { "DriveNeverPresent", { absent(t.addSecs(-3600)), absent(t) }, 0 },
    };
    StorageChartsView *view = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fixture.writeHistory(c.samples);
        if (!view)
            view = &m_fixture.showView();
        m_fixture.load();
        view->model().selectRange(ChartTimeRange::Lifetime);
        EXPECT_EQ(view->cardTitles().size(), 5);
        for (const StorageTimeChart *chart :
            { static_cast<StorageTimeChart *>(view->freeSpaceChart()), static_cast<StorageTimeChart *>(view->savedChart()) }) {
            EXPECT_LT(chart->dateAxis()->min(), chart->dateAxis()->max());
            EXPECT_LT(chart->valueAxis()->min(), chart->valueAxis()->max());
            EXPECT_FALSE(chart->leftLabels().isEmpty());
            EXPECT_TRUE(std::isfinite(chart->valueAxis()->max()));
        }
        const FreeSpaceChart *free = view->freeSpaceChart();
        EXPECT_EQ(free->internalPoints()->count(), c.samples.size());
        EXPECT_EQ(free->nvmePoints()->count(), c.nvmePoints);
        // No point of the drive's series, line included, lies at zero free space for an hour
        // it was away; its legend entry and the right axis stay.
        for (const QPointF &point : free->nvmePoints()->points())
            EXPECT_GT(point.y(), 0.0) << QDateTime::fromMSecsSinceEpoch(qint64(point.x())).toString().toStdString();
        if (c.nvmePoints > 0) {
            for (const QPointF &point : free->nvmeSeries()->points())
                EXPECT_GT(point.y(), 0.0);
        }
        EXPECT_EQ(free->nvmeSeries()->name(), u"NVMe"_s);
        EXPECT_FALSE(free->rightLabels().isEmpty());
    }
}

// With no snapshot at all the free-space chart spans the last calendar day up to now, in the
// user's time zone: 23 hours on the day the clocks go forward.
TEST_F(StorageChartsViewTest, AFreeSpaceChartWithoutSnapshotsSpansTheLastCalendarDay)
{
    ScopedEnvironment zone;
    zone.set("TZ", u"Europe/Berlin"_s);
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char *name;
        QDateTime now;
        qint64 hours;
    };
    const Case cases[] = {
        { "AnOrdinaryDay", QDateTime(QDate(2026, 6, 10), QTime(9, 30), berlin), 24 },
        { "ClocksForward", QDateTime(QDate(2026, 3, 29), QTime(12, 0), berlin), 23 },
        { "ClocksBack", QDateTime(QDate(2026, 10, 25), QTime(12, 0), berlin), 25 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fixture.now = c.now;
        m_fixture.writeHistory({});
        m_fixture.load();
        const std::unique_ptr<StorageChartsModel> model = m_fixture.makeModel();
        ASSERT_FALSE(model->shownDomain());
        FreeSpaceChart chart(*model);
        chart.resize(600, FreeSpaceChart::kHeight);
        EXPECT_EQ(chart.dateAxis()->max().toMSecsSinceEpoch(), c.now.toMSecsSinceEpoch());
        EXPECT_EQ(chart.dateAxis()->min().toMSecsSinceEpoch(), c.now.addDays(-1).toMSecsSinceEpoch());
        EXPECT_EQ(chart.dateAxis()->min().secsTo(chart.dateAxis()->max()), c.hours * 3600);
        EXPECT_EQ(chart.internalPoints()->count(), 0);
        EXPECT_EQ(chart.nvmePoints()->count(), 0);
    }
}

// The MB axis of a transfer card, and a feature with a 0-byte day drawing no segment there.
TEST_F(StorageChartsViewTest, TransferCardsInMegabytesReadKilobytesBelowOne)
{
    m_fixture.writeHistory(month());
    const QDateTime day = m_fixture.now.addSecs(-7200);
    m_fixture.writeEvents({
        StorageChartsFixture::event(day, S::Tier, D::In, 12'000'000),
        StorageChartsFixture::event(day.addDays(-1), S::FreeUpSpace, D::In, 0),
        StorageChartsFixture::event(day.addDays(-1), S::Tier, D::In, 3'000'000),
    });
    // Damaged lines among them are passed over.
    QFile events(m_fixture.home.file(u".velmora/state/transfer-events.ndjson"_s));
    ASSERT_TRUE(events.open(QIODevice::Append));
    events.write("{\"ts\":\"2026-13-45T99:00:00Z\",\"service\":\"tier\",\"direction\":\"in\",\"bytes\":5}\n"
                 "{\"ts\":\"2026-03-01T10:00:00Z\",\"service\":\"sideways\",\"direction\":\"in\",\"bytes\":5}\n"
                 "\xff\xfe garbage\n{\"bytes\":\n");
    events.close();
    StorageChartsView &view = m_fixture.showView();
    TransferChart *in = view.transferChart(D::In);
    ASSERT_FALSE(in->showsEmptyBlock());
    EXPECT_EQ(in->axisLabels(), (QStringList { u"0 KB"_s, u"5.00 MB"_s, u"10.0 MB"_s, u"15.0 MB"_s }));
    EXPECT_EQ(in->legendLabels(), (QStringList { u"Tier"_s, u"Free Up Space"_s }));
    double freeUp = 0;
    for (const QBarSet *set : in->bars()->barSets()) {
        if (set->label() == u"Free Up Space"_s) {
            for (int i = 0; i < set->count(); ++i)
                freeUp += set->at(i);
        }
    }
    EXPECT_EQ(freeUp, 0);
    EXPECT_TRUE(view.transferChart(D::Out)->showsEmptyBlock());
    EXPECT_EQ(view.transferChart(D::Out)->emptyText(), u"Nothing has been moved off the boot disk in the last 30 days."_s);
}

TEST_F(StorageChartsViewTest, UsedVersusFreeBarsAtTheirEdges)
{
    HistorySnapshot older = StorageChartsFixture::snapshot(m_fixture.now.addSecs(-7200));
    HistorySnapshot latest = StorageChartsFixture::snapshot(m_fixture.now.addSecs(-3600), 150, 0, 0);
    latest.internalTotalGB = 100;
    m_fixture.writeHistory({ older, latest });
    StorageChartsView &view = m_fixture.showView();
    EXPECT_EQ(view.usedVsFree()->texts(),
        (QStringList { u"0 GB used · 150 GB free · 150 GB total"_s, u"0 GB used · 0 GB free · 1 GB total"_s }));
    for (const FractionBar *bar : view.usedVsFree()->bars())
        EXPECT_EQ(bar->fillWidth(), 0);
    // No folder sizes: no folders card.
    EXPECT_FALSE(view.cardTitles().contains(u"Top monitored directories"_s));
}

} // namespace
