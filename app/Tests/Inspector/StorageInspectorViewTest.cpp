// The inspector window's content under the house's Xvfb: showing, notices, header, card,
// divider and alerts, with a real bash running a script in the test's home.
#include "Inspector/Views/StorageInspectorView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>

#include "Inspector/InspectorNeighbours.h"
#include "Inspector/ScanRowsModel.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/DraggableDivider.h"
#include "Inspector/Views/InspectorHeaderView.h"
#include "Inspector/Views/LocalSnapshotsCardView.h"
#include "Inspector/RelocatedItemRules.h"
#include "Inspector/Views/RelocatedPanelView.h"
#include "Inspector/Views/ScanResultsView.h"
#include "InspectorTestSupport.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Foundation/SnapshotManager.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Service/StatusModel.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace InspectorTestSupport;

namespace
{

// Each run adds a line to "launches", prints one row, then polls for the file "gate" up to 200
// times at 0.05 seconds, about 10 seconds. A test can so hold a scan at exactly one row and
// release it by creating the file. If the file never appears, the script still goes on to its end.
// The total matches the rows: 1500 + 2,500,000 = 2,501,500.
const QString kGatedScript = uR"(echo run >> "$HOME/launches"
printf '{"phase":"started"}\n{"path":"/x/one","label":"One","size_bytes":1500,"actionable":true}\n'
for i in $(seq 200); do [ -e "$HOME/gate" ] && break; sleep 0.05; done
printf '{"path":"/x/two","label":"Two","size_bytes":2500000,"actionable":false}\n{"phase":"done","probed":2,"total_bytes":2501500}\n')"_s;

// Gives each test its own home, status model and counters. A test writes its script first, then
// makes and shows the view, and reads the number of scans from the file the script leaves in the
// home.
class StorageInspectorViewTest : public ::testing::Test
{
protected:
    // The call log and the snapshot manager outlive a single test, so both are reset. The spy is
    // attached before any view exists, so the refresh caused by the first showing is counted too.
    void SetUp() override
    {
        NeighbourCallLog::clear();
        SnapshotManager::shared().resetForTesting();
        refreshSpy =
            std::make_unique<QSignalSpy>(&RelocatedItemsStore::shared(), &RelocatedItemsStore::refreshingChanged);
    }
    // Refreshes of the relocated items that began, each awaited to its end.
    int refreshesBegun()
    {
        // Waiting first means that a following notice meets an idle store and can begin a refresh
        // of its own.
        EXPECT_TRUE(QTest::qWaitFor([] { return !RelocatedItemsStore::shared().isRefreshing(); }, 20000));
        // The signal's argument tells the start of a refresh from its end; counting just the true
        // ones gives one per refresh.
        return int(std::count_if(
            refreshSpy->begin(), refreshSpy->end(), [](const QList<QVariant> &args) { return args.at(0).toBool(); }));
    }

