// The Internal, Moved and Offloaded tabs on a real display, seeded through real files in the
// test home (fixture bundles, offload records, app-move manifests) and a mounted drive image:
// the drive-bound buttons follow the mount (an unplugged drive leaves its empty mount folder),
// the placeholder icons, the empty states, the scanning view, the summary, a live offload
// under the overlay, opening a bundle without its program and the grid's record lookups.
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppShell/AppDelegate.h"
#include "AppsWindow/Views/AppRowList.h"
#include "AppsWindow/Views/AppTabRows.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsTabContents.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/TestHooks.h"
#include "Platform/Views/ElidedLabel.h"
#include "Service/StatusModel.h"
#include "AppsWindow/AppRowRules.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

#include "AppsTabRowsFixture.h"
#include "DriveStatus.h"

using namespace Qt::StringLiterals;
using namespace AppsTabRows;

namespace
{

// The name goes into the id, so Notes becomes com.example.Notes, which is also its key in the
// Internal list. The last use lies 40 days back: the row shows it as "1 months ago", and a
// threshold of 3650 days filters the entry out.
AppEntry entryFor(const FixtureApp &app, const QString &name)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name;
    entry.bundleID = entry.id;
    entry.path = app.path();
    entry.name = name;
    entry.sizeBytes = 12'345'678;
    entry.lastUsed = QDateTime::currentDateTimeUtc().addDays(-40);
    return entry;
}

// The record only names the archived bundle, so the path need not exist; a test can describe an
// archive that is not there. A failed ASSERT leaves this helper alone and not the calling test,
// and it needs a function that returns void.
void writeRecord(const QString &name, const QString &archivedBundle, std::vector<OffloadRecord::Archived> extra = {})
{
    OffloadRecord record;
    record.id = u"com.example."_s + name;
    record.bundleID = record.id;
    record.displayName = name;
    record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
    record.archiveDir = QFileInfo(archivedBundle).path();
    // The row divides by 10^9: 2,500,000,000,000 bytes read as "2,500 GB". With no extra items
    // this is the one item behind "1 item".
    record.items.push_back({ record.originalBundlePath, archivedBundle, true, 2'500'000'000'000 });
    for (const auto &item : extra)
        record.items.push_back(item);
    // A full day and one more minute back, so that the age has passed one day when the row prints
    // "Offloaded yesterday".
    record.offloadedAt = QDateTime::currentDateTimeUtc().addDays(-1).addSecs(-60);
    // Cuts the time to a whole second: 12:00:05.250 loses its 250 ms and becomes 12:00:05.000.
    record.offloadedAt = record.offloadedAt.addMSecs(-record.offloadedAt.time().msec());
    record.version = OffloadRecord::kCurrentVersion;
    const QString folder = AppOffloader::recordsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file is named after a hash because the name itself may hold a line feed and thousands of
    // characters, more than a file name can take.
    ASSERT_TRUE(TreeFiles::writeFile(folder + u'/' + QString::number(qHash(name)) + u".json"_s, *record.encode()));
}

// Describes a finished move from /Applications to nvmePath. The bundle is not touched or checked,
// so a manifest can point at an app that is missing from the drive. The start three days ago is
// what the row prints as "Moved 3 days ago".
void writeManifest(const QString &name, const QString &nvmePath)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = u"/Applications/"_s + name + u".app"_s;
    m.nvmePath = nvmePath;
    m.displayName = name;
    m.bundleID = u"com.example."_s + name;
    // Two such manifests add up to 2000 KB, the "2 MB total" of the Moved tab's summary.
    m.srcSizeKB = 1000;
    m.phase = AppMovePhase::Done;
    m.startedAt = QDateTime::currentDateTimeUtc().addDays(-3);
    m.updatedAt = m.startedAt;
    m.completedAt = m.startedAt;
    m.updateFramework = UpdateFramework::Mas;
    // The list is optional, so it has to be created before an element can be pushed into it.
    m.externalModifications.emplace();
    m.externalModifications->push_back({ m.startedAt, u"symlink_replaced_by_folder"_s, std::nullopt });
    QDir().mkpath(AppManifestStore::folder());
    // The store derives the file's place from the id, so the id must be set before this call and
    // the folder must exist.
    ASSERT_TRUE(TreeFiles::writeFile(AppManifestStore::url(m.id), *m.encode()));
}

} // namespace

