// The Internal, Moved and Offloaded tabs on a real display, seeded through real files in the
// test home (fixture bundles, offload records, app-move manifests) and a mounted drive image:
// the drive-bound buttons follow the mount (an unplugged drive leaves its empty mount folder),
// the placeholder icons, the empty states, the scanning view, the summary, a live offload
// under the overlay, opening a bundle without its program, the grid's record lookups, and
// Restore, Remove and Offload clicked through the X server on what the real offloader and
// engine left on the drive.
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
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

#include "DriveStatus.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRowsWaitMs = 60000;
using Tab = AppsWindowState::Tab;

// Discovery answered by the test; every app is Safe.
struct HeldServices {
    std::vector<AppDiscovery::ListHandler> pending;

    AppsWindowState::Services services()
    {
        AppsWindowState::Services s = AppsWindowState::defaultServices();
        s.discover = [this](QObject *, AppDiscovery::ListHandler done) { pending.push_back(std::move(done)); };
        s.classify = [](const ClassifierInput &input) {
            AppClassificationResult result;
            result.tier = 1;
            result.reason = u"Nothing ties it to its place."_s;
            result.displayName = input.entry.name;
            return result;
        };
        s.dockBundleIdentifiers = [] { return QSet<QString>(); };
        return s;
    }
};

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

void writeRecord(const QString &name, const QString &archivedBundle, std::vector<OffloadRecord::Archived> extra = {})
{
    OffloadRecord record;
    record.id = u"com.example."_s + name;
    record.bundleID = record.id;
    record.displayName = name;
    record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
    record.archiveDir = QFileInfo(archivedBundle).path();
    record.items.push_back({ record.originalBundlePath, archivedBundle, true, 2'500'000'000'000 });
    for (const auto &item : extra)
        record.items.push_back(item);
    record.offloadedAt = QDateTime::currentDateTimeUtc().addDays(-1).addSecs(-60);
    record.offloadedAt = record.offloadedAt.addMSecs(-record.offloadedAt.time().msec());
    record.version = OffloadRecord::kCurrentVersion;
    const QString folder = AppOffloader::recordsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(TreeFiles::writeFile(folder + u'/' + QString::number(qHash(name)) + u".json"_s, *record.encode()));
}

void writeManifest(const QString &name, const QString &nvmePath)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = u"/Applications/"_s + name + u".app"_s;
    m.nvmePath = nvmePath;
    m.displayName = name;
    m.bundleID = u"com.example."_s + name;
    m.srcSizeKB = 1000;
    m.phase = AppMovePhase::Done;
    m.startedAt = QDateTime::currentDateTimeUtc().addDays(-3);
    m.updatedAt = m.startedAt;
    m.completedAt = m.startedAt;
    m.updateFramework = UpdateFramework::Mas;
    m.externalModifications.emplace();
    m.externalModifications->push_back({ m.startedAt, u"symlink_replaced_by_folder"_s, std::nullopt });
    QDir().mkpath(AppManifestStore::folder());
    ASSERT_TRUE(TreeFiles::writeFile(AppManifestStore::url(m.id), *m.encode()));
}

QStringList lineTexts(const QWidget &row)
{
    QStringList texts;
    for (const QLabel *label : row.findChildren<QLabel *>()) {
        const auto *elided = qobject_cast<const ElidedLabel *>(label);
        texts << (elided ? elided->fullText() : label->text());
    }
    return texts;
}

void shoot(AppsWindowView &view, const QString &name, int waitMs = 5000)
{
    // A turning spinner never matches a fresh painting: then the wait ends at its limit.
    WidgetChecks::awaitScreenCaughtUp(*view.window(), waitMs);
    WidgetChecks::saveScreenImage(u"apps-tabs-"_s + name, view.window()->frameGeometry());
}

// The message of an empty state wraps at its 360 points and shows every one of its lines.
void expectWholeMessage(const AppsEmptyStateView &empty)
{
    const QLabel &message = *empty.messageLabel();
    const int natural = message.fontMetrics().horizontalAdvance(message.text());
    EXPECT_EQ(message.width(), std::min(natural, 360));
    const QRect needed = message.fontMetrics().boundingRect(
        QRect(0, 0, message.contentsRect().width(), 100000), Qt::TextWordWrap | Qt::AlignCenter, message.text());
    EXPECT_GE(message.contentsRect().height(), needed.height()) << message.text().toStdString();
}

class AppsTabRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppDiscovery::resetCacheForTesting();
        AppOffloader::shared().resetForTesting();
        RelocatedAppRegistry::shared().reload();
    }
    void TearDown() override
    {
        AppOffloader::setCopyHookForTesting({});
        AppOffloader::shared().resetForTesting();
        RelocatedAppRegistry::shared().reload();
        AppDiscovery::resetCacheForTesting();
    }
    TempHome m_home;
    HeldServices m_held;
};

} // namespace

