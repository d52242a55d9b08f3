// The storage charts window as a user meets it: a month of hourly history and a few transfers
// on file, the window opened from the Dock menu's "Storage Charts…", a range picked from its
// menu, the day the drive was unplugged hovered, a drag across the cumulative chart, a hover,
// and "Reset zoom", all with the real pointer on the private display.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScatterSeries>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppShell/AppShellHarness.h"
#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/FreeSpaceChart.h"
#include "Charts/Views/SavedChart.h"
#include "Charts/Views/StorageChartsView.h"
#include "Charts/Views/TransferChart.h"
#include "Foundation/TransferEvent.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for each wait on the charts window. The waits end as soon as their condition holds,
// so only a failing one takes the whole 20 seconds.
constexpr int kChartsWindowWaitMs = 20000;
const QString kWindowTitle = u"Velmora — Charts"_s;

// Hidden windows are passed over, so null means either closed or never made. The tests rely on
// this to see that a close took effect and that a reopened window is visible again.
QWidget *shownWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// Matches the whole text, including the single "…" character, and looks only at this menu's own
// items. An entry in a submenu has to be looked up in that submenu.
QAction *itemNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Turns a fraction of the chart's width into a pixel at mid-height of its interaction layer.
// Scaling by width - 1 keeps f = 1 on the last pixel instead of one past it: on a layer 701 pixels
// wide, 0.35 gives x = 245 and 1 gives x = 700.
QPoint layerPoint(const StorageTimeChart &chart, double f)
{
    const ChartInteractionLayer *layer = chart.interactionLayer();
    return QPoint(int(std::round(f * (layer->width() - 1))), layer->height() / 2);
}

// Length of the visible date axis in seconds, the measure used to tell a full week from a zoomed
// part of it.
qint64 shownSeconds(const StorageTimeChart &chart)
{
    return chart.dateAxis()->min().secsTo(chart.dateAxis()->max());
}

// The window's place on the root window's image, as the X server shows it.
QImage onScreen(QWidget *window)
{
    // The place is asked for at each call, so a window that comes back elsewhere on the screen is
    // still cut out correctly.
    const QRect place = XServerFacts::windowState(quint32(window->winId())).geometry;
    return RootWindowPixels::capture().copy(place);
}

// The share of pixels of two same-sized images that differ by more than a little.
double differingShare(const QImage &a, const QImage &b)
{
    // A missing image or a different size counts as entirely different. This also keeps a null
    // image from reaching the division below with zero pixels.
    if (a.isNull() || a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // The three channel differences are added up: 8 + 8 + 8 = 24 still passes as equal, 9
            // + 8 + 8 = 25 counts as differing.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 24)
                ++differing;
        }
    }
    // The width is widened before multiplying, so the pixel count is computed in 64 bits.
    return double(differing) / double(qint64(a.width()) * a.height());
}

