// Launch recovery on planted leftovers of interrupted moves: links, quarantined bundles and
// partial drive copies, each row a state a crash can leave; and manifests that must not be
// touched at all.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

#include "AppMoveFixture.h"
#include "AppRelocation/EngineError.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/OrphanBreadcrumb.h"
#include "AppRelocation/RecoveryDriver.h"
#include "Drives/DriveSwitchEngine.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Xattr.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Each test builds the disk state of an interrupted move by hand, saves a matching manifest, runs
// the recovery and looks at what is left. plant() writes the manifest straight to the shared
// store, while makeBundle() puts a one-file bundle at each place a copy could be. Its marker text
// lets which() tell afterwards which copy ended up where. Files and manifest must both be in place
// before recover() runs, since that call reads them. The store lives on between the steps of a
// test, so a manifest closed by one recovery is seen again by the next.
class LaunchRecoveryTest : public AppMoveFixture
{
protected:
    // Waits for the recovery's answer and returns the count it reports. The callback may run
    // before recoverPendingManifests returns; quitting a loop that has not started does nothing,
    // so entering it then would hang. That is why handled is checked before exec.
    int recover()
    {
        std::optional<int> handled;
        QEventLoop loop;
        m_engine.recoverPendingManifests([&](int count) {
            handled = count;
            loop.quit();
        });
        if (!handled)
            loop.exec();
        return *handled;
    }
    // Saves a manifest without creating any file, so a test can describe a state that does not
    // match the disk. The returned copy carries the new id, which is needed to find the stored
    // record later. Passing std::nullopt as the identifier stands for an app that has none.
    AppMoveManifest plant(const QString &originalPath,
        AppMovePhase phase,
        const QString &nvmePath,
        const std::optional<QString> &bundleID = u"com.example.viewer"_s) const
    {
        AppMoveManifest m;
        m.id = QUuid::createUuid();
        m.originalPath = originalPath;
        m.nvmePath = nvmePath;
        m.bundleID = bundleID;
        m.displayName = u"Viewer"_s;
        m.startedAt = QDateTime::currentDateTimeUtc();
        m.phase = phase;
        AppManifestStore::shared().save(m);
        return m;
    }
    // Gives the path only. The names used here are the bundle identifier, a dot and a time, and
    // the recovery finds a bundle by that name.
    QString quarantine(const QString &name) const
    {
        return m_home.file(u".velmora/quarantine/apps/"_s + name);
    }
    // The folder has to exist before the marker is written, which the order of the && keeps. There
    // is no Info.plist, so this is enough for the recovery but not a real app.
    static bool makeBundle(const QString &path, const QByteArray &marker)
    {
        return QDir().mkpath(path + u"/Contents"_s) && TreeFiles::writeFile(path + u"/Contents/which"_s, marker);
    }
    // Empty when there is no bundle or no marker. The read follows links, so a link left at the
    // original place would answer "drive"; the test therefore also checks that the place holds no
    // link.
    static QByteArray which(const QString &bundle)
    {
        QFile file(bundle + u"/Contents/which"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    AppRelocatorEngine m_engine { AppRelocatorEngine::nineStepRunner() };
};

TEST_F(LaunchRecoveryTest, PutsEachInterruptedMoveBack)
{
    // Flags to be added up: the first row is 1 + 4 + 8 = 13. LinkAtOriginal and BundleAtOriginal
    // name the same path, so a row can use just one of them.
    enum Leftover {
        LinkAtOriginal = 1,
        BundleAtOriginal = 2,
        InQuarantine = 4,
        CopyOnDrive = 8,
        CopyOutside = 16,
        OriginalFolderMissing = 32
    };
    struct Case {
        const char *name;
        AppMovePhase phase;
        int leftovers;
        // The start of the expected action list, in the order the steps are taken. RestoreFails
        // gives only "restore_failed:", because the text after it depends on the system's error.
        QString actions;
        QByteArray bundleAfterwards; // which copy is at O; empty: none
        bool copyKept;
        // Empty means that no breadcrumb file may exist.
        QString breadcrumbReason;
    };
    // The rule behind the rows: the drive copy goes only when a real bundle stands at the original
    // place and the copy lies in the managed folder. LinkWithoutQuarantine and RestoreFails end
    // with no local bundle, so the copy stays and a breadcrumb tells where it is. In
    // FolderAndQuarantine the real folder at the original place wins over the quarantined one.
    const Case cases[] = {
        { "LinkQuarantineAndCopy",
            AppMovePhase::Linking,
            LinkAtOriginal | InQuarantine | CopyOnDrive,
            u"removed_symlink, restored_from_quarantine, removed_partial_nvme_copy"_s,
            "quarantine",
            false,
            {} },
        { "NothingAtOriginal",
            AppMovePhase::Linking,
            InQuarantine | CopyOnDrive,
            u"restored_from_quarantine, removed_partial_nvme_copy"_s,
            "quarantine",
            false,
            {} },
        { "StoppedBeforeQuarantine",
            AppMovePhase::Copying,
            BundleAtOriginal | CopyOnDrive,
            u"source_is_real_directory_no_restore_needed, removed_partial_nvme_copy"_s,
            "original",
            false,
            {} },
        { "StoppedBeforeCopy",
            AppMovePhase::Writing,
            BundleAtOriginal,
            u"source_is_real_directory_no_restore_needed"_s,
            "original",
            false,
            {} },
        { "FolderAndQuarantine",
            AppMovePhase::Verifying,
            BundleAtOriginal | InQuarantine | CopyOnDrive,
            u"source_is_real_directory_no_restore_needed, removed_partial_nvme_copy"_s,
            "original",
            false,
            {} },
        { "CopyOutsideManagedRoot",
            AppMovePhase::Linking,
            LinkAtOriginal | InQuarantine | CopyOutside,
            u"removed_symlink, restored_from_quarantine, nvme_cleanup_refused_unsafe_path"_s,
            "quarantine",
            true,
            {} },
        { "LinkWithoutQuarantine",
            AppMovePhase::WaitingForDrive,
            LinkAtOriginal | CopyOnDrive,
            u"removed_symlink, kept_nvme_copy_no_local_bundle"_s,
            {},
            true,
            u"recovery_kept_nvme_copy"_s },
        { "RestoreFails",
            AppMovePhase::Linking,
            InQuarantine | CopyOnDrive | OriginalFolderMissing,
            u"restore_failed:"_s,
            {},
            true,
            u"recovery_restore_failed"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // The Gone folder is not created, so moving the quarantined bundle back into it has to
        // fail.
        const QString folder = (c.leftovers & OriginalFolderMissing) ? apps() + u"/Gone"_s : apps();
        const QString original = folder + u'/' + name + u".app"_s;
        // The outside copy is on the same drive, but not in the folder for moved apps. A row with
        // no copy still gets a path here, and its manifest names a place where nothing is.
        const QString copy =
            ((c.leftovers & CopyOutside) ? m_drive.path() + u"/Elsewhere"_s : appsOnDrive()) + u'/' + name + u".app"_s;
        // Each row has its own identifier, such as com.example.linkquarantineandcopy.
        // FolderAndQuarantine leaves its quarantined bundle behind, and a shared identifier would
        // let a later row pick it up.
        const QString bundleID = u"com.example."_s + name.toLower();
        const QString aside = quarantine(bundleID + u".2024-05-01T12-00-00Z"_s);
        if (c.leftovers & (CopyOnDrive | CopyOutside)) {
            ASSERT_TRUE(makeBundle(copy, "drive"));
        }
        if (c.leftovers & InQuarantine) {
            ASSERT_TRUE(makeBundle(aside, "quarantine"));
        }
        if (c.leftovers & BundleAtOriginal) {
            ASSERT_TRUE(makeBundle(original, "original"));
        }
        if (c.leftovers & LinkAtOriginal) {
            ASSERT_TRUE(TreeFiles::makeLink(copy, original));
        }
        const AppMoveManifest manifest = plant(original, c.phase, copy, bundleID);

        SystemLog::Capture log;
        // Exactly one, although the store still holds the manifests of earlier rows: those are
        // already closed as failed and are not counted.
        EXPECT_EQ(recover(), 1);
        const auto closed = stored(manifest.id);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->phase, AppMovePhase::Failed);
        EXPECT_TRUE(closed->lastError->startsWith(u"Recovered at launch — actions: ["_s + c.actions))
            << closed->lastError->toStdString();
        EXPECT_EQ(which(original), c.bundleAfterwards);
        EXPECT_FALSE(EngineFiles::isSymlink(original));
        EXPECT_EQ(EngineFiles::exists(copy), c.copyKept);
        // The log line carries the same actions without the frame around them. From "Recovered at
        // launch — actions: [a, b]" mid() drops everything up to the bracket and chopped(1) the
        // closing one, which leaves "a, b".
        EXPECT_TRUE(log.contains(u"RecoveryDriver: manifest "_s + uuidText(manifest.id) + u" recovered: "_s
            + closed->lastError->mid(QString(u"Recovered at launch — actions: ["_s).size()).chopped(1)));
        QFile crumb(OrphanBreadcrumb::path(manifest.id));
        EXPECT_EQ(crumb.exists(), !c.breadcrumbReason.isEmpty());
        // Opening fails when there is no breadcrumb, so rows without one skip these checks; the
        // line above has already compared its presence with the row.
        if (crumb.open(QIODevice::ReadOnly)) {
            const auto json = nlohmann::json::parse(crumb.readAll().toStdString(), nullptr, false);
            EXPECT_EQ(json.value("reason", ""), c.breadcrumbReason.toStdString());
            EXPECT_TRUE(QString::fromStdString(json.value("instructions", "")).endsWith(u"`."_s));
        }
        // A second launch leaves a recovered move alone.
        EXPECT_EQ(recover(), 0);
    }
}

// The helper's identifier begins with the app's own identifier and a dot, so matching names by
// that prefix alone would accept it. It is also the newest of the three, so it would then be taken
// first.
TEST_F(LaunchRecoveryTest, TakesOnlyTheMachinesQuarantineNewestFirst)
{
    const QString original = apps() + u"/Viewer.app"_s;
    const QString older = quarantine(u"com.example.viewer.2024-05-01T12-00-00Z"_s);
    const QString newer = quarantine(u"com.example.viewer.2024-06-01T12-00-00Z"_s);
    const QString helper = quarantine(u"com.example.viewer.helper.2024-07-01T12-00-00Z"_s);
    for (const auto &[path, marker] :
        { std::pair { older, "older" }, std::pair { newer, "newer" }, std::pair { helper, "helper" } }) {
        ASSERT_TRUE(makeBundle(path, marker));
    }
    // The ages follow the order of the times in the names: 300 for the oldest, 100 for the helper.
    // The test therefore holds whether the recovery sorts by name or by file time.
    ASSERT_TRUE(TreeFiles::setAge(older, 300));
    ASSERT_TRUE(TreeFiles::setAge(newer, 200));
    ASSERT_TRUE(TreeFiles::setAge(helper, 100));
    // An empty drive path leaves no copy to remove, so the choice of the quarantined bundle is all
    // that is tested.
    plant(original, AppMovePhase::Linking, QString());
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(which(original), "newer");
    EXPECT_TRUE(EngineFiles::exists(older));
    EXPECT_TRUE(EngineFiles::exists(helper));

    // Without an identifier the machine named it "unknown.".
    const QString anonymous = apps() + u"/Anonymous.app"_s;
    ASSERT_TRUE(makeBundle(quarantine(u"unknown.2024-05-01T12-00-00Z"_s), "anonymous"));
    plant(anonymous, AppMovePhase::Linking, QString(), std::nullopt);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(which(anonymous), "anonymous");
}

// A move failed while the drive was away leaves its copy there: once the drive is back the
// recovery removes that copy, and only that one, so the app can be moved again.
TEST_F(LaunchRecoveryTest, RemovesTheCopyAFailedMoveLeftSoTheMoveCanRunAgain)
{
    const FixtureApp app = addApp({ .name = u"Viewer"_s, .identifier = u"com.example.viewer"_s });
    ASSERT_TRUE(app.isValid());
    const QString copy = appsOnDrive() + u"/Viewer.app"_s;
    ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
    // cp -a keeps times, links and attributes, so the copy matches the app. The target must not
    // exist yet: cp would otherwise put the bundle inside it.
    ASSERT_EQ(QProcess::execute(u"cp"_s, { u"-a"_s, app.path(), copy }), 0);
    const AppMoveManifest failed = plant(app.path(), AppMovePhase::Failed, copy);
    // Another move's copy, and a copy a committed manifest names, stay.
    const FixtureApp other = addApp({ .name = u"Other"_s, .identifier = u"com.example.other"_s });
    ASSERT_TRUE(other.isValid());
    const QString otherCopy = appsOnDrive() + u"/Other.app"_s;
    ASSERT_EQ(QProcess::execute(u"cp"_s, { u"-a"_s, other.path(), otherCopy }), 0);
    // This copy carries the id of some other move, not that of the manifest planted next. The path
    // in the manifest alone must not be enough to remove it.
    ASSERT_TRUE(Xattr::set(otherCopy, QString::fromLatin1(NineStepMachine::kRelocatedAttribute),
        uuidText(QUuid::createUuid()).toUtf8(), Xattr::Links::NoFollow));
    plant(other.path(), AppMovePhase::Failed, otherCopy, u"com.example.other"_s);
    const QString committedCopy = appsOnDrive() + u"/Kept.app"_s;
    ASSERT_TRUE(makeBundle(committedCopy, "drive"));
    ASSERT_TRUE(makeBundle(apps() + u"/Kept.app"_s, "local"));
    plant(apps() + u"/Kept.app"_s, AppMovePhase::Failed, committedCopy, u"com.example.kept"_s);
    // The same copy is named by a failed and by a finished manifest. The finished one must win,
    // because for that move the drive copy is the app itself.
    plant(apps() + u"/Kept.app"_s, AppMovePhase::Done, committedCopy, u"com.example.kept"_s);

    // runMachine() returns the failure, or nothing on success. This run shows the problem first:
    // the leftover copy occupies the target and the move is refused.
    const auto refused = runMachine(NineStepMachine::create(jobFor(app, u"com.example.viewer"_s)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, EngineError::nvmeCopyExists(copy).description());
    recover();
    EXPECT_FALSE(EngineFiles::exists(copy));
    EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
    EXPECT_TRUE(EngineFiles::isDirectory(otherCopy));
    EXPECT_TRUE(EngineFiles::isDirectory(committedCopy));
    // Removing the copy does not reopen the failed move; its record keeps its phase.
    EXPECT_EQ(stored(failed.id)->phase, AppMovePhase::Failed);

    // The same job now succeeds, and the link points to the path that was blocked before.
    EXPECT_FALSE(runMachine(NineStepMachine::create(jobFor(app, u"com.example.viewer"_s))));
    EXPECT_EQ(EngineFiles::readLink(app.path()), copy);
}

// The table mixes two kinds of rows: unfinished moves with an original path outside the allowed
// folders, and finished moves with a good path. The first kind is rejected and set aside, the
// second kind is not touched. Neither counts as recovered.
TEST_F(LaunchRecoveryTest, LeavesManifestsOutsideTheApplicationFoldersAndFinishedOnesAlone)
{
    const QString copy = appsOnDrive() + u"/Viewer.app"_s;
    ASSERT_TRUE(makeBundle(copy, "drive"));
    const QString desktop = m_home.file(u"Desktop/Viewer.app"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktop).path()));
    // A real link on the Desktop to a real copy gives a recovery that believed the manifest
    // something to remove. Both must still be there at the end.
    ASSERT_TRUE(TreeFiles::makeLink(copy, desktop));
    struct Case {
        const char *name;
        QString originalPath;
        AppMovePhase phase;
    };
    // ClimbsOut and SystemLookAlike begin with an allowed folder and leave it through "..", so
    // comparing the start of the text would accept them. Relative names no fixed place at all.
    const Case cases[] = {
        { "Desktop", desktop, AppMovePhase::Linking },
        { "ClimbsOut", apps() + u"/../Desktop/Viewer.app"_s, AppMovePhase::Linking },
        { "Relative", u"Applications/Viewer.app"_s, AppMovePhase::Copying },
        { "SystemLookAlike", PlatformPaths::applicationsFolder() + u"/../tmp/Viewer.app"_s, AppMovePhase::Linking },
        { "Done", apps() + u"/Viewer.app"_s, AppMovePhase::Done },
        { "Cancelled", apps() + u"/Viewer.app"_s, AppMovePhase::Cancelled },
        { "Failed", apps() + u"/Viewer.app"_s, AppMovePhase::Failed },
    };
    std::vector<AppMoveManifest> planted;
    for (const Case &c : cases)
        planted.push_back(plant(c.originalPath, c.phase, copy));
    // Capture starts after planting and before the recovery, so the messages searched below come
    // from the recovery.
    SystemLog::Capture log;
    EXPECT_EQ(recover(), 0);
    for (std::size_t i = 0; i < planted.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // In this table the unfinished phases are exactly the rows with a bad path, so one flag
        // decides the whole expectation. The log check works both ways: a finished manifest must
        // not be reported as rejected.
        const bool pending = cases[i].phase == AppMovePhase::Linking || cases[i].phase == AppMovePhase::Copying;
        EXPECT_EQ(log.contains(u"AppRelocatorEngine.recoverPendingManifests: rejecting manifest "_s
                      + uuidText(planted[i].id) + u" — originalPath "_s + cases[i].originalPath
                      + u" does not resolve under any canonical /Applications root"_s),
            pending);
        // A rejected one is set aside unchanged, where no one counts it as a move in progress.
        const QString name = uuidText(planted[i].id) + u".json"_s;
        const QString aside = AppManifestStore::setAsideFolder() + u'/' + name;
        const auto after = stored(planted[i].id);
        // The rejected manifest must be gone from the store, yet readable in the set-aside folder
        // with its phase and path as planted.
        if (pending) {
            EXPECT_FALSE(after);
            const std::optional<AppMoveManifest> kept =
                AppMoveManifest::decode(FileChecks::contentOf(aside));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->phase, planted[i].phase);
            EXPECT_EQ(kept->originalPath, cases[i].originalPath);
            EXPECT_TRUE(log.contains(u"AppRelocatorEngine.recoverPendingManifests: set aside rejected manifest "_s
                + uuidText(planted[i].id) + u" as "_s + aside));
        } else {
            ASSERT_TRUE(after);
            EXPECT_EQ(after->phase, planted[i].phase);
            // An error text here would mean that the recovery had rewritten a finished manifest.
            EXPECT_FALSE(after->lastError);
            EXPECT_FALSE(QFileInfo::exists(aside));
        }
    }
    // What is left reads as no move in progress to a drive switch.
    for (const auto &[file, manifest] : DriveSwitchEngine::loadManifests(DriveSwitchEngine::appMovesFolder())) {
        // A manifest without a phase gives an empty string, which fails the check as well.
        const std::string phase = manifest.value("phase", "");
        EXPECT_TRUE(phase == "done" || phase == "cancelled" || phase == "failed") << file.toStdString() << ' ' << phase;
    }
    EXPECT_TRUE(EngineFiles::isSymlink(desktop));
    EXPECT_TRUE(EngineFiles::isDirectory(copy));
}

} // namespace