TEST_F(AppsTabRowsTest, DriveBoundButtonsFollowTheMount)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    FixtureApp notes(m_home.file(u"Applications"_s), u"Notes"_s, u"com.example.Notes"_s);
    FixtureApp maps(drive.path() + u"/Mac/Apps"_s, u"Maps"_s, u"com.example.Maps"_s);
    FixtureApp paint(drive.path() + u"/Offloaded/Paint"_s, u"Paint"_s, u"com.example.Paint"_s);
    ASSERT_TRUE(notes.isValid() && maps.isValid() && paint.isValid());
    writeManifest(u"Maps"_s, maps.path());
    writeManifest(u"Gone"_s, drive.path() + u"/Mac/Apps/Gone.app"_s);
    writeRecord(u"Paint"_s, paint.path());
    // A name with a line feed and thousands of characters, and no bundle among its items.
    writeRecord(u"Long\n"_s + QString(3000, u'W'), drive.path() + u"/none/x.app"_s,
        { { u"/orig/data"_s, u"/d/data"_s, false, 0 } });
    AppOffloader::shared().resetForTesting();
    RelocatedAppRegistry::shared().reload();
    ASSERT_EQ(RelocatedAppRegistry::shared().entries().size(), 2u);

    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowView view(&status, false, nullptr, m_held.services());
    view.resize(1100, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_FALSE(m_held.pending.empty());
    m_held.pending.back()({ entryFor(notes, u"Notes"_s) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().classifications().size() == 1; }, kRowsWaitMs));
    ASSERT_TRUE(view.state().serviceStatusPathExists());

    const auto rowOf = [&view]<typename Row>(Tab tab, const QString &key, Row *) -> Row * {
        view.state().setSelectedTab(tab);
        AppRowList *list = view.tabContent(tab)->list();
        Row *row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (row = qobject_cast<Row *>(list->rowWidget(key))); }, kRowsWaitMs))
            << key.toStdString();
        return row;
    };
    const QString mapsKey = RelocatedAppRegistry::shared().entries().front().displayName == u"Maps"_s
        ? RelocatedAppRegistry::shared().entries().front().id.toString(QUuid::WithoutBraces)
        : RelocatedAppRegistry::shared().entries().back().id.toString(QUuid::WithoutBraces);

    struct Expect {
        bool drivePresent;
    };
    for (const Expect e : { Expect { true }, Expect { false } }) {
        SCOPED_TRACE(e.drivePresent ? "mounted" : "unplugged");
        InternalAppRow *internal = rowOf(Tab::Internal, u"com.example.Notes"_s, static_cast<InternalAppRow *>(nullptr));
        ASSERT_TRUE(internal);
        ASSERT_TRUE(internal->moveButton());
        EXPECT_EQ(internal->moveButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(internal->offloadButton()->isEnabled(), e.drivePresent);
        EXPECT_TRUE(internal->openButton()->isEnabled());
        EXPECT_TRUE(internal->uninstallButton()->isEnabled());
        EXPECT_EQ(internal->moveButton()->toolTip(), u"Move Notes to NVMe and replace the original with a symlink."_s);
        EXPECT_TRUE(lineTexts(*internal).contains(u"1 months ago"_s));
        shoot(view, e.drivePresent ? u"internal"_s : u"internal-unplugged"_s);

        MovedAppRow *moved = rowOf(Tab::Moved, mapsKey, static_cast<MovedAppRow *>(nullptr));
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->openButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(moved->moveBackButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(moved->offloadButton()->isEnabled(), e.drivePresent);
        EXPECT_TRUE(moved->uninstallButton()->isEnabled());
        const QStringList movedLines = lineTexts(*moved);
        EXPECT_TRUE(movedLines.contains(u"Moved 3 days ago · on NVMe at "_s + maps.path()))
            << movedLines.join(u" | "_s).toStdString();
        EXPECT_EQ(moved->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty(), e.drivePresent);
        EXPECT_EQ(view.tabContent(Tab::Moved)->summary()->text(), u"2 apps relocated · 2 MB total on NVMe"_s);
        shoot(view, e.drivePresent ? u"moved"_s : u"moved-unplugged"_s);

        OffloadedAppRow *offloaded = rowOf(Tab::Offloaded, u"com.example.Paint"_s, static_cast<OffloadedAppRow *>(nullptr));
        ASSERT_TRUE(offloaded);
        EXPECT_EQ(offloaded->restoreButton()->isEnabled(), e.drivePresent);
        EXPECT_EQ(offloaded->removeButton()->isEnabled(), e.drivePresent);
        const QStringList offloadedLines = lineTexts(*offloaded);
        EXPECT_EQ(offloadedLines.contains(u"Reconnect your fast drive to restore"_s), !e.drivePresent);
        EXPECT_TRUE(offloadedLines.contains(u"Offloaded yesterday · 1 item"_s)) << offloadedLines.join(u" | "_s).toStdString();
        EXPECT_TRUE(offloadedLines.contains(u"2,500 GB"_s));
        EXPECT_EQ(offloaded->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty(), e.drivePresent);
        // The long name elides inside its row; the row keeps the list's width.
        QWidget *longRow = view.tabContent(Tab::Offloaded)->list()->rowWidget(u"com.example.Long\n"_s + QString(3000, u'W'));
        ASSERT_TRUE(longRow);
        EXPECT_LE(longRow->width(), view.width());
        EXPECT_FALSE(longRow->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty());
        shoot(view, e.drivePresent ? u"offloaded"_s : u"offloaded-unplugged"_s);

        if (e.drivePresent) {
            ASSERT_TRUE(drive.unplug());
            // The empty mount folder stays behind; it is not the drive.
            ASSERT_TRUE(QFileInfo(drive.path()).isDir());
            ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
            EXPECT_FALSE(view.state().serviceStatusPathExists());
            // The rows are made again once the stores have published.
            QCoreApplication::processEvents();
        }
    }
}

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
    view.state().reload();
    m_held.pending.back()({ pending });
    ASSERT_TRUE(QTest::qWaitFor([&] { return internal->shown() == internal->list(); }, kRowsWaitMs));
    view.state().reload();
    ASSERT_TRUE(view.state().isLoading());
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(internal->shown(), internal->list());
    // Everything filtered out: the filter's empty state.
    view.state().setOlderThanDays(3650);
    m_held.pending.back()({ pending });
    ASSERT_TRUE(QTest::qWaitFor([&] { return internal->shown() == internal->emptyState(); }, kRowsWaitMs));
    EXPECT_EQ(internal->emptyState()->titleLabel()->text(), u"No apps match the current filter"_s);
    EXPECT_EQ(internal->emptyState()->messageLabel()->text(),
        u"Lower the 'older than' threshold or untick 'Hide running'."_s);
}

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
    state.setErrorMessage(std::nullopt);
    state.requestRemoveOffloaded(offloaded);
    ASSERT_TRUE(state.removalCandidate());
    EXPECT_EQ(state.removalCandidate()->id, u"com.example.Paint"_s);
    EXPECT_FALSE(state.errorMessage());
    state.cancelRemoveOffloaded();
    state.requestRemoveOffloaded(stranger);
    EXPECT_EQ(state.errorMessage(), missing);
    EXPECT_FALSE(state.removalCandidate());

    // A bundle whose program is missing: open says why, after "Couldn't open: ".
    FixtureApp broken(m_home.file(u"Applications"_s), u"Broken"_s, u"com.example.Broken"_s);
    ASSERT_TRUE(QFile::remove(broken.executablePath()));
    state.setErrorMessage(std::nullopt);
    state.openApp(broken.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.errorMessage().has_value(); }, kRowsWaitMs));
    EXPECT_TRUE(state.errorMessage()->startsWith(u"Couldn't open: "_s));
    EXPECT_GT(state.errorMessage()->size(), QString(u"Couldn't open: "_s).size());

    // A working bundle starts.
    FixtureApp good(m_home.file(u"Applications"_s), u"Good"_s, u"com.example.Good"_s);
    // The started app never outlives the test, even one that fails half way.
    const auto stopGood = qScopeGuard([&good] {
        if (const std::optional<qint32> started = good.waitUntilStarted(0))
            ::kill(*started, SIGKILL);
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

    QSemaphore held;
    QSemaphore reached;
    AppOffloader::setCopyHookForTesting([&](int n, const QString &, bool copied) {
        if (n == 1 && !copied) {
            reached.release();
            held.acquire();
        }
    });
    view.state().requestOffload(quill);
    ASSERT_TRUE(view.state().offloadCandidate());
    view.state().confirmOffload(quill);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.available() > 0 || AppOffloader::shared().lastError(); }, kRowsWaitMs));
    ASSERT_FALSE(AppOffloader::shared().lastError()) << AppOffloader::shared().lastError()->toStdString();
    OffloadProgressOverlay *overlay = view.offloadProgressOverlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isRaised() && overlay->isVisible(); }, kRowsWaitMs));
    EXPECT_EQ(overlay->sentence()->text(), AppRowRules::overlayText(AppOffloader::shared().statusText()));
    EXPECT_FALSE(overlay->sentence()->text().isEmpty());
    AppRowList *list = view.tabContent(Tab::Internal)->list();
    InternalAppRow *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = qobject_cast<InternalAppRow *>(list->rowWidget(quill.id));
            return row && row->offloadButton()->text() == u"Offloading…"_s;
        },
        kRowsWaitMs));
    EXPECT_FALSE(row->offloadButton()->isEnabled());
    QTest::qWait(OffloadProgressOverlay::kFadeMs * 2);
    shoot(view, u"internal-offloading-overlay"_s);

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
    const QString key = RelocatedAppRegistry::shared().entries().front().id.toString(QUuid::WithoutBraces);

    ASSERT_TRUE(QDir().mkpath(QFileInfo(RelocatorLock::lockPath()).path()));
    QProcess holder;
    holder.start(u"bash"_s,
        { u"-c"_s, u"exec 9<>\"$1\" && flock -x 9 && echo locked && exec sleep 1000"_s, u"holder"_s,
            RelocatorLock::lockPath() });
    ASSERT_TRUE(holder.waitForReadyRead(kRowsWaitMs));
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    const double limit = 4.0 * TestHooks::timeScale();
    engine.setLockTimeoutSeconds(limit);

    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowState::Services services = m_held.services();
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
    EXPECT_FALSE(row->moveBackButton()->isEnabled());
    EXPECT_FALSE(row->offloadButton()->isEnabled());
    EXPECT_FALSE(row->uninstallButton()->isEnabled());
    EXPECT_TRUE(row->openButton()->isEnabled());
    shoot(view, u"moved-moving-back"_s, 500);

    const QString sentence =
        u"Apps Relocator: another relocate operation is in progress (waited %1s)."_s.arg(qint64(limit));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().errorMessage().has_value(); }, kRowsWaitMs));
    EXPECT_EQ(view.state().errorMessage(), sentence);
    EXPECT_EQ(view.errorLabel()->text(), sentence);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = qobject_cast<MovedAppRow *>(list->rowWidget(key));
            return row && !lineTexts(*row).contains(restoring) && row->moveBackButton()->isEnabled();
        },
        kRowsWaitMs));
    EXPECT_TRUE(view.state().movingBackIDs().isEmpty());
    EXPECT_EQ(RelocatedAppRegistry::shared().entries().size(), 1u);
    EXPECT_TRUE(QFileInfo(maps.path()).isDir());
    shoot(view, u"moved-move-back-failed"_s);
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
    services.discover = AppsWindowState::defaultServices().discover;
    AppsWindowView view(nullptr, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.state().setOlderThanDays(0);
    // It keeps running once opened.
    view.state().setHideRunning(false);
    view.state().setSelectedTab(Tab::Internal);
    AppRowList *list = view.tabContent(Tab::Internal)->list();
    const auto rowSays = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                auto *row = qobject_cast<InternalAppRow *>(list->rowWidget(u"com.example.Quill"_s));
                return row && row->openButton() && lineTexts(*row).contains(text);
            },
            kRowsWaitMs);
    };
    ASSERT_TRUE(rowSays(u"Never used"_s));
    const auto stopQuill = qScopeGuard([&app] {
        if (const std::optional<qint32> started = app.waitUntilStarted(0))
            ::kill(*started, SIGKILL);
    });
    QTest::mouseClick(qobject_cast<InternalAppRow *>(list->rowWidget(u"com.example.Quill"_s))->openButton(),
        Qt::LeftButton);
    const std::optional<qint32> pid = app.waitUntilStarted(kRowsWaitMs);
    ASSERT_TRUE(pid.has_value());
    EXPECT_FALSE(view.state().errorMessage());
    view.state().reload();
    EXPECT_TRUE(rowSays(u"Today"_s));
}