    // The view is returned unshown, so that a test can look at its state before any scan. The
    // callback counts how often the local snapshots screen was asked for.
    std::unique_ptr<StorageInspectorView> makeView()
    {
        auto view = std::make_unique<StorageInspectorView>(status, [this] { ++localSnapshotsOpened; });
        view->resize(760, 580);
        return view;
    }
    // A missing file counts as 0, which is the state before the first launch of the gated script.
    // Other scripts don't write the file.
    int launches() const
    {
        QFile file(home.file(u"launches"_s));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // The script tests for the file's existence alone, so its content doesn't matter. A gate stays
    // open for later scans until a test removes the file.
    void openGate()
    {
        ASSERT_TRUE(TreeFiles::writeFile(home.file(u"gate"_s), "1"));
    }
    static qsizetype calls(const QString &call)
    {
        return NeighbourCallLog::calls().count(call);
    }

    // Members are constructed in this order and destroyed in reverse, so the temporary home exists
    // before the status model and is still there when the model goes. Views made in a test body
    // are gone before either.
    TempHome home;
    StatusModel status;
    std::unique_ptr<QSignalSpy> refreshSpy;
    int localSnapshotsOpened = 0;
};

// Drags the divider by `dx` pixels with the real mouse events of the window system.
void dragDivider(DraggableDivider *divider, int dx)
{
    const QPoint start(divider->width() / 2, divider->height() / 2);
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    QTest::mouseMove(divider, start + QPoint(dx / 2, 0));
    QTest::mouseMove(divider, start + QPoint(dx, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

} // namespace

TEST_F(StorageInspectorViewTest, ShowingScansOnlyWithoutRowsAndAlwaysRefreshes)
{
    writeStandInScript(home, kGatedScript);
    // With the gate open from the start, the script runs through without pausing.
    openGate();
    auto view = makeView();
    // Making the view must not start a scan; showing it does.
    EXPECT_EQ(launches(), 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(view->scan().rows().size(), 2);
    EXPECT_EQ(refreshesBegun(), 1);
    EXPECT_EQ(view->results()->rowsList()->model()->rowCount(), 2);
    // 2,501,500 bytes round to 2.5 MB.
    EXPECT_EQ(view->results()->statusText(), u"Scan complete · 2.5 MB across 2 paths"_s);

    // Closed and shown again with rows: no new scan, but a refresh.
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Gives a scan started by mistake time to show itself before the checks that nothing ran.
    QTest::qWait(50);
    EXPECT_FALSE(view->scan().isRunning());
    EXPECT_EQ(launches(), 1);
    // The second refresh shows that the relocated items are reloaded on every showing, even though
    // the rows are kept.
    EXPECT_EQ(refreshesBegun(), 2);
}

// The footer's hint names what the interface in use offers: the popover's Free Up Space in
// the advanced one, Quillo on the Home tab in the simple window, which has no popover.
TEST_F(StorageInspectorViewTest, TheFooterHintNamesWhatTheInterfaceOffers)
{
    writeStandInScript(home, kGatedScript);
    openGate();
    const struct {
        const char *mode;
        QString hint;
    } cases[] = {
        { "advanced", u"Rows marked ACTIONABLE can be moved or cleaned via the popover's Free Up Space."_s },
        { "simple", u"Rows marked ACTIONABLE can be moved or cleaned by Quillo on the Home tab."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is stored before the view is made, so that the view finds it from the start.
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, QString::fromLatin1(c.mode)));
        auto view = makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Collects the visible hints into a list and compares the whole list, so that showing both
        // texts at once fails as well as showing the wrong one.
        QStringList shown;
        for (const QLabel *label : view->results()->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().startsWith(u"Rows marked ACTIONABLE"_s))
                shown << label->text();
        }
        EXPECT_EQ(shown, QStringList { c.hint });
        // Lets the scan end before the view is destroyed and the next mode begins.
        ASSERT_TRUE(waitUntilIdle(view->scan()));
    }
}

TEST_F(StorageInspectorViewTest, TwoRelocationNoticesDuringOneScanStartOneScan)
{
    writeStandInScript(home, kGatedScript);
    openGate();
    auto view = makeView();
    view->show();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    ASSERT_EQ(launches(), 1);
    // Closing the gate again keeps the next scan running while both notices arrive. With it open,
    // the first scan could end early and the second notice would rightly start another.
    QFile::remove(home.file(u"gate"_s));
    NeighbourCallLog::clear();

    const int before = refreshesBegun();
    AppBus::shared().post(InspectorNeighbours::kRelocationStateChanged);
    // There is no wait here: the notice is handled within post(), so the scan is already running
    // when it returns.
    EXPECT_TRUE(view->scan().isRunning());
    // This also waits for the first refresh to end, so the second notice can begin another one.
    EXPECT_EQ(refreshesBegun(), before + 1);
    AppBus::shared().post(InspectorNeighbours::kRelocationStateChanged);
    openGate();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    // One launch from the showing and one for both notices together, while the refreshes count one
    // for each notice.
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(refreshesBegun(), before + 2);
}

TEST_F(StorageInspectorViewTest, TheHeaderShowsScanningInsteadOfRescanWhileAScanRuns)
{
    writeStandInScript(home, kGatedScript);
    auto view = makeView();
    view->show();
    // The gate is closed, so the scan halts after its first row and the state in between can be
    // checked without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->scan().rows().size() == 1; }, 10000));
    EXPECT_TRUE(view->header()->showsScanning());
    EXPECT_FALSE(view->header()->rescanButton()->isVisible());
    // The running text uses the plural for a single path too.
    EXPECT_EQ(view->results()->statusText(), u"Scanning… 1 paths found so far"_s);
    EXPECT_FALSE(view->results()->showsEmptyState());
    openGate();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    EXPECT_FALSE(view->header()->showsScanning());
    ASSERT_TRUE(view->header()->rescanButton()->isVisible());
    EXPECT_EQ(view->header()->rescanButton()->text(), u"Re-scan"_s);

    // The gate is removed before the click, or the new scan could finish before its running state
    // is checked.
    QFile::remove(home.file(u"gate"_s));
    QTest::mouseClick(view->header()->rescanButton(), Qt::LeftButton);
    EXPECT_TRUE(view->scan().isRunning());
    // A re-scan drops the old rows at its start, not when the first new row arrives.
    EXPECT_TRUE(view->scan().rows().isEmpty());
    EXPECT_TRUE(view->header()->showsScanning());
    openGate();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    EXPECT_EQ(launches(), 2);
}

TEST_F(StorageInspectorViewTest, EachRowShowsTheControlItsPathAllows)
{
    const QString h = QDir::homePath();
    // The shell's printf repeats its '%s\n' format for each quoted argument, which puts every JSON
    // object on a line of its own. The adjacent literals are joined before .arg(h) applies, so
    // each %1 in them becomes the home path, while the printf format stands outside that string.
    writeStandInScript(home,
        u"printf '%s\\n' "_s
            + u"'{\"path\":\"%1/Big\",\"label\":\"Big\",\"size_bytes\":6000000000,\"actionable\":true}' "_s
              u"'{\"path\":\"%1/.config/Code\",\"label\":\"VS Code data\",\"size_bytes\":600000000,\"actionable\":true}' "_s
              u"'{\"path\":\"%1/Downloads\",\"label\":\"Downloads\",\"size_bytes\":104857600,\"actionable\":true}' "_s
              u"'{\"path\":\"%1/Downloads\",\"label\":\"Downloads again\",\"size_bytes\":104857600,\"actionable\":true}' "_s
              u"'{\"path\":\"%1/Small\",\"label\":\"Small\",\"size_bytes\":104857599,\"actionable\":true}' "_s
              u"'{\"path\":\"%1/.cache\",\"label\":\"Caches\",\"size_bytes\":2000000000,\"actionable\":false}' "_s
              u"'{\"phase\":\"done\",\"probed\":6,\"total_bytes\":8914715199}'"_s.arg(h));
    auto view = makeView();
    view->show();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    const ScanRowsModel *model = view->rowsModel();
    // Six rows for five different paths: a path reported twice isn't merged.
    ASSERT_EQ(model->rowCount(), 6);
    // Keyed by label, because the two "Downloads" rows share a path and would overwrite each other
    // under it.
    QMap<QString, int> controls;
    for (int i = 0; i < model->rowCount(); ++i)
        controls[model->row(i).label] = model->index(i).data(ScanRowsModel::ControlRole).toInt();
    // "Big" and "Downloads" are actionable and reach the limit of 104,857,600 bytes, the latter
    // exactly. "Small" is one byte short, "Caches" is large but not actionable, and "VS Code data"
    // is protected although it meets both conditions.
    EXPECT_EQ(controls[u"Big"_s], int(ScanRowRules::Control::MoveToDrive));
    EXPECT_EQ(controls[u"VS Code data"_s], int(ScanRowRules::Control::Protected));
    EXPECT_EQ(controls[u"Downloads"_s], int(ScanRowRules::Control::MoveToDrive));
    EXPECT_EQ(controls[u"Downloads again"_s], int(ScanRowRules::Control::MoveToDrive))
        << "duplicates are rows of their own";
    EXPECT_EQ(controls[u"Small"_s], int(ScanRowRules::Control::None));
    EXPECT_EQ(controls[u"Caches"_s], int(ScanRowRules::Control::None));
    EXPECT_EQ(view->results()->statusText(), u"Scan complete · 8.9 GB across 6 paths"_s);
    // Largest first once the scan has ended.
    EXPECT_EQ(model->row(0).label, u"Big"_s);
    InspectorTestSupport::saveScreenshot(*view, u"inspector-scan-controls"_s);
}

TEST_F(StorageInspectorViewTest, ARowWithControlCharactersStaysOnOneLine)
{
    // Inside the raw string and the shell's single quotes the backslashes reach the JSON parser
    // untouched, which turns them into a real line feed, tab, quotes and the character 0x07. The
    // script prints no "done" line, yet the scan still has to end.
    writeStandInScript(home,
        uR"(printf '%s\n' '{"path":"/x/line\nfeed\ttab \"q\" -rf","label":"L\u0007","size_bytes":1,"actionable":true}')"_s);
    auto view = makeView();
    view->show();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    ASSERT_EQ(view->results()->rowsList()->model()->rowCount(), 1);
    const QModelIndex item = view->results()->rowsList()->model()->index(0, 0);
    // The displayed text escapes control characters in both label and path, but leaves quotes as
    // they are. The user role keeps the path unescaped, as code that works with the folder needs
    // the real name.
    EXPECT_EQ(item.data().toString(), u"1 B    L\\x07    /x/line\\nfeed\\ttab \"q\" -rf"_s);
    EXPECT_EQ(item.data(Qt::UserRole).toString(), u"/x/line\nfeed\ttab \"q\" -rf"_s);
}

TEST_F(StorageInspectorViewTest, AnEmptyScanShowsTheEmptyStateOnceAScanHasEnded)
{
    // The short sleep keeps the scan from ending at once, and it then reports no rows.
    writeStandInScript(home, u"sleep 0.3; printf '{\"phase\":\"done\",\"probed\":0,\"total_bytes\":0}\\n'"_s);
    auto view = makeView();
    // The same empty area serves two states: before the first scan it says that one is starting,
    // and after a scan without rows it shows the final text.
    EXPECT_TRUE(view->results()->showsEmptyState());
    EXPECT_EQ(view->results()->emptyStateText(), u"Starting scan…"_s);
    view->show();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    EXPECT_TRUE(view->results()->showsEmptyState());
    EXPECT_EQ(view->results()->emptyStateText(),
        u"Nothing relocated yet\nMove a folder or app to your fast drive and it'll show up here."_s);
    EXPECT_EQ(view->results()->statusText(), u"Scan complete · 0 B across 0 paths"_s);
}

TEST_F(StorageInspectorViewTest, TheCardSaysCheckingUntilTheSnapshotsAreLoaded)
{
    writeStandInScript(home, u"exit 0"_s);
    auto view = makeView();
    // Before the snapshot manager has loaded, zeros would look like a result, so the card must say
    // that it is still checking. SetUp's reset makes this state reachable in every test.
    EXPECT_EQ(view->snapshotsCard()->summaryText(), u"Checking…"_s);
    view->show();
    // Waits for the manager, not the scan: the script exits at once, while the snapshots load on
    // their own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnapshotManager::shared().hasLoadedOnce(); }, 20000));
    EXPECT_EQ(view->snapshotsCard()->summaryText(), u"0 total · 0 backed up · 0 pending backup"_s);
    EXPECT_EQ(view->snapshotsCard()->openButton()->toolTip(),
        u"Open the Local Snapshots screen to review and reclaim them"_s);
    QTest::mouseClick(view->snapshotsCard()->openButton(), Qt::LeftButton);
    EXPECT_EQ(localSnapshotsOpened, 1);
}

TEST_F(StorageInspectorViewTest, TheCardAddsThePurgeableSpaceTheServiceReports)
{
    writeStandInScript(home, u"exit 0"_s);
    // The purgeable bytes are the value under test: 2,500,000,000 becomes the "2.5 GB" at the end
    // of the card's text. The line breaks in the raw string fall between JSON members, where
    // whitespace is allowed.
    const QByteArray statusFile = R"({"timestamp":"2026-01-02T03:04:05Z","version":1,"nvme_path":"/Volumes/NVMe",
"mounted":false,"marker_ok":false,"nvme_free_gb":null,"nvme_total_gb":null,"nvme_free_bytes":0,"nvme_total_bytes":0,
"internal_free_gb":1,"internal_total_gb":9,"internal_free_bytes":1500000000,"internal_total_bytes":9000000000,
"internal_purgeable_bytes":2500000000,"idle_secs":0,"quiet_hours":true,"paused":false,"auto_enabled":false,
"last_run":null,"last_event":"","low_space_warn_gb":40,"low_space_critical_gb":15,"auto_relocate_hour":3,
"quiet_hours_blocked":"9-19","quiet_mode":"schedule","quiet_reason":"","smart_idle_minutes":5,"smart_min_battery":30,
"smart_respect_meetings":true,"on_battery":false,"battery_pct":100,"meeting_active":false,"rule_count":0,
"app_cache_path_count":0})";
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u".velmora/state/status.json"_s), statusFile));
    // This model takes the place of the fixture's own. Its measuring function returns no volume,
    // so it adds no figures from the machine the test runs on.
    StatusModel reporting(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    StorageInspectorView view(reporting, [] {});
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnapshotManager::shared().hasLoadedOnce(); }, 20000));
    // The status file already exists, but the model hasn't been refreshed, so the card still has
    // no purgeable part.
    EXPECT_EQ(view.snapshotsCard()->summaryText(), u"0 total · 0 backed up · 0 pending backup"_s);
    bool refreshed = false;
    reporting.refresh([&refreshed] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 10000));
    ASSERT_TRUE(reporting.status()) << "status file not read";
    // The card follows the model's refresh while it is shown; nothing reopens or reloads the view.
    EXPECT_EQ(view.snapshotsCard()->summaryText(), u"0 total · 0 backed up · 0 pending backup · 2.5 GB used"_s);
}

