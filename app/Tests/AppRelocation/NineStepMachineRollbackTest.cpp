// The rollback works from what it finds on disk: each row lays out the bundle's old place,
// the quarantine and the drive copy as an interrupted step leaves them, then undoes. Also a
// drive pulled while the copy runs, and the orphan breadcrumbs' file.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>
#include <QTimer>

#include "AppMoveFixture.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/OrphanBreadcrumb.h"

using namespace Qt::StringLiterals;

namespace
{

class NineStepMachineRollbackTest : public AppMoveFixture
{
protected:
    // Runs the rollback to its end whether the callback comes at once or later from the event
    // loop.
    static void rollback(NineStepMachine &machine, const QString &reason)
    {
        bool finished = false;
        QEventLoop loop;
        machine.rollback(reason, [&] {
            finished = true;
            loop.quit();
        });
        // Quitting a loop that isn't running has no effect, so entering it after an immediate
        // callback would hang the test; the flag prevents that.
        if (!finished)
            loop.exec();
    }
    // Gives JSON null when there is no file and a discarded value when the text doesn't parse. A
    // discarded value is neither null nor an object, so a broken breadcrumb fails both kinds of
    // row.
    static nlohmann::json breadcrumb(const QUuid &id)
    {
        QFile file(OrphanBreadcrumb::path(id));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }
};

TEST_F(NineStepMachineRollbackTest, UndoesWhatItFinds)
{
    // What stands at the app's old path when the rollback begins: the real folder, a link to the
    // drive copy, or nothing.
    enum class Source { Bundle, Link, Nothing };
    struct Case {
        const char *name;
        Source source;
        bool inQuarantine;
        bool copyOnDrive;
        // False puts the copy under another folder of the same drive, where the rollback must
        // refuse to delete it.
        bool copyInsideManagedRoot;
        // None makes the quarantine name start with `unknown.` and the breadcrumb carry an empty
        // identifier.
        std::optional<QString> bundleID;
        // Afterwards.
        bool bundleAtSource;
        bool quarantineKept;
        bool copyKept;
        QString breadcrumbReason; // empty: none
        // Start of a line that must be logged; empty means the log isn't checked.
        QString logLine;
    };
    // In `ConcurrentRestore` both the old path and the quarantine hold a bundle. The one at the
    // old path wins, the quarantined one stays with a breadcrumb pointing to it, and the drive
    // copy goes.
    const Case cases[] = {
        { "FailedCopy", Source::Bundle, false, true, true, u"com.example.viewer"_s, true, false, false, {}, {} },
        { "FailedAfterLink", Source::Link, true, true, true, u"com.example.viewer"_s, true, false, false, {}, {} },
        { "FailedBeforeLinkAfterQuarantine",
            Source::Nothing,
            true,
            true,
            true,
            u"com.example.viewer"_s,
            true,
            false,
            false,
            {},
            {} },
        { "ConcurrentRestore",
            Source::Bundle,
            true,
            true,
            true,
            u"com.example.viewer"_s,
            true,
            true,
            false,
            u"rollback_concurrent_restore"_s,
            u"AppRelocatorEngine.rollback: both quarantine and source exist; preserving source, breadcrumbing quarantine"_s },
        { "ConcurrentRestoreWithoutIdentifier",
            Source::Bundle,
            true,
            false,
            true,
            std::nullopt,
            true,
            true,
            false,
            u"rollback_concurrent_restore"_s,
            {} },
        { "CopyOutsideManagedRoot",
            Source::Link,
            true,
            true,
            false,
            u"com.example.viewer"_s,
            true,
            false,
            true,
            {},
            u"AppRelocatorEngine.rollback: REFUSED unsafe NVMe delete (not under a managed root): "_s },
        // Nothing left but the verified copy: it is kept, and the user told where it is.
        { "OnlyTheCopyLeft",
            Source::Link,
            false,
            true,
            true,
            u"com.example.viewer"_s,
            false,
            false,
            true,
            u"rollback_kept_nvme_copy"_s,
            {} },
    };
    // The fixture is shared by the rows, so each app is named after its row to keep paths apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const FixtureApp app = addApp({ .name = name, .identifier = c.bundleID.value_or(QString()) });
        ASSERT_TRUE(app.isValid());
        const QString destDir = c.copyInsideManagedRoot ? appsOnDrive() : m_drive.path() + u"/Elsewhere/Apps"_s;
        ASSERT_TRUE(QDir().mkpath(destDir));
        // Steps are called one by one instead of running the machine, which lets the test stop at
        // the wanted state and arrange the rest by hand.
        const auto machine = NineStepMachine::create(jobFor(app, destDir, c.bundleID));
        machine->step1Record([](std::optional<QString>) {});
        const QString copy = destDir + u'/' + name + u".app"_s;
        // Asked of the machine rather than built here, so that the bundle is put where this
        // machine's rollback will look.
        const QString quarantine = machine->quarantineURL();
        if (c.copyOnDrive) {
            // Made by the machine's own steps, so the copy is the one its record knows.
            std::optional<std::optional<QString>> copied;
            // The outer optional tells whether the copy step has answered, the inner one holds its
            // error. A failed ASSERT inside the lambda leaves just the lambda, so a refused
            // reservation shows up as a wait that runs out.
            machine->step2Reserve([&](std::optional<QString> reserved) {
                ASSERT_FALSE(reserved) << reserved->toStdString();
                machine->step3Copy([&](std::optional<QString> error) { copied = error; });
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return copied.has_value(); }, 60000));
            ASSERT_FALSE(*copied) << (*copied)->toStdString();
            ASSERT_TRUE(EngineFiles::isDirectory(copy));
        }
        // The quarantined bundle is duplicated from the old path, so this has to come before that
        // path is emptied below. `cp -a` keeps links, modes and times.
        if (c.inQuarantine) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(quarantine).path()));
            ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, app.path(), quarantine }));
        }
        if (c.source != Source::Bundle) {
            ASSERT_TRUE(EngineFiles::removeItem(app.path()));
        }
        // The link can be made only once the bundle is gone from the path. In `OnlyTheCopyLeft` it
        // points to the single remaining copy.
        if (c.source == Source::Link) {
            ASSERT_TRUE(TreeFiles::makeLink(copy, app.path()));
        }
        if (!c.bundleID) {
            EXPECT_TRUE(QFileInfo(quarantine).fileName().startsWith(u"unknown."_s));
        }

        // Started after the setup, so lines logged by the copy steps cannot satisfy the check on
        // the rollback's line.
        SystemLog::Capture log;
        rollback(*machine, u"the reason"_s);
        // A link whose target is a folder must not pass for the restored bundle, hence the second
        // condition.
        EXPECT_EQ(EngineFiles::isDirectory(app.path()) && !EngineFiles::isSymlink(app.path()), c.bundleAtSource);
        EXPECT_EQ(EngineFiles::exists(quarantine), c.quarantineKept);
        EXPECT_EQ(EngineFiles::exists(copy), c.copyKept);
        // The stored record is `Failed` with the given reason even in rows where the bundle came
        // back whole.
        const auto manifest = stored(machine->manifest().id);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->phase, AppMovePhase::Failed);
        EXPECT_EQ(manifest->lastError, u"the reason"_s);
        const nlohmann::json crumb = breadcrumb(machine->manifest().id);
        if (c.breadcrumbReason.isEmpty()) {
            EXPECT_TRUE(crumb.is_null());
        } else {
            ASSERT_TRUE(crumb.is_object());
            EXPECT_EQ(crumb.value("reason", ""), c.breadcrumbReason.toStdString());
            // The fallback `?` differs from the empty text expected without an identifier, so
            // leaving the key out fails as well.
            EXPECT_EQ(crumb.value("bundleID", "?"), c.bundleID.value_or(QString()).toStdString());
        }
        if (!c.logLine.isEmpty()) {
            // Matched by prefix because the refusal sentence ends in a colon and the detail that
            // follows isn't spelled out in the table.
            EXPECT_TRUE(std::any_of(log.lines().cbegin(), log.lines().cend(), [&](const QString &line) {
                return line.startsWith(c.logLine);
            })) << log.lines().join(u'\n').toStdString();
        }
        // The newest completion is the one looked at, and comparing its manifest id ties it to
        // this row rather than an earlier one.
        ASSERT_FALSE(completions.empty());
        EXPECT_EQ(completions.back().value(u"success"_s), false);
        EXPECT_EQ(completions.back().value(u"reason"_s), u"the reason"_s);
        EXPECT_EQ(completions.back().value(u"manifestID"_s).value<QUuid>(), machine->manifest().id);
    }
}