namespace
{

// A real click of the left button in the middle of `widget`, through the X server, once the
// widget has seen the pointer come in (as a user's click follows the pointer's arrival).
bool clickReally(const QWidget &widget)
{
    // A row made again meanwhile takes its buttons along: then the click is not given.
    const QPointer<const QWidget> target(&widget);
    return RealPointer::moveTo(widget, widget.rect().center())
        && QTest::qWaitFor([&] { return !target || target->underMouse(); }, kRowsWaitMs) && target && RealPointer::click();
}

// The engine's finished move also schedules the registry's own reload. Let it pass before a
// view is made: landing under a click to come, it would rebuild the rows and lose the click.
bool registryHoldsOnceSettled(std::size_t count)
{
    RelocatedAppRegistry &registry = RelocatedAppRegistry::shared();
    QCoreApplication::processEvents();
    registry.reload();
    return QTest::qWaitFor(
        [&] { return !registry.hasPendingReload() && registry.entries().size() == count; }, kRowsWaitMs);
}

AppEntry discovered(const QString &path)
{
    std::optional<AppEntry> built;
    QObject context;
    AppDiscovery::entry(path, &context, [&built](AppEntry entry) { built = std::move(entry); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return built.has_value(); }, kRowsWaitMs));
    return built.value_or(AppEntry {});
}