// Every test gets a fresh fixture, and with it its own home and harness. Seeding is left to the
// tests because one of them needs a home without any history.
class ChartsWindowEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once and the test body does not run, so nothing here touches a
        // window on another platform.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        pointServicesAtClosedPort(m_env);
    }

    // Thirty days of hourly lines as the history writer writes them, ending half an hour ago.
    void seedHistory()
    {
        const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-1800);
        QByteArray file;
        // 720 snapshots. Index 719 is the newest and index 0 lies 719 hours before it.
        const int count = 30 * 24;
        for (int i = 0; i < count; ++i) {
            HistorySnapshot s;
            // Going through whole seconds drops the milliseconds of the current time.
            s.ts = QDateTime::fromSecsSinceEpoch(newest.addSecs(-3600LL * (count - 1 - i)).toSecsSinceEpoch(), Qt::UTC);
            s.internalTotalGB = 494;
            // Grows by 1 GB every 30 hours, with 2 GB more in the first 8 of every 24 samples, so
            // the line has both a trend and a daily step. Index 0 gives 122, index 719 gives 120 +
            // 23 + 0 = 143.
            s.internalFreeGB = 120 + (i / 30) + (i % 24 < 8 ? 2 : 0);
            s.nvmeTotalGB = 1000;
            s.nvmeFreeGB = 900 - i / 5;
            // Four days ago the drive was unplugged for a day: the writer records 0 of 0.
            if (i >= count - 4 * 24 && i < count - 3 * 24) {
                // Covers indexes 624 to 647, which is 24 samples that all fall within the last
                // week. The one in the middle, index 636, is kept as the time to hover later.
                s.nvmeTotalGB = 0;
                s.nvmeFreeGB = 0;
                if (i == count - 4 * 24 + 12)
                    m_unpluggedNoon = s.ts;
            }
            // Rises by 250 MB per hour and never falls, as a running total should; the last value
            // is 179.75 GB.
            s.cumulativeSavedBytes = 250'000'000LL * i;
            if (i == count - 1)
                s.dirsMB = { { u"~/Library/Caches"_s, 6144 }, { u"~/Downloads"_s, 2300 }, { u"~/Movies"_s, 900 } };
            file += QByteArray::fromStdString(*s.toLine()) + '\n';
        }
        write(HistoryStore::filePath(), file);
    }

    // Transfers out over the last weeks, in the store's own file.
    void seedTransfers()
    {
        // Whole seconds again. Each event is then put one hour further back than its number of
        // days, so none lies in the future.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        QByteArray file;
        const auto add = [&](int daysAgo, TransferService service, TransferDirection direction, qint64 bytes) {
            TransferEvent e { now.addDays(-daysAgo).addSecs(-3600), service, direction, bytes };
            file += QByteArray::fromStdString(e.toJson().dump()) + '\n';
        };
        // Two services share the same day here, and the Unknown service below is the one the
        // legend is expected to call "Other". The single incoming event gives the IN chart a
        // legend of its own.
        add(1, TransferService::StorageInspector, TransferDirection::Out, 3'200'000'000);
        add(1, TransferService::AutoSync, TransferDirection::Out, 800'000'000);
        add(6, TransferService::AppsRelocator, TransferDirection::Out, 5'500'000'000);
        add(12, TransferService::Unknown, TransferDirection::Out, 1'000'000'000);
        add(3, TransferService::Tier, TransferDirection::In, 450'000'000);
        write(m_home.file(u".velmora/state/transfer-events.ndjson"_s), file);
    }

    // Replaces the file's whole content and creates missing folders first. The ASSERT macros need
    // a function returning void, and a failed one leaves only this helper, not the calling test.
    // The file is flushed and closed when `out` goes out of scope.
    void write(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // "Storage Charts…" from the Dock menu's "More…"; the window's view once it is on screen.
    StorageChartsView *openFromDockMenu()
    {
        // The caller owns the returned menu, so it has to live until the entry has been triggered;
        // the pointer frees it on every return path.
        std::unique_ptr<QMenu> dock(m_harness.delegate().applicationDockMenu());
        QAction *more = itemNamed(dock.get(), u"More…"_s);
        // EXPECT with a hand-written return is used because ASSERT cannot be used in a function
        // that returns a value. Callers must check for null.
        EXPECT_NE(more, nullptr);
        if (!more || !more->menu())
            return nullptr;
        QAction *charts = itemNamed(more->menu(), u"Storage Charts…"_s);
        EXPECT_NE(charts, nullptr);
        if (!charts)
            return nullptr;
        charts->trigger();
        EXPECT_TRUE(QTest::qWaitFor([] { return shownWindow(kWindowTitle) != nullptr; }, kChartsWindowWaitMs));
        // The wait yields only true or false, so the window is looked up again.
        QWidget *window = shownWindow(kWindowTitle);
        if (!window)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // Checked on every opening, so a test that resizes the window cannot use this helper to
        // reopen it.
        EXPECT_EQ(window->size(), QSize(820, 640));
        return window->findChild<StorageChartsView *>();
    }

    void screenshot(const QString &name)
    {
        // A fixed pause that lets drawing and short animations run on before the picture is taken.
        // The window must be visible, since the lookup result is dereferenced directly.
        QTest::qWait(400);
        WidgetChecks::saveScreenshot(*shownWindow(kWindowTitle), u"charts-e2e-"_s + name);
    }

    // Members are destroyed in reverse order: the harness goes first, then the environment is
    // restored, and the temporary home goes last, after its users.
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
    // Invalid until seedHistory() has run.
    QDateTime m_unpluggedNoon;
};

TEST_F(ChartsWindowEndToEndTest, WithoutHistoryTheWindowSaysWhenChartsWillUnlock)
{
    StorageChartsView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    // The caption shows when loading has finished, so the empty state is not checked too early.
    // The leading separator keeps "10 snapshots" from matching.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->headerCaption().endsWith(u" · 0 snapshots"_s); }, kChartsWindowWaitMs));
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_TRUE(view->cardTitles().isEmpty());
    screenshot(u"empty"_s);
}

TEST_F(ChartsWindowEndToEndTest, AUserPicksAWeekZoomsByDraggingHoversAndResetsTheZoom)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    seedHistory();
    seedTransfers();
    StorageChartsView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    const QStringList six {
        u"Free space over time"_s,
        u"Cumulative space saved"_s,
        u"Used vs free — latest snapshot"_s,
        u"Top monitored directories"_s,
        u"Data transferred OUT — daily by service"_s,
        u"Data transferred IN — daily by service"_s,
    };
    // Compares titles and order together, and prints the titles found if the wait runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cardTitles() == six; }, kChartsWindowWaitMs))
        << view->cardTitles().join(u", "_s).toStdString();
    // The cards can already be there while the transfer chart still shows its empty block, so the
    // events get a wait of their own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->transferChart(TransferDirection::Out)->showsEmptyBlock(); }, kChartsWindowWaitMs))
        << "the transfer-event file was not read";
    EXPECT_EQ(view->transferChart(TransferDirection::Out)->legendLabels(),
        (QStringList { u"Storage Inspector"_s, u"Apps Relocator"_s, u"Auto-sync"_s, u"Other"_s }));
    EXPECT_EQ(view->transferChart(TransferDirection::In)->legendLabels(), QStringList { u"Tier"_s });
    FreeSpaceChart *free = view->freeSpaceChart();
    SavedChart *saved = view->savedChart();
    // 30 × 24 samples, one point each. The internal disk has a value on the unplugged day too.
    EXPECT_EQ(free->internalPoints()->count(), 720);
    screenshot(u"cards"_s);

    // "1w" from the range menu, with the pointer. The menu runs its own event loop while it
    // is open, so the second click comes from a timer inside that loop.
    QToolButton *picker = view->rangePicker();
    QMenu *menu = view->rangeMenu();
    QAction *week = itemNamed(menu, u"1w"_s);
    ASSERT_NE(week, nullptr);
    bool picked = false;
    QTimer pick;
    pick.setInterval(50);
    // Ticks do nothing until the menu is visible. The timer stops before the pointer moves, so a
    // later tick cannot click a second time.
    QObject::connect(&pick, &QTimer::timeout, [&] {
        if (!menu->isVisible())
            return;
        pick.stop();
        picked = RealPointer::moveTo(*menu, menu->actionGeometry(week).center()) && RealPointer::click();
    });
    // Has to run before the click that opens the menu, because the code after that click may not
    // continue until the menu closes.
    pick.start();
    ASSERT_TRUE(RealPointer::moveTo(*picker, picker->rect().center()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rangePickerLabel() == u"1w"_s; }, kChartsWindowWaitMs));
    // Shows that the label changed through the pointer's click on the item.
    EXPECT_TRUE(picked);
    EXPECT_FALSE(menu->isVisible());
    for (const StorageTimeChart *chart : { static_cast<StorageTimeChart *>(free), static_cast<StorageTimeChart *>(saved) })
        EXPECT_NEAR(double(shownSeconds(*chart)), 7 * 86400.0, 2 * 3600.0);
    // Hourly points over seven days, counting both ends: at most 169.
    EXPECT_LE(free->internalPoints()->count(), 7 * 24 + 1);
    // Kept as the yardstick for the zoom, which must be shorter, and for the reset, which must
    // return to it.
    const qint64 weekSeconds = shownSeconds(*free);

    // The unplugged day: no drive point there, and the green line passes over it instead of
    // falling to zero free space.
    EXPECT_EQ(free->nvmePoints()->count(), free->internalPoints()->count() - 24);
    double lowest = std::numeric_limits<double>::infinity();
    for (const QPointF &point : free->nvmeSeries()->points())
        lowest = std::min(lowest, point.y());
    EXPECT_GT(lowest, 0.0);
    // Hovering that day reads "—" for the drive.
    ASSERT_TRUE(m_unpluggedNoon.isValid());
    // Dividing by the layer's width gives the fraction layerPoint() expects. That helper scales by
    // width - 1, so the pointer lands within a pixel of the sample. Only x is used, so the value
    // passed with the date does not matter.
    const double unplugged = free->positionOf(m_unpluggedNoon, 0).x() / free->interactionLayer()->width();
    ASSERT_TRUE(RealPointer::moveTo(*free->interactionLayer(), layerPoint(*free, unplugged)));
    // The size is tested first so that reading the fifth line cannot run past the end of the list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return free->tooltipLines().size() == 5 && free->tooltipLines().at(4) == u"—"_s; }, kChartsWindowWaitMs))
        << free->tooltipLines().join(u" | "_s).toStdString();
    screenshot(u"unplugged-day"_s);

    // A drag across the middle of the cumulative chart zooms both charts.
    ASSERT_TRUE(RealPointer::moveTo(*saved->interactionLayer(), layerPoint(*saved, 0.35)));
    ASSERT_TRUE(RealPointer::press());
    // The stop halfway, with the button still held, lets the test see the selection band while the
    // drag is under way.
    ASSERT_TRUE(RealPointer::moveTo(*saved->interactionLayer(), layerPoint(*saved, 0.5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->band().has_value(); }, kChartsWindowWaitMs));
    ASSERT_TRUE(RealPointer::moveTo(*saved->interactionLayer(), layerPoint(*saved, 0.65)));
    ASSERT_TRUE(RealPointer::release());
    // Waiting for the animation as well keeps the axis checks below from reading a range in
    // between.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->model().isZoomed() && !view->model().isAnimating(); }, kChartsWindowWaitMs));
    EXPECT_FALSE(saved->band());
    EXPECT_TRUE(view->showsZoomNotice());
    EXPECT_TRUE(view->cardCaption(u"Free space over time"_s).endsWith(u" · drag-zoomed (double-click to reset)"_s));
    // The drag covers 0.65 - 0.35 = 0.3 of the width, about 50 of 168 hours, well under half.
    EXPECT_LT(shownSeconds(*free), weekSeconds / 2);
    EXPECT_EQ(free->dateAxis()->min(), saved->dateAxis()->min());
    EXPECT_EQ(free->dateAxis()->max(), saved->dateAxis()->max());
    screenshot(u"zoom"_s);

    // Hovering the free-space chart moves the cursor of both.
    ASSERT_TRUE(RealPointer::moveTo(*free->interactionLayer(), layerPoint(*free, 0.5)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return free->tooltipLines().size() == 5 && saved->cursorX(); }, kChartsWindowWaitMs));
    EXPECT_TRUE(free->cursorX());
    EXPECT_FALSE(saved->annotation().isEmpty());
    EXPECT_TRUE(free->tooltipLines().at(2).endsWith(u" GB"_s));
    screenshot(u"hover"_s);

    // "Reset zoom" brings the week back at once.
    QPushButton *reset = view->resetZoomButton();
    ASSERT_TRUE(RealPointer::moveTo(*reset, reset->rect().center()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->model().isZoomed(); }, kChartsWindowWaitMs));
    EXPECT_FALSE(view->showsZoomNotice());
    // One minute of tolerance, so an axis still on its way back from the zoom would fail.
    EXPECT_NEAR(double(shownSeconds(*free)), double(weekSeconds), 60);
    EXPECT_EQ(view->rangePickerLabel(), u"1w"_s);

    // Closed and opened again: the same window keeps its range, and coming back on screen
    // reads the hour the writer added meanwhile.
    HistorySnapshot next;
    next.ts = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    next.internalTotalGB = 494;
    next.internalFreeGB = 150;
    next.nvmeTotalGB = 1000;
    next.nvmeFreeGB = 750;
    QFile history(HistoryStore::filePath());
    ASSERT_TRUE(history.open(QIODevice::Append));
    history.write(QByteArray::fromStdString(*next.toLine()) + '\n');
    // Closing flushes the new line to disk before the reopened window reads the file. Appending
    // keeps the 720 earlier lines, hence 721 below.
    history.close();
    shownWindow(kWindowTitle)->close();
    ASSERT_EQ(shownWindow(kWindowTitle), nullptr);
    // Reopened right away, the window still has the same view object, which the pointer comparison
    // checks.
    EXPECT_EQ(openFromDockMenu(), view);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->headerCaption().endsWith(u" · 721 snapshots"_s); }, kChartsWindowWaitMs))
        << view->headerCaption().toStdString();
    EXPECT_EQ(view->rangePickerLabel(), u"1w"_s);
}