TEST_F(StorageInspectorViewTest, TheToggleAndCloseButtonOpenAndCloseThePanel)
{
    writeStandInScript(home, u"exit 0"_s);
    auto view = makeView();
    view->show();
    // The panel and the divider count as visible only while their window is shown, so the checks
    // below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QPushButton *toggle = view->header()->panelToggle();
    EXPECT_EQ(toggle->toolTip(), u"Show folders currently relocated to NVMe with one-click Move back"_s);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Panel, divider and tooltip have to change together, whether the toggle or the panel's own
    // close button is used.
    EXPECT_TRUE(view->showRelocatedPanel());
    EXPECT_TRUE(view->relocatedPanel()->isVisible());
    EXPECT_TRUE(view->divider()->isVisible());
    EXPECT_EQ(view->relocatedPanel()->countText(), u"0 items"_s);
    EXPECT_EQ(toggle->toolTip(), u"Hide the relocated-to-NVMe panel"_s);
    QTest::mouseClick(view->relocatedPanel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showRelocatedPanel());
    EXPECT_FALSE(view->relocatedPanel()->isVisible());
    EXPECT_FALSE(view->divider()->isVisible());
}

TEST_F(StorageInspectorViewTest, DividerDragsAreClampedAndStored)
{
    writeStandInScript(home, u"exit 0"_s);
    auto view = makeView();
    // The wider window leaves room for the panel at its maximum of 600 pixels; otherwise the
    // layout could limit the width before the clamp does.
    view->resize(1200, 580);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->relocatedPanelWidth(), 360);
    view->setShowRelocatedPanel(true);
    DraggableDivider *divider = view->divider();
    // The panel lies to the right of the divider, so the new width is `from` minus `dx`, held
    // between 280 and 600. From 360, a drag of -50 gives 410, while 100 gives 260 and so 280. From
    // 500, a drag of -400 gives 900 and so 600.
    const struct {
        const char *name;
        double from;
        int dx;
        double to;
    } cases[] = {
        { "FiftyLeftWidens", 360, -50, 410 },
        { "HundredRightNarrowsToTheMinimum", 360, 100, 280 },
        { "FarLeftStopsAtTheMaximum", 500, -400, 600 },
        { "FarRightStopsAtTheMinimum", 300, 300, 280 },
        { "WithinRange", 300, -20, 320 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view->setRelocatedPanelWidth(c.from);
        dragDivider(divider, c.dx);
        EXPECT_EQ(view->relocatedPanelWidth(), c.to);
        EXPECT_EQ(view->relocatedPanel()->width(), int(c.to));
        // The clamped width is what gets stored, not the one the mouse asked for.
        EXPECT_EQ(UserDefaults::shared().value(StorageInspectorView::kPanelWidthKey).toDouble(), c.to);
        EXPECT_FALSE(divider->isDragging());
    }
}