// A real offload of `app` by the shared offloader; its record.
std::optional<OffloadRecord> offloadForReal(const QString &path, const QString &drive)
{
    AppOffloader &offloader = AppOffloader::shared();
    bool done = false;
    offloader.offload(discovered(path), drive, [&done] { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, kRowsWaitMs) || offloader.lastError()) {
        ADD_FAILURE() << offloader.lastError().value_or(u"the offload never ended"_s).toStdString();
        return std::nullopt;
    }
    for (const OffloadRecord &record : offloader.records()) {
        if (record.originalBundlePath == path)
            return record;
    }
    ADD_FAILURE() << "no record for " << path.toStdString();
    return std::nullopt;
}

// The items' names in the drive's Trash, with the original path each info file gives.
QMap<QString, QString> trashedOnDrive(const QString &drive)
{
    QMap<QString, QString> trashed;
    const QString folder = drive + u"/.Trash-"_s + QString::number(::getuid());
    for (const QFileInfo &info : QDir(folder + u"/info"_s).entryInfoList({ u"*.trashinfo"_s }, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Path="))
                trashed.insert(info.completeBaseName(),
                    QUrl::fromPercentEncoding(line.mid(5)));
        }
    }
    return trashed;
}

// The row on screen once the list has made its rows for what the stores published last (a
// showing and a publication each make them again).
template <typename Row> Row *shownRow(AppsWindowView &view, Tab tab, const QString &key)
{
    view.state().setSelectedTab(tab);
    Row *row = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            QPointer<Row> found = qobject_cast<Row *>(view.tabContent(tab)->list()->rowWidget(key));
            QCoreApplication::processEvents();
            row = found;
            return row && row == view.tabContent(tab)->list()->rowWidget(key) && row->isVisible();
        },
        kRowsWaitMs))
        << key.toStdString();
    return row;
}

} // namespace