TEST_F(NineStepMachineRollbackTest, BreadcrumbHoldsTenTextsAndQuotesEachPath)
{
    // The apostrophe in the name is what puts the shell quoting of the instructions to the test.
    const FixtureApp app = addApp({ .name = u"It's Mine"_s, .identifier = u"com.example.mine"_s });
    ASSERT_TRUE(app.isValid());
    const auto machine = NineStepMachine::create(jobFor(app, u"com.example.mine"_s));
    machine->step1Record([](std::optional<QString>) {});
    SystemLog::Capture log;
    // Called directly, without a rollback, so the reason and the error text are the test's own and
    // can be compared word for word.
    machine->writeOrphanBreadcrumb(u"rollback_restore_failed"_s, u"Permission denied"_s);
    const QString file = OrphanBreadcrumb::path(machine->manifest().id);
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    const nlohmann::json crumb = breadcrumb(machine->manifest().id);
    ASSERT_TRUE(crumb.is_object());
    EXPECT_EQ(crumb.size(), 10u);
    for (const auto &[key, value] : crumb.items())
        EXPECT_TRUE(value.is_string()) << key;
    const std::string quarantine = machine->quarantineURL().toStdString();
    // Inside single quotes an apostrophe is written by closing the quote, escaping it and opening
    // again: `It's Mine.app` becomes `It'\''s Mine.app`. The quarantine path goes in unescaped,
    // which holds because its name comes from the identifier and not from the app's name.
    EXPECT_EQ(crumb["instructions"].get<std::string>(),
        "Your app bundle is at `quarantinePath`. To restore manually: `sudo mv '" + quarantine + "' '"
            + app.path().replace(u"'"_s, u"'\\''"_s).toStdString()
            + "'`. If that path is empty, check `nvmePath` — there may be a verified NVMe copy you can rsync back "
              "instead.");
    EXPECT_EQ(crumb["quarantinePath"], quarantine);
    EXPECT_EQ(crumb["reason"], "rollback_restore_failed");
    EXPECT_EQ(crumb["error"], "Permission denied");
    EXPECT_EQ(crumb["manifestID"], uuidText(machine->manifest().id).toStdString());
    EXPECT_TRUE(
        log.contains(u"AppRelocatorEngine: wrote orphan breadcrumb at "_s + file + u" — user must recover manually"_s));
}