TEST_F(StorageInspectorViewTest, AStoredWidthIsReadUnclampedAndOtherTypesReadAsTheDefault)
{
    writeStandInScript(home, u"exit 0"_s);
    // An invalid QVariant stands for no stored value. Numbers are taken as they are, integers
    // included, even outside 280 to 600. Text and a flag fall back to 360, so true must not be
    // read as a width of 1.
    const struct {
        const char *name;
        QVariant stored;
        double width;
    } cases[] = {
        { "Absent", QVariant(), 360 },
        { "TooWide", QVariant(700.0), 700 },
        { "TooNarrow", QVariant(qlonglong(100)), 100 },
        { "Text", QVariant(u"wide"_s), 360 },
        { "Flag", QVariant(true), 360 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(StorageInspectorView::kPanelWidthKey, c.stored));
        else
            UserDefaults::shared().remove(StorageInspectorView::kPanelWidthKey);
        // The stored width is read while the view is made, so every case needs a new one.
        auto view = makeView();
        EXPECT_EQ(view->relocatedPanelWidth(), c.width);
        EXPECT_EQ(view->relocatedPanel()->width(), int(c.width));
    }
    // The next drag brings a stored width back into range.
    ASSERT_TRUE(UserDefaults::shared().setValue(StorageInspectorView::kPanelWidthKey, 700.0));
    auto view = makeView();
    view->resize(1400, 580);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setShowRelocatedPanel(true);
    // Two pixels to the right would give 698, which the clamp brings down to 600.
    dragDivider(view->divider(), 2);
    EXPECT_EQ(view->relocatedPanelWidth(), 600);
}