// Restore and Remove clicked on the Offloaded rows of two apps the real offloader archived:
// the restored app is back in its place as it was and leaves the tab; Remove asks first, and
// only the confirmation's Move to Trash sends the archive into the drive's Trash.
TEST_F(AppsTabRowsTest, RestoreAndRemoveClickedOnOffloadedRows)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    FixtureApp::Options options;
    options.name = u"Quill"_s;
    options.identifier = u"com.example.Quill"_s;
    options.withFramework = true;
    options.fillerFiles = 6;
    options.fillerBytes = 20'000;
    const FixtureApp quill = system.add(system.systemPath(u"/Applications"_s), options);
    const FixtureApp kite = system.add(system.systemPath(u"/Applications"_s), u"Kite"_s, u"com.example.Kite"_s);
    ASSERT_TRUE(quill.isValid() && kite.isValid());
    ASSERT_TRUE(::chmod(QFile::encodeName(quill.executablePath()).constData(), 0750) == 0);
    const QStringList quillBefore = TreeFiles::listing(quill.path());
    const std::optional<OffloadRecord> quillRecord = offloadForReal(quill.path(), drive.path());
    const std::optional<OffloadRecord> kiteRecord = offloadForReal(kite.path(), drive.path());
    ASSERT_TRUE(quillRecord && kiteRecord);
    ASSERT_FALSE(QFileInfo::exists(quill.path()));

    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowView view(&status, false, nullptr, m_held.services());
    view.resize(1000, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    m_held.pending.back()({});
    AppOffloader &offloader = AppOffloader::shared();

    ASSERT_TRUE(shownRow<OffloadedAppRow>(view, Tab::Offloaded, quillRecord->id));
    shoot(view, u"offloaded-two"_s);
    // A store that publishes makes the rows again: the one on screen now.
    OffloadedAppRow *row = shownRow<OffloadedAppRow>(view, Tab::Offloaded, quillRecord->id);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->restoreButton()->isEnabled());
    QStringList busy;
    QObject watcher;
    QObject::connect(&offloader, &AppOffloader::busyKeyChanged, &watcher,
        [&] { busy << offloader.busyKey().value_or(u"-"_s); });
    ASSERT_TRUE(clickReally(*row->restoreButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().size() == 1 && !offloader.busyKey(); }, kRowsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError()) << offloader.lastError()->toStdString();
    EXPECT_EQ(busy, (QStringList { quillRecord->id, u"-"_s }));
    EXPECT_EQ(offloader.records().front().id, kiteRecord->id);
    // Back where it was, as it was: names, modes, contents and the framework's links.
    ASSERT_TRUE(QFileInfo(quill.path()).isDir());
    EXPECT_FALSE(QFileInfo(quill.path()).isSymLink());
    EXPECT_EQ(TreeFiles::listing(quill.path()), quillBefore);
    EXPECT_FALSE(QFileInfo::exists(quillRecord->archiveDir));
    AppRowList *list = view.tabContent(Tab::Offloaded)->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 1 && !list->rowWidget(quillRecord->id); }, kRowsWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowWidget(kiteRecord->id) != nullptr; }, kRowsWaitMs));
    shoot(view, u"offloaded-after-restore"_s);

    // Remove: a confirmation first; Cancel keeps everything.
    const auto confirmation = [&] {
        QMessageBox *box = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (box = view.dialogs()->removalConfirmation()) && box->isVisible(); },
            kRowsWaitMs));
        return box;
    };
    const auto buttonOf = [](QMessageBox &box, const QString &text) -> QAbstractButton * {
        for (QAbstractButton *b : box.buttons()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    };
    row = shownRow<OffloadedAppRow>(view, Tab::Offloaded, kiteRecord->id);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->removeButton()->isEnabled());
    ASSERT_TRUE(clickReally(*row->removeButton()));
    QMessageBox *box = confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Remove “Kite”?"_s);
    EXPECT_EQ(box->informativeText(),
        u"This permanently removes “Kite” and its archived data from your fast drive (moved to the Trash). You won't be able to restore it afterward."_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    WidgetChecks::awaitScreenCaughtUp(*box, 5000);
    WidgetChecks::saveScreenImage(u"apps-tabs-remove-confirmation"_s);
    ASSERT_TRUE(clickReally(*buttonOf(*box, u"Cancel"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.dialogs()->removalConfirmation(); }, kRowsWaitMs));
    EXPECT_FALSE(view.state().removalCandidate());
    QTest::qWait(200);
    EXPECT_EQ(offloader.records().size(), 1u);
    EXPECT_TRUE(QFileInfo(kiteRecord->archiveDir).isDir());

    row = shownRow<OffloadedAppRow>(view, Tab::Offloaded, kiteRecord->id);
    ASSERT_TRUE(row);
    ASSERT_TRUE(clickReally(*row->removeButton()));
    box = confirmation();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    ASSERT_TRUE(clickReally(*buttonOf(*box, u"Move to Trash"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().empty() && !offloader.busyKey(); }, kRowsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError());
    EXPECT_FALSE(QFileInfo::exists(kiteRecord->archiveDir));
    const QMap<QString, QString> trashed = trashedOnDrive(drive.path());
    ASSERT_EQ(trashed.values(), QStringList { kiteRecord->archiveDir }) << trashed.keys().join(u", "_s).toStdString();
    // The archive whole, the bundle in it.
    const QString inTrash = drive.path() + u"/.Trash-"_s + QString::number(::getuid()) + u"/files/"_s + trashed.firstKey();
    for (const OffloadRecord::Archived &item : kiteRecord->items) {
        const QString there = inTrash + u'/' + QDir(kiteRecord->archiveDir).relativeFilePath(item.archivedPath);
        EXPECT_TRUE(QFileInfo::exists(there)) << there.toStdString();
        if (item.isBundle)
            EXPECT_TRUE(QFileInfo(there + u"/Contents/Info.plist"_s).isFile()) << there.toStdString();
    }
    AppsTabContent *content = view.tabContent(Tab::Offloaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->shown() == content->emptyState(); }, kRowsWaitMs));
    shoot(view, u"offloaded-after-remove"_s);
    expectWholeMessage(*content->emptyState());
}

