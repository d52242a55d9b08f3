// Restore, Remove and Offload clicked through the X server on the Apps tabs' rows, on what
// the real offloader and engine left on the drive; the Moved rows' icons and how the rows
// follow the status polls.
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
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppShell/AppDelegate.h"
#include "AppsWindow/SpotlightOffer.h"
#include "AppsWindow/Views/AppRowList.h"
#include "AppsWindow/Views/AppTabRows.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsTabContents.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppsWindow/Views/SpotlightFixSheet.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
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

#include "AppsTabRowsFixture.h"
#include "DriveStatus.h"

using namespace Qt::StringLiterals;
using namespace AppsTabRows;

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

// A real offload of `app` by the shared offloader; its record.
std::optional<OffloadRecord> offloadForReal(const QString &path, const QString &drive)
{
    AppOffloader &offloader = AppOffloader::shared();
    bool done = false;
    offloader.offload(discoveredEntry(path, kRowsWaitMs), drive, [&done] { done = true; });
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

// The Apps window over `engine`, on screen, its status naming the drive at `drive`.
struct ShownAppsWindow {
    ShownAppsWindow(const QString &drive, AppRelocatorEngine &engine, HeldServices &held)
        : reported(reportDrive(status, drive.toUtf8()))
        , view(&status, false, nullptr, withEngine(held.services(), engine))
    {
        view.resize(1000, 480);
        view.show();
        ready = reported && QTest::qWaitForWindowExposed(&view);
    }
    static AppsWindowState::Services withEngine(AppsWindowState::Services services, AppRelocatorEngine &engine)
    {
        services.engine = &engine;
        return services;
    }

    StatusModel status { nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); } };
    bool reported;
    AppsWindowView view;
    bool ready = false;
};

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
    const AppEntry entry = discoveredEntry(maps.path(), kRowsWaitMs);
    engine.enqueue(entry, apps, m_held.services().classify({ entry, entry.path, {} }), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && engine.batchDone() == 1; }, kRowsWaitMs));
    ASSERT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QFileInfo(maps.path()).isSymLink());
    ASSERT_TRUE(registryHoldsOnceSettled(1));
    const RelocatedAppEntry moved = RelocatedAppRegistry::shared().entries().front();
    // As the launch ties them: an offloaded app is no longer relocated.
    AppDelegate::connectOffloaderToRelocation();
    AppOffloader &offloader = AppOffloader::shared();

    ShownAppsWindow shown(drive.path(), engine, m_held);
    ASSERT_TRUE(shown.ready);
    AppsWindowView &view = shown.view;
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
    const AppEntry entry = discoveredEntry(app.path(), kRowsWaitMs);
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
    ShownAppsWindow shown(drive.path(), engine, m_held);
    ASSERT_TRUE(shown.ready);
    AppsWindowView &view = shown.view;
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
    ShownAppsWindow shown(drive.path(), engine, m_held);
    ASSERT_TRUE(shown.ready);
    StatusModel &status = shown.status;
    AppsWindowView &view = shown.view;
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