TEST_F(StorageInspectorViewTest, ABlockedMessageShowsItsAlertAndOkClearsIt)
{
    writeStandInScript(home, u"exit 0"_s);
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setBlockedMessage(u"The drive is not connected."_s);
    QMessageBox *alert = nullptr;
    // The alert may appear some time after the message is set, so the test waits for it. The
    // lambda stores the pointer as it checks it, for use below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = view->presentedAlert()) != nullptr; }, 5000));
    EXPECT_EQ(alert->windowTitle(), u"Move can't proceed"_s);
    EXPECT_EQ(alert->text(), u"The drive is not connected."_s);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), u"OK"_s);
    saveScreenshot(*alert, u"StorageInspector-blocked-alert"_s);
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    // The message is cleared as soon as the click is handled, while the box itself may take a
    // little longer to go.
    EXPECT_FALSE(view->blockedMessage());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() == nullptr; }, 5000));

    // Dismissed with Escape, it is cleared as well.
    view->setBlockedMessage(u"Again."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = view->presentedAlert()) != nullptr; }, 5000));
    // Escape presses no button directly, so this covers the other way of closing the box. A
    // message left behind would describe an alert that is no longer there.
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(view->blockedMessage());
}

TEST_F(StorageInspectorViewTest, APendingDeleteAsksWithCancelAndDelete)
{
    writeStandInScript(home, u"exit 0"_s);
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Describes a relocation whose data is missing. Neither of the two folders is created in the
    // test's home.
    RelocatedItem item;
    item.manifest.id = QUuid::createUuid();
    item.manifest.src = home.file(u"Music"_s);
    item.manifest.finalDst = home.file(u"not a drive/Music"_s);
    item.integrity = RelocatedItem::Integrity::Missing;
    for (const QString &choice : { u"Cancel"_s, u"Delete"_s }) {
        SCOPED_TRACE(choice.toStdString());
        // Set anew in each round, as the answer to the previous alert has cleared it.
        view->setPendingDelete(item);
        QMessageBox *alert = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = view->presentedAlert()) != nullptr; }, 5000));
        EXPECT_EQ(alert->windowTitle(), u"Delete broken relocation?"_s);
        EXPECT_EQ(alert->text(), RelocatedItemRules::deleteConfirmationMessage(item));
        QStringList texts;
        // The order of the buttons depends on the platform's style, so the button is found by its
        // text and the texts are sorted before they are compared.
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            texts << button->text();
            if (button->text() == choice)
                chosen = button;
        }
        texts.sort();
        EXPECT_EQ(texts, (QStringList { u"Cancel"_s, u"Delete"_s }));
        ASSERT_NE(chosen, nullptr);
        QTest::mouseClick(chosen, Qt::LeftButton);
        // Both answers end the question, so a cancelled delete doesn't leave an item waiting that
        // would ask again.
        EXPECT_FALSE(view->pendingDelete());
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() == nullptr; }, 5000));
    }
}