// Offload clicked on the Moved row of an app the real engine moved: the bundle on the drive is
// archived, the link in its old place goes, the app leaves the Moved tab for the Offloaded one.
TEST_F(AppsTabRowsTest, OffloadClickedOnAMovedRow)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    FixtureApp::Options options;
    options.name = u"Maps"_s;
    options.identifier = u"com.example.Maps"_s;
    options.fillerFiles = 4;
    options.fillerBytes = 16'000;
    const FixtureApp maps(m_home.file(u"Applications"_s), options);
    ASSERT_TRUE(maps.isValid());
    const QStringList before = TreeFiles::listing(maps.path());
    const QString apps = perMacFolder(drive.path()) + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(apps));
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    const AppEntry entry = discovered(maps.path());
    engine.enqueue(entry, apps, m_held.services().classify({ entry, entry.path, {} }), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && engine.batchDone() == 1; }, kRowsWaitMs));
    ASSERT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QFileInfo(maps.path()).isSymLink());
    ASSERT_TRUE(registryHoldsOnceSettled(1));
    const RelocatedAppEntry moved = RelocatedAppRegistry::shared().entries().front();
    // As the launch ties them: an offloaded app is no longer relocated.
    AppDelegate::connectOffloaderToRelocation();
    AppOffloader &offloader = AppOffloader::shared();

    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowState::Services services = m_held.services();
    services.engine = &engine;
    AppsWindowView view(&status, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    m_held.pending.back()({});
    const QString key = moved.id.toString(QUuid::WithoutBraces);
    ASSERT_TRUE(shownRow<MovedAppRow>(view, Tab::Moved, key));
    shoot(view, u"moved-before-offload"_s);
    MovedAppRow *row = shownRow<MovedAppRow>(view, Tab::Moved, key);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->offloadButton()->isEnabled());
    EXPECT_EQ(row->offloadButton()->toolTip(),
        u"Archive Maps and its data so it stops taking any internal space. Restore it any time."_s);
    ASSERT_TRUE(clickReally(*row->offloadButton()));
    // No confirmation: the offloader starts at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().size() == 1 && !offloader.busyKey(); }, kRowsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError()) << offloader.lastError()->toStdString();
    const OffloadRecord record = offloader.records().front();
    EXPECT_EQ(record.displayName, u"Maps"_s);
    EXPECT_EQ(record.originalBundlePath, maps.path());
    EXPECT_FALSE(QFileInfo::exists(maps.path()) || QFileInfo(maps.path()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(moved.nvmePath));
    const auto archived = std::find_if(
        record.items.begin(), record.items.end(), [](const OffloadRecord::Archived &item) { return item.isBundle; });
    ASSERT_NE(archived, record.items.end());
    EXPECT_EQ(TreeFiles::listing(archived->archivedPath), before);
    EXPECT_FALSE(QFileInfo::exists(AppManifestStore::url(moved.id)));
    ASSERT_TRUE(QTest::qWaitFor([] { return RelocatedAppRegistry::shared().entries().empty(); }, kRowsWaitMs));
    AppsTabContent *movedTab = view.tabContent(Tab::Moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return movedTab->shown() == movedTab->emptyState(); }, kRowsWaitMs));
    EXPECT_TRUE(shownRow<OffloadedAppRow>(view, Tab::Offloaded, record.id));
    shoot(view, u"offloaded-from-moved"_s);
}