// The Spotlight offer through the window, with the real mdutil and the real engine: the Move of
// a bundle of 2,000 files bound for a drive Spotlight indexes brings the sheet and queues
// nothing; its Return switches indexing off on the drive (through the administrator backend)
// and moves the app; the next large bundle then moves without the sheet.
TEST_F(AppsTabRowsTest, ALargeBundleBoundForAnIndexedDriveGetsTheSpotlightSheetFirst)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 200 });
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir tools;
    const QString pkexec = tools.path() + u"/pkexec"_s;
    ASSERT_TRUE(TreeFiles::writeFile(pkexec, "#!/bin/sh\nexec \"$@\"\n", 0755));
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(pkexec));
    const auto backToTheSystemsPrompt = qScopeGuard([] { PrivilegedSession::shared().setRunner(nullptr); });
    FixtureApp::Options options;
    options.fillerFiles = SpotlightOffer::kFileThreshold;
    options.fillerBytes = 8;
    options.name = u"Atlas"_s;
    options.identifier = u"com.example.Atlas"_s;
    const FixtureApp atlas(m_home.file(u"Applications"_s), options);
    options.name = u"Brush"_s;
    options.identifier = u"com.example.Brush"_s;
    const FixtureApp brush(m_home.file(u"Applications"_s), options);
    ASSERT_TRUE(atlas.isValid() && brush.isValid());
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path()) + u"/Apps"_s));
    const QString marker = drive.path() + u"/.metadata_never_index"_s;
    ASSERT_FALSE(QFileInfo::exists(marker));

    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    ShownAppsWindow shown(drive.path(), engine, m_held);
    ASSERT_TRUE(shown.ready);
    AppsWindowView &view = shown.view;
    const AppEntry atlasEntry = discoveredEntry(atlas.path(), kRowsWaitMs);
    const AppEntry brushEntry = discoveredEntry(brush.path(), kRowsWaitMs);
    m_held.pending.back()({ atlasEntry, brushEntry });
    const std::size_t discoveries = m_held.pending.size();
    AppsWindowState &state = view.state();
    int offers = 0;
    QObject::connect(&state, &AppsWindowState::spotlightFixSuggestionChanged, &view, [&] {
        if (state.spotlightFixSuggestion())
            ++offers;
    });

    InternalAppRow *row = shownRow<InternalAppRow>(view, Tab::Internal, atlasEntry.id);
    ASSERT_TRUE(row && row->moveButton());
    ASSERT_TRUE(clickReally(*row->moveButton()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.dialogs()->spotlightSheet() && view.dialogs()->spotlightSheet()->isVisible(); },
        kRowsWaitMs));
    const std::optional<AppsWindowState::SpotlightFixSuggestion> offered = state.spotlightFixSuggestion();
    ASSERT_TRUE(offered && offered->app && offered->classification);
    EXPECT_EQ(offered->volumePath, drive.path());
    EXPECT_EQ(offered->app->id, atlasEntry.id);
    EXPECT_EQ(offered->classification->tier, 1);
    EXPECT_FALSE(engine.isBusy()) << "the move waits for the sheet";
    shoot(view, u"spotlight-offer"_s);

    QTest::keyClick(view.dialogs()->spotlightSheet(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(atlas.path()).isSymLink() && !engine.isBusy(); }, kRowsWaitMs))
        << engine.lastFailureMessage().value_or(QString()).toStdString();
    EXPECT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(state.spotlightFixSuggestion());
    EXPECT_FALSE(state.errorMessage()) << state.errorMessage()->toStdString();
    EXPECT_TRUE(QFileInfo(marker).isFile()) << "mdutil -i off ran on the drive";
    QProcess mdutil;
    mdutil.start(PlatformTools::path(Tool::Mdutil), { u"-s"_s, drive.path() });
    ASSERT_TRUE(mdutil.waitForFinished(30000));
    EXPECT_EQ(mdutil.readAllStandardOutput(), drive.path().toUtf8() + ":\n\tIndexing disabled.\n");

    // Indexing is off now: the next large bundle moves at once. (The finished move had the
    // window discover again; Brush is still here.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.pending.size() > discoveries; }, kRowsWaitMs));
    m_held.pending.back()({ brushEntry });
    ASSERT_TRUE(registryHoldsOnceSettled(1));
    // Brush's row stands where Atlas's did, under the pointer at rest: away first, so that the
    // row sees the pointer come in.
    row = shownRow<InternalAppRow>(view, Tab::Internal, brushEntry.id);
    ASSERT_TRUE(row && row->moveButton());
    ASSERT_TRUE(RealPointer::moveTo(*row, QPoint(2, 2)));
    row = shownRow<InternalAppRow>(view, Tab::Internal, brushEntry.id);
    ASSERT_TRUE(row && row->moveButton());
    ASSERT_TRUE(clickReally(*row->moveButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(brush.path()).isSymLink() && !engine.isBusy(); }, kRowsWaitMs))
        << engine.lastFailureMessage().value_or(QString()).toStdString();
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(view.dialogs()->spotlightSheet(), nullptr);
}