TEST_F(StorageInspectorViewTest, ScreenshotsOfTheWindow)
{
    writeStandInScript(home, kGatedScript);
    auto view = makeView();
    view->setWindowTitle(u"Velmora — Storage Inspector"_s);
    view->move(40, 40);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The closed gate holds the scan at one row, which gives the first picture its scanning state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->scan().rows().size() == 1; }, 10000));
    // Without this the card could still say "Checking…" in the picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnapshotManager::shared().hasLoadedOnce(); }, 20000));
    // The short waits let pending layout and painting finish before the window is captured.
    QTest::qWait(100);
    EXPECT_FALSE(saveScreenshot(*view, u"StorageInspector-scanning"_s).isEmpty());
    openGate();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    QTest::qWait(100);
    EXPECT_FALSE(saveScreenshot(*view, u"StorageInspector-scanned"_s).isEmpty());
    view->setShowRelocatedPanel(true);
    QTest::qWait(400);
    EXPECT_FALSE(saveScreenshot(*view, u"StorageInspector-panel"_s).isEmpty());

    // Replacing the script makes the next scan end without rows. It is started directly, since the
    // window is already shown and showing one that has rows wouldn't scan.
    writeStandInScript(home, u"printf '{\"phase\":\"done\"}\\n'"_s);
    view->setShowRelocatedPanel(false);
    view->scan().start();
    ASSERT_TRUE(waitUntilIdle(view->scan()));
    QTest::qWait(400);
    EXPECT_FALSE(saveScreenshot(*view, u"StorageInspector-empty"_s).isEmpty());
}