namespace
{

const QColor kAtlasColour(0, 128, 128);

// A fixture app in `applications` whose Info.plist names its icon without the extension, as
// bundles do, moved to the drive by the real engine; the app's entry in the registry.
std::optional<RelocatedAppEntry> moveAtlas(
    const QString &applications, const DriveFixture &drive, AppRelocatorEngine &engine,
    const AppsWindowState::Services &services)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(kAtlasColour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    FixtureApp::Options options;
    options.name = u"Atlas"_s;
    options.identifier = u"com.example.Atlas"_s;
    options.extraInfo = { { u"CFBundleIconFile"_s, u"Atlas"_s } };
    options.files = { { u"Contents/Resources/Atlas.icns"_s, png } };
    const FixtureApp app(applications, options);
    EXPECT_TRUE(app.isValid());
    const QString apps = perMacFolder(drive.path()) + u"/Apps"_s;
    EXPECT_TRUE(QDir().mkpath(apps));
    const AppEntry entry = discovered(app.path());
    engine.enqueue(entry, apps, services.classify({ entry, entry.path, {} }), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && engine.batchDone() == 1; }, kRowsWaitMs));
    EXPECT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo(app.path()).isSymLink());
    if (!registryHoldsOnceSettled(1))
        return std::nullopt;
    return RelocatedAppRegistry::shared().entries().front();
}

// The row's icon, as its label shows it.
QImage rowIcon(const QWidget &row)
{
    for (const QLabel *label : row.findChildren<QLabel *>()) {
        if (label->width() == 32 && !label->pixmap().isNull())
            return label->pixmap().toImage();
    }
    return {};
}

} // namespace

TEST_F(AppsTabRowsTest, AMovedRowShowsTheAppsOwnIconAtOnce)
{
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 200 });
    VELMORA_REQUIRE_DRIVE(drive);
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    const std::optional<RelocatedAppEntry> moved =
        moveAtlas(m_home.file(u"Applications"_s), drive, engine, m_held.services());
    ASSERT_TRUE(moved);
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowState::Services services = m_held.services();
    services.engine = &engine;
    AppsWindowView view(&status, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    m_held.pending.back()({});
    MovedAppRow *row = shownRow<MovedAppRow>(view, Tab::Moved, moved->id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->findChildren<QLabel *>(u"placeholderIcon"_s).isEmpty());
    // The first row made already shows the bundle's icon (its Info.plist's name, read from the
    // drive copy), not a blank page waiting for a lookup that never rebuilds the row.
    const QImage icon = rowIcon(*row);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), kAtlasColour);
    shoot(view, u"moved-own-icon"_s);
}