// Runs the same checks on all three tabs twice, first with the drive mounted and then after
// unplugging it. Both passes use one view, so the second also shows that rows already on screen
// follow the change.
TEST_F(AppsTabRowsTest, DriveBoundButtonsFollowTheMount)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    FixtureApp notes(m_home.file(u"Applications"_s), u"Notes"_s, u"com.example.Notes"_s);
    FixtureApp maps(drive.path() + u"/Mac/Apps"_s, u"Maps"_s, u"com.example.Maps"_s);
    FixtureApp paint(drive.path() + u"/Offloaded/Paint"_s, u"Paint"_s, u"com.example.Paint"_s);
    ASSERT_TRUE(notes.isValid() && maps.isValid() && paint.isValid());
    writeManifest(u"Maps"_s, maps.path());
    // No bundle is created for Gone. Its manifest still counts as an entry, which is why the
    // registry and the summary both speak of two apps.
    writeManifest(u"Gone"_s, drive.path() + u"/Mac/Apps/Gone.app"_s);
    writeRecord(u"Paint"_s, paint.path());
    // A name with a line feed and thousands of characters, and no bundle among its items.
    writeRecord(u"Long\n"_s + QString(3000, u'W'), drive.path() + u"/none/x.app"_s,
        { { u"/orig/data"_s, u"/d/data"_s, false, 0 } });
    // SetUp ran before these files were written, so both shared stores have to be refreshed here,
    // ahead of the view that shows them.
    AppOffloader::shared().resetForTesting();
    RelocatedAppRegistry::shared().reload();
    ASSERT_EQ(RelocatedAppRegistry::shared().entries().size(), 2u);

    // The callback returns no measurement, so the buttons are tested on the reported drive path
    // without any volume figures.
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowView view(&status, false, nullptr, m_held.services());
    view.resize(1100, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Calling back() on an empty vector is undefined, so the request must have arrived before the
    // next line answers it.
    ASSERT_FALSE(m_held.pending.empty());
    m_held.pending.back()({ entryFor(notes, u"Notes"_s) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().classifications().size() == 1; }, kRowsWaitMs));
    ASSERT_TRUE(view.state().serviceStatusPathExists());

    // Selects the tab and polls until the list has a row of the wanted type under the key. The
    // last parameter is a typed null pointer that serves only to deduce Row. On a timeout the
    // failure is not fatal and null comes back, so callers assert the result before using it.
    const auto rowOf = [&view]<typename Row>(Tab tab, const QString &key, Row *) -> Row * {
        view.state().setSelectedTab(tab);
        AppRowList *list = view.tabContent(tab)->list();
        Row *row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (row = qobject_cast<Row *>(list->rowWidget(key))); }, kRowsWaitMs))
            << key.toStdString();
        return row;
    };
    // The ids are random, so the order of the two entries is not assumed: if the first is not
    // Maps, the second is. The row key is the id without braces.
    const QString mapsKey = RelocatedAppRegistry::shared().entries().front().displayName == u"Maps"_s
        ? RelocatedAppRegistry::shared().entries().front().id.toString(QUuid::WithoutBraces)
        : RelocatedAppRegistry::shared().entries().back().id.toString(QUuid::WithoutBraces);

    struct Expect {
        bool drivePresent;
    };
    // The order matters: the drive is unplugged at the end of the first pass and is not mounted
    // again. Rows are looked up anew in each pass, because the earlier pointers may belong to rows
    // that have since been replaced.
    for (const Expect e : { Expect { true }, Expect { false } }) {
        SCOPED_TRACE(e.drivePresent ? "mounted" : "unplugged");
        InternalAppRow *internal = rowOf(Tab::Internal, u"com.example.Notes"_s, static_cast<InternalAppRow *>(nullptr));
        ASSERT_TRUE(internal);
        ASSERT_TRUE(internal->moveButton());
        // Moving and offloading need the drive as their target. Notes itself lives in the test
        // home, so opening and uninstalling it stay possible without the drive.
        EXPECT_EQ(internal->moveButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(internal->offloadButton()->isEnabled(), e.drivePresent);
        EXPECT_TRUE(internal->openButton()->isEnabled());
        EXPECT_TRUE(internal->uninstallButton()->isEnabled());
        EXPECT_EQ(internal->moveButton()->toolTip(), u"Move Notes to NVMe and replace the original with a symlink."_s);
        EXPECT_TRUE(lineTexts(*internal).contains(u"1 months ago"_s));
        // The filter bar counts the rows of the tab it stands over.
        EXPECT_EQ(view.internalFilterBar()->countLine()->text(), u"1 of 1 app"_s);
        shoot(view, e.drivePresent ? u"internal"_s : u"internal-unplugged"_s);

        MovedAppRow *moved = rowOf(Tab::Moved, mapsKey, static_cast<MovedAppRow *>(nullptr));
        ASSERT_TRUE(moved);
        // The bundle of a moved app is on the drive, so here Open depends on the mount too, unlike
        // on the Internal tab.
        EXPECT_EQ(moved->openButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(moved->moveBackButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(moved->offloadButton()->isEnabled(), e.drivePresent);
        EXPECT_TRUE(moved->uninstallButton()->isEnabled());
        const QStringList movedLines = lineTexts(*moved);
        // contains() compares whole strings, so the label must read exactly like this. The path
        // comes from the manifest and is shown in both passes, even when nothing can be found
        // there.
        EXPECT_TRUE(movedLines.contains(u"Moved 3 days ago · on NVMe at "_s + maps.path()))
            << movedLines.join(u" | "_s).toStdString();
        // The real icon comes from the bundle. With the drive away the bundle cannot be read, and
        // the placeholder has to appear.
        EXPECT_EQ(moved->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty(), e.drivePresent);
        EXPECT_EQ(view.tabContent(Tab::Moved)->summary()->text(), u"2 apps relocated · 2 MB total on NVMe"_s);
        EXPECT_EQ(view.internalFilterBar()->countLine()->text(), u"2 of 2 apps"_s);
        shoot(view, e.drivePresent ? u"moved"_s : u"moved-unplugged"_s);

        OffloadedAppRow *offloaded = rowOf(Tab::Offloaded, u"com.example.Paint"_s, static_cast<OffloadedAppRow *>(nullptr));
        ASSERT_TRUE(offloaded);
        EXPECT_EQ(offloaded->restoreButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(offloaded->removeButton()->isEnabled(), e.drivePresent);
        const QStringList offloadedLines = lineTexts(*offloaded);
        // The hint must be absent while the drive is mounted and present once it is gone;
        // comparing with the negated flag checks both directions.
        EXPECT_EQ(offloadedLines.contains(u"Reconnect your fast drive to restore"_s), !e.drivePresent);
        EXPECT_TRUE(offloadedLines.contains(u"Offloaded yesterday · 1 item"_s)) << offloadedLines.join(u" | "_s).toStdString();
        EXPECT_TRUE(offloadedLines.contains(u"2,500 GB"_s));
        EXPECT_EQ(offloaded->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty(), e.drivePresent);
        // The long name elides inside its row; the row keeps the list's width.
        QWidget *longRow = view.tabContent(Tab::Offloaded)->list()->rowWidget(u"com.example.Long\n"_s + QString(3000, u'W'));
        ASSERT_TRUE(longRow);
        EXPECT_LE(longRow->width(), view.width());
        // Nothing was created at /none/x.app, so this row has a placeholder icon in both passes,
        // whereas Paint has one only when unplugged.
        EXPECT_FALSE(longRow->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty());
        shoot(view, e.drivePresent ? u"offloaded"_s : u"offloaded-unplugged"_s);

        if (e.drivePresent) {
            ASSERT_TRUE(drive.unplug());
            // The empty mount folder stays behind; it is not the drive.
            ASSERT_TRUE(QFileInfo(drive.path()).isDir());
            // The same path is reported again so that the model looks at it afresh. The folder
            // still exists at this point, so the check below fails if existence of the path alone
            // is taken for a mounted drive.
            ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
            EXPECT_FALSE(view.state().serviceStatusPathExists());
            // The rows are made again once the stores have published.
            QCoreApplication::processEvents();
        }
    }
}

// Walks one view through its states by choosing when discovery is answered: unanswered shows the
// scanning view, an empty answer the empty states, one entry the list. No status model is passed,
// as nothing here depends on a drive.
TEST_F(AppsTabRowsTest, EmptyStatesScanningAndTheListWhileLoading)
{
    AppsWindowView view(nullptr, false, nullptr, m_held.services());
    view.resize(900, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.state().setSelectedTab(Tab::Internal);
    AppsTabContent *internal = view.tabContent(Tab::Internal);
    ASSERT_TRUE(view.state().isLoading());
    EXPECT_EQ(internal->shown(), internal->scanningView());
    shoot(view, u"internal-scanning"_s);
    // An empty app list ends the first scan.
    m_held.pending.back()({});

    struct Case {
        Tab tab;
        QString symbol;
        QString title;
        QString message;
    };
    const std::vector<Case> cases = {
        { Tab::Moved, u"tray"_s, u"No apps moved yet"_s,
            u"Move apps from the Internal tab. They'll appear here with a 'Move back' option."_s },
        { Tab::Offloaded, u"tray.and.arrow.down"_s, u"Nothing offloaded yet"_s,
            u"Offload an app from the Internal tab to archive it (and its data) on your fast drive. It frees the most space and you can restore it any time."_s },
    };
    for (const Case &c : cases) {
        view.state().setSelectedTab(c.tab);
        AppsTabContent *content = view.tabContent(c.tab);
        EXPECT_EQ(content->shown(), content->emptyState());
        EXPECT_EQ(content->emptyState()->symbolName(), c.symbol);
        EXPECT_EQ(content->emptyState()->titleLabel()->text(), c.title);
        EXPECT_EQ(content->emptyState()->messageLabel()->text(), c.message);
        shoot(view, c.tab == Tab::Moved ? u"moved-empty"_s : u"offloaded-empty"_s);
        expectWholeMessage(*content->emptyState());
    }

    // A reload with apps already listed keeps the list on screen while it runs.
    view.state().setSelectedTab(Tab::Internal);
    FixtureApp notes(m_home.file(u"Applications"_s), u"Notes"_s, u"com.example.Notes"_s);
    AppEntry pending = entryFor(notes, u"Notes"_s);
    // reload() has to put a new handler into pending before back() is taken; otherwise the request
    // answered earlier would be answered a second time.
    view.state().reload();
    m_held.pending.back()({ pending });
    ASSERT_TRUE(QTest::qWaitFor([&] { return internal->shown() == internal->list(); }, kRowsWaitMs));
    // This second reload stays unanswered for now. The event turns below give the view the chance
    // to switch to the scanning view, which it must not do while it has rows to show.
    view.state().reload();
    ASSERT_TRUE(view.state().isLoading());
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(internal->shown(), internal->list());
    // Everything filtered out: the filter's empty state.
    view.state().setOlderThanDays(3650);
    // Answers the reload still open from above. The entry was used 40 days ago, less than 3650, so
    // the app is found but filtered out, and the texts must differ from those for a tab without
    // apps.
    m_held.pending.back()({ pending });
    ASSERT_TRUE(QTest::qWaitFor([&] { return internal->shown() == internal->emptyState(); }, kRowsWaitMs));
    EXPECT_EQ(internal->emptyState()->titleLabel()->text(), u"No apps match the current filter"_s);
    EXPECT_EQ(internal->emptyState()->messageLabel()->text(),
        u"Lower the 'older than' threshold or untick 'Hide running'."_s);
}

// Drives the window's state directly, without showing the view. The record's id is
// com.example.Paint, while the grid's entry carries the prefix "offloaded:"; the lookup must strip
// that prefix and must refuse an entry that lacks it.
TEST_F(AppsTabRowsTest, GridRecordLookupsAndOpeningABrokenBundle)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    writeRecord(u"Paint"_s, drive.path() + u"/Offloaded/Paint.app"_s);
    AppOffloader::shared().resetForTesting();
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    AppsWindowView view(&status, false, nullptr, m_held.services());
    AppsWindowState &state = view.state();

    AppEntry offloaded;
    offloaded.id = u"offloaded:com.example.Paint"_s;
    offloaded.name = u"Paint"_s;
    AppEntry stranger = offloaded;
    stranger.id = u"com.example.Paint"_s;
    const QString missing = u"Couldn't find the offload record for Paint."_s;

    // Without a drive path: a restore finds nothing, a removal request still works.
    ASSERT_TRUE(reportDrive(status, QByteArray()));
    state.restoreOffloaded(offloaded);
    EXPECT_EQ(state.errorMessage(), missing);
    // Cleared so that the later check for no error speaks about the removal request and not about
    // the failed restore.
    state.setErrorMessage(std::nullopt);
    state.requestRemoveOffloaded(offloaded);
    ASSERT_TRUE(state.removalCandidate());
    EXPECT_EQ(state.removalCandidate()->id, u"com.example.Paint"_s);
    EXPECT_FALSE(state.errorMessage());
    // The candidate has to go first, or the last check could not tell whether the stranger's
    // request had set one.
    state.cancelRemoveOffloaded();
    state.requestRemoveOffloaded(stranger);
    EXPECT_EQ(state.errorMessage(), missing);
    EXPECT_FALSE(state.removalCandidate());

    // A bundle whose program is missing: open says why, after "Couldn't open: ".
    FixtureApp broken(m_home.file(u"Applications"_s), u"Broken"_s, u"com.example.Broken"_s);
    // The bundle folder stays in place, so the launch itself has to fail and not the search for
    // the path.
    ASSERT_TRUE(QFile::remove(broken.executablePath()));
    state.setErrorMessage(std::nullopt);
    state.openApp(broken.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.errorMessage().has_value(); }, kRowsWaitMs));
    EXPECT_TRUE(state.errorMessage()->startsWith(u"Couldn't open: "_s));
    // Longer than the prefix alone means that a reason follows it, whatever its wording.
    EXPECT_GT(state.errorMessage()->size(), QString(u"Couldn't open: "_s).size());

    // A working bundle starts.
    FixtureApp good(m_home.file(u"Applications"_s), u"Good"_s, u"com.example.Good"_s);
    // The started app never outlives the test, even one that fails half way.
    const auto stopGood = qScopeGuard([this, &good] {
        if (const std::optional<qint32> started = good.waitUntilStarted(0))
            HomeProcesses::signal(*started, SIGKILL, m_home.path());
    });
    state.setErrorMessage(std::nullopt);
    state.openApp(good.path());
    const std::optional<qint32> pid = good.waitUntilStarted(kRowsWaitMs);
    ASSERT_TRUE(pid.has_value());
    EXPECT_FALSE(state.errorMessage());
}

// A real offload held at its first copy: the overlay covers the window with the offloader's
// sentence, the app's Offload button turns into "Offloading…", and once the copy goes on the
// app leaves for the Offloaded tab and the overlay goes.
TEST_F(AppsTabRowsTest, AnOffloadUnderTheOverlay)
{
    // Room for the offloader's safety margin.
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    // The app is placed in the test's own system root under /Applications, and the offload works
    // on this bundle.
    const FixtureApp app = system.add(system.systemPath(u"/Applications"_s), u"Quill"_s, u"com.example.Quill"_s);
    ASSERT_TRUE(app.isValid());
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowView view(&status, false, nullptr, m_held.services());
    view.resize(1000, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AppEntry quill = entryFor(app, u"Quill"_s);
    quill.sizeBytes = 100000; // the drive image is small
    m_held.pending.back()({ quill });
    view.state().setSelectedTab(Tab::Internal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().classifications().size() == 1; }, kRowsWaitMs));

    // One semaphore tells the test that the copy has been reached, the other holds the copy until
    // the test has looked at the window.
    QSemaphore held;
    QSemaphore reached;
    // Blocks only at the first item and before it is copied. acquire() stops the thread that runs
    // the hook, so the copy must run off the test's thread, which has to keep processing events
    // meanwhile.
    AppOffloader::setCopyHookForTesting([&](int n, const QString &, bool copied) {
        if (n == 1 && !copied) {
            reached.release();
            held.acquire();
        }
    });
    view.state().requestOffload(quill);
    ASSERT_TRUE(view.state().offloadCandidate());
    view.state().confirmOffload(quill);
    // Also ends on an error, so an offload that fails early is reported at once and not after the
    // full 60 seconds. The message below is streamed only on failure, when lastError() holds a
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.available() > 0 || AppOffloader::shared().lastError(); }, kRowsWaitMs));
    ASSERT_FALSE(AppOffloader::shared().lastError()) << AppOffloader::shared().lastError()->toStdString();
    OffloadProgressOverlay *overlay = view.offloadProgressOverlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isRaised() && overlay->isVisible(); }, kRowsWaitMs));
    EXPECT_EQ(overlay->sentence()->text(), AppRowRules::overlayText(AppOffloader::shared().statusText()));
    EXPECT_FALSE(overlay->sentence()->text().isEmpty());
    AppRowList *list = view.tabContent(Tab::Internal)->list();
    InternalAppRow *row = nullptr;
    // The row is fetched again on each poll, because the list may replace its widgets when the
    // offload starts. After the wait the variable holds the row that passed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = qobject_cast<InternalAppRow *>(list->rowWidget(quill.id));
            return row && row->offloadButton()->text() == u"Offloading…"_s;
        },
        kRowsWaitMs));
    EXPECT_FALSE(row->offloadButton()->isEnabled());
    // Twice the fade time, so that the screenshot shows the overlay fully faded in.
    QTest::qWait(OffloadProgressOverlay::kFadeMs * 2);
    shoot(view, u"internal-offloading-overlay"_s);

    // Lets the blocked hook return. The hook is removed only after busyKey() is empty, when no
    // copy can still be using the semaphores.
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !AppOffloader::shared().busyKey(); }, kRowsWaitMs));
    AppOffloader::setCopyHookForTesting({});
    EXPECT_FALSE(AppOffloader::shared().lastError()) << AppOffloader::shared().lastError().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, kRowsWaitMs));
    view.state().setSelectedTab(Tab::Offloaded);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.tabContent(Tab::Offloaded)->list()->rowWidget(u"com.example.Quill"_s) != nullptr; },
        kRowsWaitMs));
    shoot(view, u"offloaded-after-offload"_s);
}