// The drive goes while the copy runs: the rollback finds no copy and the bundle where it was.
TEST_F(NineStepMachineRollbackTest, DrivePulledDuringTheCopy)
{
    const FixtureApp app = addApp({ .name = u"Pulled"_s, .fillerFiles = 4, .fillerBytes = 20000 });
    ASSERT_TRUE(app.isValid());
    const auto before = treeDigest(app.path());
    const QString started = m_home.file(u"copy-started"_s);
    const QString release = m_home.file(u"copy-release"_s);
    // The replaced copy program and the timer below meet through two files: `started` says the
    // copy is under way, `release` lets it go on.
    PlatformTools::setToolPathForTesting(Tool::Ditto, heldAt(u"ditto-pulled"_s, Tool::Ditto, started, release));
    QTimer pull;
    // The drive is unplugged before `release` is written; the other way round the copy could
    // finish first and nothing would be interrupted.
    QObject::connect(&pull, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(started))
            return;
        pull.stop();
        EXPECT_TRUE(m_drive.unplug());
        TreeFiles::writeFile(release, "");
    });
    // The timer fires only while events are processed, which here happens during `runMachine`.
    pull.start(20);
    const auto machine = NineStepMachine::create(jobFor(app));
    const auto failure = runMachine(machine);
    ASSERT_TRUE(failure);
    // The drive's loss, not the copy program's failure it caused; the move waits for the drive.
    EXPECT_EQ(failure->reason, u"NVMe disconnected during copy."_s);
    EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    EXPECT_EQ(treeDigest(app.path()), before);
    // Losing the drive leaves the move waiting, not `Failed` as the other rollbacks here do.
    EXPECT_EQ(stored(machine->manifest().id)->phase, AppMovePhase::WaitingForDrive);
    // The drive has to be back before the copy is looked for: while it is away the path is missing
    // whatever the rollback did.
    EXPECT_TRUE(m_drive.replug());
    EXPECT_FALSE(EngineFiles::exists(appsOnDrive() + u"/Pulled.app"_s));
}

} // namespace