TEST_F(AppsTabRowsTest, AnUnchangedPollKeepsTheRowsAndADriveChangeRebuildsThem)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 200 });
    VELMORA_REQUIRE_DRIVE(drive);
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    const std::optional<RelocatedAppEntry> moved =
        moveAtlas(m_home.file(u"Applications"_s), drive, engine, m_held.services());
    ASSERT_TRUE(moved);
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    AppsWindowState::Services services = m_held.services();
    services.engine = &engine;
    AppsWindowView view(&status, false, nullptr, services);
    view.resize(1000, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    m_held.pending.back()({});
    const QString key = moved->id.toString(QUuid::WithoutBraces);
    AppRowList *list = view.tabContent(Tab::Moved)->list();
    // Other stores go on publishing for a while as the window opens (each rebuilds the rows),
    // and under load the mount table can read short for a moment: a poll counts only when none
    // of the others spoke during it, and most such polls must leave the row under the resting
    // pointer as it was. Before, every poll rebuilt it.
    AppsWindowState &state = view.state();
    std::vector<std::unique_ptr<QSignalSpy>> others;
    for (auto signal : { &AppsWindowState::listsChanged, &AppsWindowState::isLoadingChanged,
             &AppsWindowState::classificationsChanged, &AppsWindowState::movingBackIDsChanged })
        others.push_back(std::make_unique<QSignalSpy>(&state, signal));
    others.push_back(std::make_unique<QSignalSpy>(&state.offloader(), &AppOffloader::busyKeyChanged));
    others.push_back(std::make_unique<QSignalSpy>(&state.relocator(), &AppRelocator::activeOpsChanged));
    for (auto signal : { &AppRelocatorEngine::queueChanged, &AppRelocatorEngine::currentJobChanged,
             &AppRelocatorEngine::lastFailuresChanged })
        others.push_back(std::make_unique<QSignalSpy>(&state.engine(), signal));
    QSignalSpy polled(&status, &StatusModel::statusRefreshed);
    QPointer<MovedAppRow> row;
    int counted = 0;
    int kept = 0;
    for (int attempt = 0; attempt < 40 && kept < 3; ++attempt) {
        if (!row || list->rowWidget(key) != row.data()) {
            row = shownRow<MovedAppRow>(view, Tab::Moved, key);
            ASSERT_TRUE(row);
            // A row made afresh under a pointer at rest is not hovered until it moves: away first.
            ASSERT_TRUE(RealPointer::moveTo(*row, QPoint(2, 2)));
            ASSERT_TRUE(RealPointer::moveTo(*row->moveBackButton(), row->moveBackButton()->rect().center()));
            if (!QTest::qWaitFor([&] { return row && row->moveBackButton()->underMouse(); }, 10000))
                continue;
        }
        for (auto &spy : others)
            spy->clear();
        const int before = int(polled.count());
        ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
        QCoreApplication::processEvents();
        ASSERT_EQ(polled.count(), before + 1);
        if (std::any_of(others.begin(), others.end(), [](const auto &spy) { return !spy->isEmpty(); }))
            continue;
        ++counted;
        if (row && list->rowWidget(key) == row.data())
            ++kept;
    }
    EXPECT_GE(kept, 3) << "unchanged polls rebuilt the row " << counted - kept << " times in " << counted;
    row = shownRow<MovedAppRow>(view, Tab::Moved, key);
    ASSERT_TRUE(row);
    shoot(view, u"moved-hover-after-poll"_s);

    // The age line follows the clock in place.
    const QDateTime later = QDateTime::currentDateTime().addDays(5);
    row->showAge(later);
    EXPECT_TRUE(lineTexts(*row).contains(AppRowRules::movedLine(*moved, later)))
        << lineTexts(*row).join(u" | "_s).toStdString();

    // The drive pulled: the same status text, but the rows show the drive's absence.
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(reportDrive(status, drive.path().toUtf8()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowWidget(key) != row.data(); }, kRowsWaitMs))
        << "the drive's going left the row as it was";
    MovedAppRow *rebuilt = shownRow<MovedAppRow>(view, Tab::Moved, key);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->moveBackButton()->isEnabled());
    shoot(view, u"moved-after-unplug"_s);
}
