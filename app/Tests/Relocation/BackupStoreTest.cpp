#include "Relocation/BackupStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/ConfigFile.h"
#include "Foundation/PerMacFolder.h"
#include "MoverFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Reason = BackupEmptyReason::Kind;

namespace
{

using namespace MoverTests;

// A file that cannot be opened yields "<missing>" instead of empty bytes, so a comparison tells an
// absent file from an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Names in the settings root that a restore set aside.
QStringList stashes(const QString &root)
{
    // Hidden and System widen the listing to dot names and dangling links, so a leftover of any
    // such kind is counted too.
    return QDir(root).entryList({ u"*.pre-restore-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

TEST(BackupManifestTest, HostAndVersionLines)
{
    TempHome home;
    const QString path = home.file(u"manifest.txt"_s);
    struct Case {
        const char *name;
        std::optional<QByteArray> content;
        std::optional<QString> host;
        std::optional<QString> version;
    };
    // A line splits at its first "=", so "version=a=b" gives "a=b". An empty value counts as
    // absent, a later line replaces an earlier one, and spaces are kept: " host=a" is a different
    // key from "host". Bytes that are not UTF-8 give no value, and neither does a missing file.
    const Case cases[] = {
        { "AsWritten", "backup_date=2026-01-02\nhost=lab-mac\nversion=3\n", u"lab-mac"_s, u"3"_s },
        { "EmptyValueAndEqualsInValue", "host=\nversion=a=b\n", std::nullopt, u"a=b"_s },
        { "LaterWins", "host=a\nhost=b\n", u"b"_s, std::nullopt },
        { "NoTrimming", " host=a\nversion= 2\n", std::nullopt, u" 2"_s },
        { "Binary", QByteArray("host=\xff\xfe\n", 8), std::nullopt, std::nullopt },
        { "Missing", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the Missing case would read the file left by the case before it.
        QFile::remove(path);
        if (c.content)
            ASSERT_TRUE(writeText(path, *c.content));
        const BackupStore::ManifestValues values = BackupStore::readBackupManifest(path);
        EXPECT_EQ(values.host, c.host);
        EXPECT_EQ(values.version, c.version);
    }
}

// The result is the 1-based number of the first line that is more than a comment, a blank or an
// assignment of literal text; no value means the whole text passes.
TEST(PlainSettingsTest, OnlyPlainAssignmentsPass)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<int> badLine;
    };
    const Case cases[] = {
        { "Plain",
            u"# comment\n\nNVMe=\"/Volumes/Fast Drive\"\nexport KEEP=7\nA='$(not run)'\nB=\nC=a.b/c:d # note\n"_s,
            std::nullopt },
        { "ArrayOverLines",
            u"RULES=(\n  \"~/Library/Caches|Home/Library/Caches\"\n  'x y' bare\n)\nD=1\n"_s,
            std::nullopt },
        { "OneLineArray", u"LIST=(a 'b c' \"d\") # c\n"_s, std::nullopt },
        { "CommandSubstitution", u"NVMe=/x\nA=$(touch /tmp/pwned)\n"_s, 2 },
        { "Backticks", u"A=\"`id`\"\n"_s, 1 },
        { "ExpansionInDoubleQuotes", u"A=\"$HOME/x\"\n"_s, 1 },
        { "SeparatorsAreLiteralInDoubleQuotes", u"R=(\"archive_old | ~/In | A;B&C<D>E | 30 |\")\n"_s, std::nullopt },
        { "Semicolon", u"A=1; rm -rf ~\n"_s, 1 },
        { "Pipe", u"A=1 | tee x\n"_s, 1 },
        { "Redirection", u"A=1 >x\n"_s, 1 },
        { "Background", u"A=1 &\n"_s, 1 },
        { "ACommand", u"touch /tmp/pwned\n"_s, 1 },
        { "TwoWords", u"A=1 2\n"_s, 1 },
        { "UnclosedQuote", u"A='open\nB=2\n"_s, 1 },
        { "UnclosedArray", u"R=(\n a\n"_s, 3 },
        { "CommandInArray", u"R=(\n a\n $(id)\n)\n"_s, 3 },
        { "FunctionDefinition", u"f() { id; }\n"_s, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConfigFile::firstNonPlainLine(c.text), c.badLine);
    }
}

// A home and a real drive reported by the status file, with the real service script as
// ~/.velmora/velmora.sh run for the computer named "Lab".
class BackupStoreTest : public ::testing::Test
{
protected:
    // Leaves the backup root uncreated and the tool absent, since the tests for "no backup folder"
    // and "tool not found" start from that state.
    void SetUp() override
    {
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        VELMORA_REQUIRE_DRIVE(drive);
        ASSERT_TRUE(writeText(
            home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
        root = perMacFolder(drive.path()) + u"/Velmora-Backup"_s;
        settings = home.file(u".velmora"_s);
        tool = settings + u"/velmora.sh"_s;
    }
    // The store starts the tool itself, so the harness's settings are copied into this process's
    // environment for the tool to pick up. Only PATH and names beginning with VL_ are taken over;
    // the rest of the environment stays as it was.
    void useRealScript()
    {
        // Gives the script the same computer name as SetUp(), so its backup lands under the root
        // that the tests compute with perMacFolder().
        script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\n"_s);
        ScriptHarness::markWorkingFolder(drive.path());
        ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), tool));
        const QProcessEnvironment env = script.environment();
        for (const QString &name : env.keys()) {
            if (name == u"PATH"_s || name.startsWith(u"VL_"_s))
                environment.set(name.toUtf8().constData(), env.value(name));
        }
    }
    void useScript(const QString &body)
    {
        QFile::remove(tool);
        ASSERT_TRUE(writeText(tool, "#!/bin/bash\n" + body.toUtf8() + "\n", 0755));
    }
    // Turns the completion callback into a yes or no: false means it did not come within kWaitMs.
    // The wait keeps the event loop running meanwhile, so a result delivered through it can
    // arrive.
    static bool backUp(BackupStore &store)
    {
        bool done = false;
        store.backupNow([&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }

    // The script harness is built from home, so home must stay declared before it.
    TempHome home;
    ScopedEnvironment environment;
    ScriptHarness script { home };
    DriveFixture drive { { .sizeMiB = 32 } };
    QString root;
    QString settings;
    QString tool;
};

// Steps one store through its states in turn. The answer changes only with refresh(), so each
// change on disk is followed by one; before the first, the reason is Loading.
TEST_F(BackupStoreTest, DatedBackupsNewestFirstAndEachEmptyReason)
{
    BackupStore store;
    EXPECT_EQ(store.emptyReason().kind, Reason::Loading);
    EXPECT_EQ(store.emptyReason().sentence(), u"Backups list is loading…"_s);

    store.refresh();
    EXPECT_EQ(store.emptyReason(), (BackupEmptyReason { Reason::NoBackupFolder, root }));
    EXPECT_EQ(store.emptyReason().sentence(),
        u"NVMe is mounted but no backup folder exists yet at "_s + root
            + u". Click \"Backup now\" to create one, or wait for the next daily snapshot."_s);

    // Four names that must not count as dated: no date at all, a month and day without leading
    // zeros, the right shape but no such calendar day, and a valid date with text after it.
    for (const QString &name : { u"notes"_s, u"2024-1-5"_s, u"2024-13-40"_s, u"2024-01-05x"_s })
        ASSERT_TRUE(QDir().mkpath(root + u'/' + name));
    store.refresh();
    EXPECT_EQ(store.emptyReason(), (BackupEmptyReason { Reason::NoDatedBackups, root }));
    EXPECT_EQ(store.emptyReason().sentence(),
        u"Backup folder "_s + root + u" exists but contains no dated snapshots. Click \"Backup now\" to write one."_s);
    EXPECT_TRUE(store.records().empty());

    ASSERT_TRUE(writeText(root + u"/2024-03-01/manifest.txt"_s, "host=a\nversion=1\n"));
    ASSERT_TRUE(writeText(root + u"/2025-01-02/manifest.txt"_s, "host=b\n"));
    // Has no manifest, yet it is still listed, with host and version absent.
    ASSERT_TRUE(QDir().mkpath(root + u"/2023-12-31"_s));
    store.refresh();
    EXPECT_EQ(store.emptyReason().kind, Reason::None);
    ASSERT_EQ(store.records().size(), 3u);
    // The date comes from the folder name and stands for the start of that day in local time. The
    // folders were made in the order 2024, 2025, 2023, so the expected order shows sorting by date
    // and not by creation.
    EXPECT_EQ(
        store.records()[0], (BackupRecord { root + u"/2025-01-02"_s, QDate(2025, 1, 2).startOfDay(), u"b"_s, {} }));
    EXPECT_EQ(
        store.records()[1], (BackupRecord { root + u"/2024-03-01"_s, QDate(2024, 3, 1).startOfDay(), u"a"_s, u"1"_s }));
    EXPECT_EQ(store.records()[2], (BackupRecord { root + u"/2023-12-31"_s, QDate(2023, 12, 31).startOfDay(), {}, {} }));

    // Unplugged (the mount-point folder left), or no status file: the drive is not mounted.
    ASSERT_TRUE(drive.unplug());
    store.refresh();
    EXPECT_EQ(store.emptyReason().kind, Reason::DriveNotMounted);
    EXPECT_EQ(store.emptyReason().sentence(), u"NVMe drive isn't mounted — connect it and click Refresh."_s);
    EXPECT_TRUE(store.records().empty());
    ASSERT_TRUE(drive.replug());
    // The drive is plugged in again, so the missing status file alone must account for the same
    // reason.
    ASSERT_TRUE(QFile::remove(home.file(u".velmora/state/status.json"_s)));
    store.refresh();
    EXPECT_EQ(store.emptyReason().kind, Reason::DriveNotMounted);
}

TEST_F(BackupStoreTest, TheRealScriptWritesABackupAndSaysWhenTheDriveIsAway)
{
    useRealScript();
    ASSERT_TRUE(writeText(settings + u"/state/keep.json"_s, "{}"));
    BackupStore store;
    ASSERT_TRUE(backUp(store));
    // The script names the day's folder by UTC, so a local date could differ from it for part of
    // the day.
    const QString day = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd"_s);
    EXPECT_EQ(store.lastManualResult(), u"Self-backup written to: "_s + root + u'/' + day);
    EXPECT_TRUE(store.lastManualSucceeded());
    EXPECT_FALSE(store.isBackingUpNow());
    ASSERT_EQ(store.records().size(), 1u);
    EXPECT_EQ(store.records()[0].folder, root + u'/' + day);
    EXPECT_EQ(store.records()[0].version, u"1"_s);
    EXPECT_TRUE(QFile::exists(root + u'/' + day + u"/state/keep.json"_s));

    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(backUp(store));
    EXPECT_EQ(store.lastManualResult(), u"NVMe not mounted — skipping self-backup."_s);
    EXPECT_FALSE(store.lastManualSucceeded());
    EXPECT_EQ(store.emptyReason().kind, Reason::DriveNotMounted);
}

TEST_F(BackupStoreTest, OutcomesOfOtherScriptRunsAndOneRunForTwoPresses)
{
    BackupStore store;
    // No tool has been written yet, so the run ends with the sentence that names the expected
    // path.
    ASSERT_TRUE(backUp(store));
    EXPECT_EQ(store.lastManualResult(), u"Tool not found at "_s + tool + u" — re-run Setup from the menu bar."_s);
    EXPECT_FALSE(store.lastManualSucceeded());

    struct Case {
        const char *name;
        QString body;
        QString result;
        bool succeeded;
    };
    // A silent success gets a stock sentence. A failure shows the exit code and the output of both
    // streams, trimmed at the ends: "  oops" and "more" become "oops\nmore". The last body exits
    // with 0 yet counts as failed, so the store judges that message by its text and not by the
    // exit code.
    const Case cases[] = {
        { "Silent", u"exit 0"_s, u"Backup completed."_s, true },
        { "Failing", u"echo '  oops'; echo 'more' >&2; exit 3"_s, u"Backup failed (exit 3). oops\nmore"_s, false },
        { "SaysNotMounted",
            u"echo 'NVMe not mounted — skipping self-backup.'"_s,
            u"NVMe not mounted — skipping self-backup."_s,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useScript(c.body);
        ASSERT_TRUE(backUp(store));
        EXPECT_EQ(store.lastManualResult(), c.result);
        EXPECT_EQ(store.lastManualSucceeded(), c.succeeded);
    }

    const QString count = home.file(u"runs"_s);
    // Each run adds one line to the count file, and the sleep keeps the first run going while the
    // second press arrives.
    useScript(u"echo run >> '"_s + count + u"'; sleep 0.3; echo done"_s);
    bool first = false;
    bool second = false;
    store.backupNow([&first] { first = true; });
    EXPECT_TRUE(store.isBackingUpNow());
    // Starting a run clears the previous sentence at once, so an old result is not shown beside a
    // run in progress.
    EXPECT_EQ(store.lastManualResult(), std::nullopt);
    store.backupNow([&second] { second = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kWaitMs));
    // Leaves time for a second run or callback to show itself. The second press is dropped whole:
    // its callback is not queued and not called.
    QTest::qWait(200);
    EXPECT_FALSE(second);
    EXPECT_EQ(bytesOf(count), "run\n");
    EXPECT_EQ(store.lastManualResult(), u"done"_s);
}

// Follows one restore over settings that differ from the backup in every part. Nearly every file
// is written with text naming its side, so the checks at the end can tell whether it was restored,
// kept from here or left out.
TEST_F(BackupStoreTest, ARestoreSetsAsideWhatItReplacesAndKeepsWhatStaysLocal)
{
    const QString backup = root + u"/2026-01-02"_s;
    // The backup: settings, a state folder with records of every kind, no sync folder.
    ASSERT_TRUE(writeText(backup + u"/velmora.conf"_s, "NVMe=\"/Volumes/Fast\"\nRULES=(\n  'a|b'\n)\n"));
    ASSERT_TRUE(writeText(backup + u"/state/keep.json"_s, "{\"from\":\"backup\"}"));
    ASSERT_TRUE(writeText(backup + u"/state/nested/deep.json"_s, "deep"));
    // These names belong to this computer, so the backup's copies must lose to the live ones.
    // junk-media/a.png exists only in the backup and must not appear at all.
    for (const QString &name : { u"service.log"_s,
             u"ruzoda/identity.key"_s,
             u"vault.key"_s,
             u"junk-items.ndjson"_s,
             u"junk-media/a.png"_s,
             u"junk-search-index.json"_s,
             u"nested/old.log"_s })
        ASSERT_TRUE(writeText(backup + u"/state/"_s + name, "from the backup"));
    // Must come back as a link with the same target, not as a copy of the file it points to.
    ASSERT_TRUE(TreeFiles::makeLink(u"/etc/hostname"_s, backup + u"/state/outside"_s));
    // A done move, a move that was cleaning up its source, and a record that does not read.
    const QString doomed = home.file(u"Doomed"_s);
    ASSERT_TRUE(writeText(doomed + u"/only-copy.txt"_s, "the only copy\n"));
    MoveManifest done = manifestOf(home.file(u"Music"_s), perMacFolder(drive.path()) + u"/Home"_s, MovePhase::Done);
    // The risky record: a mover that resumed it would go on removing the source folder, which here
    // holds the only copy of its file.
    MoveManifest cleaning = manifestOf(doomed, perMacFolder(drive.path()) + u"/Home"_s, MovePhase::CleaningUp);
    cleaning.replaceSourceWithSymlink = false;
    cleaning.cleanupStartedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(writeText(backup + u"/state/folder-moves/"_s + uuidText(done.id) + u".json"_s, *done.encode()));
    ASSERT_TRUE(writeText(backup + u"/state/folder-moves/"_s + uuidText(cleaning.id) + u".json"_s, *cleaning.encode()));
    ASSERT_TRUE(writeText(backup + u"/state/folder-moves/garbage.json"_s, "{not json"));

    // What is here now.
    ASSERT_TRUE(writeText(settings + u"/velmora.conf"_s, "NVMe=/old\n"));
    ASSERT_TRUE(writeText(settings + u"/state/old.json"_s, "old"));
    // Same names as in the backup, with two exceptions that exist only here: ruzoda/peers.json and
    // junk-media/b.png. Both must survive although the backup knows nothing of them.
    for (const QString &name : { u"service.log"_s,
             u"ruzoda/identity.key"_s,
             u"ruzoda/peers.json"_s,
             u"vault.key"_s,
             u"junk-items.ndjson"_s,
             u"junk-media/b.png"_s,
             u"junk-search-index.json"_s,
             u"nested/old.log"_s })
        ASSERT_TRUE(writeText(settings + u"/state/"_s + name, "live " + name.toUtf8()));
    ASSERT_TRUE(writeText(settings + u"/sync/s.txt"_s, "sync"));

    // A drive's modes (exFAT keeps none) do not reach the settings.
    ASSERT_EQ(::chmod(QFile::encodeName(backup + u"/state/keep.json"_s).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(backup + u"/state/nested"_s).constData(), 0777), 0);
    BackupStore store;
    // No value means success; a failure would return the sentence to show.
    EXPECT_EQ(store.restore(backup), std::nullopt);
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(settings + u"/state/keep.json"_s).constData(), &facts), 0);
    // The backup's 0666 file arrives as 0600 and its 0777 folder as 0700, so access stays with the
    // owner whatever the drive reports.
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(settings + u"/state/nested"_s).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0700u);

    EXPECT_EQ(bytesOf(settings + u"/velmora.conf"_s), "NVMe=\"/Volumes/Fast\"\nRULES=(\n  'a|b'\n)\n");
    EXPECT_EQ(bytesOf(settings + u"/state/keep.json"_s), "{\"from\":\"backup\"}");
    EXPECT_EQ(bytesOf(settings + u"/state/nested/deep.json"_s), "deep");
    // The state folder is replaced, not merged: a file that is only here and not kept as local
    // moves away with the old folder.
    EXPECT_FALSE(QFile::exists(settings + u"/state/old.json"_s));
    // Keeping local files also works inside restored folders: nested/deep.json came from the
    // backup, while nested/old.log beside it is still the live one.
    for (const QString &name : { u"service.log"_s,
             u"ruzoda/identity.key"_s,
             u"ruzoda/peers.json"_s,
             u"vault.key"_s,
             u"junk-items.ndjson"_s,
             u"junk-media/b.png"_s,
             u"junk-search-index.json"_s,
             u"nested/old.log"_s })
        EXPECT_EQ(bytesOf(settings + u"/state/"_s + name), "live " + name.toUtf8()) << name.toStdString();
    EXPECT_FALSE(QFile::exists(settings + u"/state/junk-media/a.png"_s));
    EXPECT_TRUE(LocalFolderMover::isSymlink(settings + u"/state/outside"_s));
    EXPECT_EQ(QFile::symLinkTarget(settings + u"/state/outside"_s), u"/etc/hostname"_s);
    // Of the three move records only the finished one is restored. The one still cleaning up and
    // the one that does not decode are left out, so no restored record can restart work.
    EXPECT_TRUE(QFile::exists(ManifestStore::url(done.id)));
    EXPECT_FALSE(QFile::exists(ManifestStore::url(cleaning.id)));
    EXPECT_FALSE(QFile::exists(ManifestStore::folder() + u"/garbage.json"_s));
    // No sync in the backup: the current one stays, not set aside.
    EXPECT_EQ(bytesOf(settings + u"/sync/s.txt"_s), "sync");

    const QStringList aside = stashes(settings);
    // One for state and one for velmora.conf; sync was not replaced and so has none.
    ASSERT_EQ(aside.size(), 2) << aside.join(u", "_s).toStdString();
    static const QRegularExpression kStash(u"^(state|velmora\\.conf)\\.pre-restore-\\d{4}-\\d{2}-\\d{2}T\\d{6}Z$"_s);
    for (const QString &name : aside)
        EXPECT_TRUE(kStash.match(name).hasMatch()) << name.toStdString();
    // Each filter matches by substring, and with exactly two names in the list it finds one, so
    // first() has an entry to return.
    const QString stashedState = settings + u'/' + aside.filter(u"state"_s).first();
    EXPECT_EQ(bytesOf(stashedState + u"/old.json"_s), "old");
    EXPECT_EQ(bytesOf(settings + u'/' + aside.filter(u"conf"_s).first()), "NVMe=/old\n");

    // The next start finds nothing to resume, so nothing of the home is cleaned up.
    LocalFolderMover mover;
    QSignalSpy reloaded(&mover, &LocalFolderMover::manifestsReloaded);
    ASSERT_TRUE(reloaded.wait(kWaitMs));
    // The manifests are loaded by now; the extra wait gives a wrongly resumed cleanup time to
    // touch the folder before it is checked.
    QTest::qWait(300);
    EXPECT_EQ(bytesOf(doomed + u"/only-copy.txt"_s), "the only copy\n");
    EXPECT_FALSE(mover.job(cleaning.id));
}

// A refused restore returns its sentence and leaves conf, state and the list of set-aside names as
// they were. In the first two cases the backup's state folder is a normal one, so its staying out
// shows that a bad conf stops the whole restore, not just its own part.
TEST_F(BackupStoreTest, ARestoreThatCannotBeTrustedChangesNothing)
{
    const QString backup = root + u"/2026-01-02"_s;
    ASSERT_TRUE(writeText(backup + u"/state/keep.json"_s, "{}"));
    ASSERT_TRUE(writeText(settings + u"/velmora.conf"_s, "NVMe=/old\n"));
    ASSERT_TRUE(writeText(settings + u"/state/old.json"_s, "old"));
    BackupStore store;
    struct Case {
        const char *name;
        // A failed ASSERT inside one of these returns from the lambda only, so the loop still goes
        // on to the restore.
        std::function<void()> prepare;
        QString error;
    };
    // The cases build on one another and depend on this order: the first writes velmora.conf, the
    // second swaps it for a link, and the third removes that link so that only the state folder is
    // left to refuse.
    const Case cases[] = {
        { "CommandSubstitution",
            [&] { ASSERT_TRUE(writeText(backup + u"/velmora.conf"_s, "NVMe=/x\nA=$(touch /tmp/pwned)\n")); },
            u"Could not restore velmora.conf: line 2 is not a plain setting."_s },
        { "ConfIsALink",
            [&] {
                QFile::remove(backup + u"/velmora.conf"_s);
                ASSERT_TRUE(TreeFiles::makeLink(home.file(u"evil.conf"_s), backup + u"/velmora.conf"_s));
                // The target would pass as plain settings, so the refusal can only come from the
                // conf being a link. The expected text is the system's message for ELOOP.
                ASSERT_TRUE(writeText(home.file(u"evil.conf"_s), "A=1\n"));
            },
            u"Could not restore velmora.conf: Too many levels of symbolic links"_s },
        { "StateIsALink",
            [&] {
                QFile::remove(backup + u"/velmora.conf"_s);
                ASSERT_TRUE(QDir(backup + u"/state"_s).removeRecursively());
                ASSERT_TRUE(TreeFiles::makeLink(home.file(u"elsewhere"_s), backup + u"/state"_s));
            },
            u"Could not restore state: Not a directory"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(store.restore(backup), c.error);
        EXPECT_TRUE(stashes(settings).isEmpty());
        EXPECT_EQ(bytesOf(settings + u"/velmora.conf"_s), "NVMe=/old\n");
        EXPECT_EQ(bytesOf(settings + u"/state/old.json"_s), "old");
    }
    // The first case's conf line would create this file if a shell ever ran it, so its absence
    // shows the text was only read.
    EXPECT_FALSE(QFile::exists(u"/tmp/pwned"_s));
}

} // namespace