// Closed and left hidden, the window gives back its view (the widgets and chart scenes with it)
// and makes it anew when opened again, with the range, the zoom and the scroll position the user
// left: the same picture on the X server as before the close.
TEST_F(ChartsWindowEndToEndTest, AReleasedWindowComesBackWithTheRangeZoomAndScrollLeft)
{
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const RunningWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "openbox did not manage the display";
    seedHistory();
    seedTransfers();
    // Becomes null by itself when the view is destroyed, which is how the release is noticed
    // further down.
    QPointer<StorageChartsView> view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->cardTitles().size() == 6; }, kChartsWindowWaitMs))
        << view->cardTitles().join(u", "_s).toStdString();

    view->model().selectRange(ChartTimeRange::W2);
    const std::optional<StorageChartsModel::DateSpan> fortnight = view->model().xDomain();
    ASSERT_TRUE(fortnight);
    const qint64 span = fortnight->lower.secsTo(fortnight->upper);
    // The drag is given to the model directly as fractions, with a function that turns them into
    // dates. Over 14 days, 0.3 and 0.6 lie about 4.2 and 8.4 days after the start.
    view->model().handleDragEnded(0.3, 0.6, [&](double f) {
        return std::optional(fortnight->lower.addSecs(qint64(f * double(span))));
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->model().isZoomed() && !view->model().isAnimating(); }, kChartsWindowWaitMs));
    const std::optional<StorageChartsModel::DateSpan> zoomed = view->model().xDomain();
    ASSERT_TRUE(zoomed);
    QScrollBar *bar = view->findChild<QScrollArea *>(u"ChartsScroll"_s)->verticalScrollBar();
    // Half of more than 200 is at least 100, so the saved position cannot be confused with a new
    // view resting at the top.
    ASSERT_GT(bar->maximum(), 200) << "nothing to scroll";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    QWidget *window = shownWindow(kWindowTitle);
    ASSERT_NE(window, nullptr);
    QImage before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = onScreen(window);
            // Settled means two captures in a row without a differing pixel. The first pass has
            // nothing to compare with and never counts. After the wait, `before` holds the picture
            // the reopened window is measured against.
            const bool settled = !before.isNull() && differingShare(before, now) == 0;
            before = now;
            return settled && RootWindowPixels::shownPainted(quint32(window->winId()));
        },
        kChartsWindowWaitMs))
        << "the window never showed painted and still";

    window->close();
    // Both the view and the native window must be gone, while the outer widget stays alive: it is
    // used here and compared with the reopened window below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull() && !window->windowHandle(); }, kChartsWindowWaitMs))
        << "the hidden window still holds its view";

    StorageChartsView *again = openFromDockMenu();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shownWindow(kWindowTitle), window) << "the opener made a new window";
    EXPECT_EQ(again->rangePickerLabel(), u"2w"_s);
    EXPECT_TRUE(again->model().isZoomed());
    EXPECT_EQ(again->model().xDomain(), zoomed);
    EXPECT_TRUE(again->showsZoomNotice());
    EXPECT_EQ(again->freeSpaceChart()->dateAxis()->min(), zoomed->lower);
    EXPECT_EQ(again->freeSpaceChart()->dateAxis()->max(), zoomed->upper);
    // Looked up anew, because the earlier scroll bar went away with the released view.
    QScrollBar *againBar = again->findChild<QScrollArea *>(u"ChartsScroll"_s)->verticalScrollBar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return againBar->value() == scrolled; }, kChartsWindowWaitMs))
        << "scrolled to " << againBar->value() << ", not " << scrolled;
    double share = 1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Under 2 % may differ, about 10,500 of the 820 × 640 pixels. The window id is read on
            // each pass because the native window was created again.
            share = differingShare(before, onScreen(window));
            return share < 0.02 && RootWindowPixels::shownPainted(quint32(window->winId()));
        },
        kChartsWindowWaitMs))
        << "the window came back looking different: " << share * 100 << " % of its pixels";
}

} // namespace
