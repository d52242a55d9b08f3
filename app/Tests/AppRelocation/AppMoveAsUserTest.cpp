// As an unprivileged user with bundles the administrator owns, and an administrator prompt that
// the user dismisses: the move, the rollback's restore and the purge each end where they were,
// saying so. The cases run again as the test user in a child of this program.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/OrphanBreadcrumb.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/PkexecRunner.h"
#include "Platform/SystemLog.h"
#include "Support/FixtureApp.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kPkexecVariable = "VELMORA_TEST_PKEXEC";
// The script ignores its arguments, so the command it is given never runs. 126 is the status
// pkexec itself gives when its dialog is dismissed.
const QByteArray kDismissingPkexec =
    "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n";

// The session is shared by the whole process, so the child calls this before any engine code that
// may ask for administrator rights.
void useDismissingPrompt()
{
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable(kPkexecVariable)));
}

EngineJob jobFor(const QString &bundle, const QString &destDir)
{
    EngineJob job;
    job.id = QUuid::createUuid();
    job.entry.id = u"com.example.system"_s;
    job.entry.path = bundle;
    job.entry.name = u"System App"_s;
    job.entry.bundleID = u"com.example.system"_s;
    job.entry.sizeBytes = 4096;
    job.destDir = destDir;
    return job;
}

// Runs the current test again as the user, after `layOut` (as root) prepared the home.
void runAsUser(const std::function<void(const TestUser::Home &)> &layOut)
{
    TestUser user;
    // GTEST_SKIP returns from this helper, not from the test, so the tests call runAsUser as their
    // last statement.
    if (!user.isAvailable())
        GTEST_SKIP() << user.skipReason().toStdString();
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    layOut(home);
    // The folder is deleted when this object goes out of scope, so it has to outlive the child's
    // run below.
    QTemporaryDir tools;
    // QTemporaryDir gives access to its owner alone, here root. Without 0755 the test user could
    // not reach the script inside.
    ASSERT_EQ(::chmod(QFile::encodeName(tools.path()).constData(), 0755), 0);
    const QString program = tools.path() + u"/pkexec"_s;
    ASSERT_TRUE(TreeFiles::writeFile(program, kDismissingPkexec, 0755));
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kPkexecVariable), program);
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_TRUE(outcome.finished);
    // The child's failed checks happen in another process and show here as a non-zero exit code,
    // so its output is printed to tell which one failed.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

TEST(AppMoveAsUserTest, DismissedPromptForARootOwnedBundleMovesNothing)
{
    if (TestUser::isChild()) {
        useDismissingPrompt();
        const QString bundle = QDir::homePath() + u"/Applications/System App.app"_s;
        const QString destDir = perMacFolder(QDir::homePath() + u"/drive"_s) + u"/Apps"_s;
        // Makes the per-Mac folder but leaves Apps below it to the move.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(destDir).path()));
        const auto machine = NineStepMachine::create(jobFor(bundle, destDir));
        // The outer optional tells whether the callback has run, the inner one holds the failure:
        // empty means still running, holding an empty one means committed.
        std::optional<std::optional<NineStepMachine::Failure>> outcome;
        QEventLoop loop;
        machine->run([&](std::optional<NineStepMachine::Failure> failure) {
            outcome = failure;
            loop.quit();
        });
        // The callback may run before run() returns. quit() does nothing on a loop that has not
        // started, so an unconditional exec() would then wait forever.
        if (!outcome)
            loop.exec();
        ASSERT_TRUE(*outcome);
        EXPECT_EQ((*outcome)->reason, EngineError::adminPromptCancelled().description());
        EXPECT_TRUE(EngineFiles::isDirectory(bundle));
        EXPECT_FALSE(EngineFiles::isSymlink(bundle));
        EXPECT_FALSE(EngineFiles::exists(destDir + u"/System App.app"_s));
        EXPECT_FALSE(EngineFiles::exists(machine->quarantineURL()));
        // The refused move still leaves one record, closed as Failed.
        const auto manifests = AppManifestStore::shared().loadAll();
        ASSERT_EQ(manifests.size(), 1u);
        EXPECT_EQ(manifests[0].phase, AppMovePhase::Failed);
        return;
    }
    runAsUser([](const TestUser::Home &home) {
        // The administrator's: the folder and the bundle, readable by everyone.
        const FixtureApp app(home.file(u"Applications"_s), u"System App"_s, u"com.example.system"_s);
        ASSERT_TRUE(app.isValid());
        // The capital X adds the execute bit to folders and to files that already have one, so the
        // user can enter and read the bundle but gains no write access.
        ASSERT_TRUE(TreeFiles::run(u"chmod"_s, { u"-R"_s, u"a+rX"_s, home.file(u"Applications"_s) }));
    });
}