// Move back while another process holds the relocator lock past the wait: the row shows its
// restoring line while it waits, then the lock's sentence reaches the error line and the row
// is as it was, the app still on the drive.
TEST_F(AppsTabRowsTest, AMoveBackThatCannotTakeTheLock)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    FixtureApp maps(drive.path() + u"/Mac/Apps"_s, u"Maps"_s, u"com.example.Maps"_s);
    ASSERT_TRUE(maps.isValid());
    writeManifest(u"Maps"_s, maps.path());
    RelocatedAppRegistry::shared().reload();
    ASSERT_EQ(RelocatedAppRegistry::shared().entries().size(), 1u);
    // The only entry is the Maps manifest, so its id without braces is the row's key.
    const QString key = RelocatedAppRegistry::shared().entries().front().id.toString(QUuid::WithoutBraces);

    // The shell's redirection below creates the lock file if needed, but not the folder around it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(RelocatorLock::lockPath()).path()));
    QProcess holder;
    // bash opens the file as descriptor 9, locks it exclusively and prints only once it has the
    // lock, so the first output proves that the lock is held. "holder" becomes $0 and the path $1.
    // exec replaces bash with sleep, which inherits the descriptor, so the lock lasts until this
    // one process ends.
    holder.start(u"bash"_s,
        { u"-c"_s, u"exec 9<>\"$1\" && flock -x 9 && echo locked && exec sleep 1000"_s, u"holder"_s,
            RelocatorLock::lockPath() });
    ASSERT_TRUE(holder.waitForReadyRead(kRowsWaitMs));
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    // The wait grows with the time scale: 4 seconds at scale 1, 10 at 2.5.
    const double limit = 4.0 * TestHooks::timeScale();
    engine.setLockTimeoutSeconds(limit);

    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowState::Services services = m_held.services();
    // The services hold only a pointer. The engine is declared before the view, so it is destroyed
    // after it.
    services.engine = &engine;
    AppsWindowView view(&status, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.state().setSelectedTab(Tab::Moved);
    AppRowList *list = view.tabContent(Tab::Moved)->list();
    MovedAppRow *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = qobject_cast<MovedAppRow *>(list->rowWidget(key))); }, kRowsWaitMs));
    ASSERT_TRUE(row->moveBackButton()->isEnabled());
    QTest::mouseClick(row->moveBackButton(), Qt::LeftButton);

    const QString restoring = u"Restoring to /Applications…"_s;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = qobject_cast<MovedAppRow *>(list->rowWidget(key));
            return row && lineTexts(*row).contains(restoring);
        },
        kRowsWaitMs));
    // While the app waits to be restored, the actions that would change it are blocked. Open stays
    // available, since the bundle is still on the drive.
    EXPECT_FALSE(row->moveBackButton()->isEnabled());
    EXPECT_FALSE(row->offloadButton()->isEnabled());
    EXPECT_FALSE(row->uninstallButton()->isEnabled());
    EXPECT_TRUE(row->openButton()->isEnabled());
    // A turning spinner makes the wait run to its limit. The default of 5000 ms would outlast the
    // 4-second lock wait at scale 1 and photograph the row after the failure.
    shoot(view, u"moved-moving-back"_s, 500);

    // The seconds are cut to a whole number, as in the message: a limit of 4.0 gives "waited 4s",
    // one of 6.4 gives "waited 6s".
    const QString sentence =
        u"Apps Relocator: another relocate operation is in progress (waited %1s)."_s.arg(qint64(limit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().errorMessage().has_value(); }, kRowsWaitMs));
    EXPECT_EQ(view.state().errorMessage(), sentence);
    EXPECT_EQ(view.errorLabel()->text(), sentence);
    // The row is awaited separately, because the error may be published before the list has made
    // its rows again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = qobject_cast<MovedAppRow *>(list->rowWidget(key));
            return row && !lineTexts(*row).contains(restoring) && row->moveBackButton()->isEnabled();
        },
        kRowsWaitMs));
    // The failed attempt leaves nothing behind: no id marked as moving, the entry still registered
    // and the bundle still on the drive.
    EXPECT_TRUE(view.state().movingBackIDs().isEmpty());
    EXPECT_EQ(RelocatedAppRegistry::shared().entries().size(), 1u);
    EXPECT_TRUE(QFileInfo(maps.path()).isDir());
    shoot(view, u"moved-move-back-failed"_s);
    // The end of the process closes descriptor 9 and so frees the lock. Waiting reaps the process
    // before the QProcess object goes away.
    holder.kill();
    holder.waitForFinished();
}

// Open on an Internal row starts the bundle through the `open` stand-in, which records the
// launch; after Refresh the row's last use reads today.
TEST_F(AppsTabRowsTest, OpenStartsTheAppAndRefreshReadsItsLastUse)
{
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    const FixtureApp app = system.add(system.systemPath(u"/Applications"_s), u"Quill"_s, u"com.example.Quill"_s);
    ASSERT_TRUE(app.isValid());
    AppsWindowState::Services services = m_held.services();
    // Discovery is the real one here, since the last use has to be read from the system after the
    // launch. The classifier stays the fixed stub, so the app's tier does not depend on its
    // contents.
    services.discover = AppsWindowState::defaultServices().discover;
    AppsWindowView view(nullptr, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // With a higher threshold the row would vanish after the reload, as an app used today is not
    // old enough to be listed.
    view.state().setOlderThanDays(0);
    // It keeps running once opened.
    view.state().setHideRunning(false);
    view.state().setSelectedTab(Tab::Internal);
    AppRowList *list = view.tabContent(Tab::Internal)->list();
    // Waits until the row has its Open button and a label with exactly this text. The row is
    // looked up on each poll, so the wait works across a reload that replaces it.
    const auto rowSays = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                auto *row = qobject_cast<InternalAppRow *>(list->rowWidget(u"com.example.Quill"_s));
                return row && row->openButton() && lineTexts(*row).contains(text);
            },
            kRowsWaitMs);
    };
    // The starting point: without it, "Today" at the end would not prove that the launch made the
    // difference.
    ASSERT_TRUE(rowSays(u"Never used"_s));
    const auto stopQuill = qScopeGuard([this, &app] {
        if (const std::optional<qint32> started = app.waitUntilStarted(0))
            HomeProcesses::signal(*started, SIGKILL, m_home.path());
    });
    // The wait above has just seen this row and its button, so the cast is used without a check of
    // its own.
    QTest::mouseClick(qobject_cast<InternalAppRow *>(list->rowWidget(u"com.example.Quill"_s))->openButton(),
        Qt::LeftButton);
    const std::optional<qint32> pid = app.waitUntilStarted(kRowsWaitMs);
    ASSERT_TRUE(pid.has_value());
    EXPECT_FALSE(view.state().errorMessage());
    // Reloads only after the app has been seen running, so that the launch comes before the new
    // reading of its last use.
    view.state().reload();
    EXPECT_TRUE(rowSays(u"Today"_s));
}