TEST(AppMoveAsUserTest, DismissedPromptLeavesTheBundleInQuarantineWithANote)
{
    if (TestUser::isChild()) {
        useDismissingPrompt();
        // The bundle's old place is in a folder the user cannot write, the bundle aside in quarantine.
        const QString bundle = QDir::homePath() + u"/Locked/Viewer.app"_s;
        const QString destDir = perMacFolder(QDir::homePath() + u"/drive"_s) + u"/Apps"_s;
        ASSERT_TRUE(QDir().mkpath(destDir));
        const auto machine = NineStepMachine::create(jobFor(bundle, destDir));
        // Runs the first step alone; the state a later step would leave is laid out by hand below.
        machine->step1Record([](std::optional<QString>) {});
        const QString quarantine = machine->quarantineURL();
        // This folder stands for the bundle set aside. Nothing is created at the old place, so the
        // rollback has something to restore and a free spot to restore it to.
        ASSERT_TRUE(QDir().mkpath(quarantine + u"/Contents"_s));
        SystemLog::Capture log;
        bool finished = false;
        QEventLoop loop;
        machine->rollback(u"lsregister failed (exit 1): "_s, [&] {
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
        EXPECT_TRUE(EngineFiles::isDirectory(quarantine));
        EXPECT_FALSE(EngineFiles::exists(bundle));
        const QStringList lines = log.lines();
        // Matches up to " error=" and leaves the system's error text after it open.
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.startsWith(
                u"AppRelocatorEngine.rollback: CRITICAL — failed to move quarantine back to source. quarantine="_s
                + quarantine + u" source="_s + bundle + u" error="_s);
        })) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(
            lines.contains(u"AppRelocatorEngine.rollback: CRITICAL — post-restore validation failed for "_s + bundle));
        QFile crumb(OrphanBreadcrumb::path(machine->manifest().id));
        ASSERT_TRUE(crumb.open(QIODevice::ReadOnly));
        // With false as the third argument, damaged JSON gives a discarded value instead of an
        // exception.
        const auto json = nlohmann::json::parse(crumb.readAll().toStdString(), nullptr, false);
        // The validation note replaced the failed restore's.
        EXPECT_EQ(json.value("reason", ""), "rollback_post_restore_invalid");
        EXPECT_EQ(json.value("error", ""), "source not a directory after restore");
        return;
    }
    // Root makes the folder and keeps it, which is what stops the child from putting the bundle
    // back.
    runAsUser([](const TestUser::Home &home) { ASSERT_TRUE(QDir().mkpath(home.file(u"Locked"_s))); });
}

TEST(AppMoveAsUserTest, RootOwnedQuarantinesStayWhenThePromptIsDismissed)
{
    // Both paths are relative to the home and used by both passes: root builds the entries, the
    // child looks for them.
    const QString purged = u".velmora/quarantine/apps/com.example.system.2024-05-01T12-00-00Z"_s;
    const QString reclaimed = u".velmora/quarantine/apps/com.example.system.2024-04-01T12-00-00Z"_s;
    if (TestUser::isChild()) {
        useDismissingPrompt();
        const QString entry = QDir::homePath() + u'/' + purged;
        SystemLog::Capture log;
        AppRelocatorEngine::purgeQuarantineDir(entry);
        EXPECT_TRUE(EngineFiles::isDirectory(entry));
        const QStringList lines = log.lines().filter(u"AppRelocatorEngine."_s);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(
            lines[0].startsWith(u"AppRelocatorEngine.purgeQuarantineDir: could not remove "_s + entry + u": "_s));

        SystemLog::Capture reclaim;
        AppRelocatorEngine::reclaimCommittedQuarantines({ u"com.example.system"_s });
        EXPECT_TRUE(EngineFiles::isDirectory(QDir::homePath() + u'/' + reclaimed));
        // The purge above left its entry in place, so the identifier matches both folders: 0
        // reclaimed and 2 skipped, not 1.
        EXPECT_TRUE(reclaim.contains(
            u"AppRelocatorEngine.reclaimCommittedQuarantines: reclaimed 0 quarantine(s) (~0 MB), skipped 2 root-owned."_s));
        return;
    }
    runAsUser([&](const TestUser::Home &home) {
        // The user's own folders, the administrator's bundles inside them.
        TestUser user;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home.file(purged)).path()));
        // This must come before the loop. It hands the user the folders that exist so far, while
        // the bundles made afterwards stay root's; run later, -R would give those away too and no
        // prompt would be needed.
        ASSERT_TRUE(TreeFiles::run(u"chown"_s,
            { u"-R"_s, QString::number(user.uid()) + u':' + QString::number(user.gid()), home.file(u".velmora"_s) }));
        for (const QString &relative : { purged, reclaimed }) {
            const FixtureApp app(home.file(relative), u"System App"_s, u"com.example.system"_s);
            ASSERT_TRUE(app.isValid());
            ASSERT_TRUE(TreeFiles::run(u"chmod"_s, { u"-R"_s, u"a+rX"_s, home.file(relative) }));
        }
    });
}

} // namespace
