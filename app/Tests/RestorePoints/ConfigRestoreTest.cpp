/*
 * Restores saved settings and records from restore points, and checks the answer, the files on
 * disk, the backup and the recorded job. pointWith() writes a point with its manifest and copies,
 * in whatever state the case asks for, and restore() runs the shared TimeMachineManager on it and
 * waits for the result. The last test goes through the command-line tool instead. The drive has to
 * be plugged in before a point is written, and the tests are skipped when that is not possible.
 * Job counts are compared with a reading taken earlier in the same test, and the refresh counter
 * adds up over a test's restores.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// How a saved copy stands in the snapshot folder.
enum class Saved { File, Missing, LinkToOutside, LinkedFolderOnTheWay, Fifo, Folder };

// One line of the manifest together with the real state of its copy. The two paths are given
// separately so that a case can pair an original path with a copy path that does not belong to it.
struct Entry {
    QString originalPath;
    QString relativePath;
    Saved saved = Saved::File;
    // Also sets the size in the manifest. With Missing, Fifo and Folder no bytes are written to
    // disk.
    QByteArray bytes;
};

class ConfigRestoreTest : public RestorePointsFixture
{
protected:
    // Gives the shared manager an inventory without moves or relocated apps, whose second callback
    // does nothing but count. The tests can then tell how many times a restore asked for a
    // refresh.
    void SetUp() override
    {
        RestorePointsFixture::SetUp();
        TimeMachineManager::shared().setRelocatedInventory(RelocatedInventory {
            [] { return false; },
            [this] { ++refreshes; },
            [] { return std::vector<MoveManifest> {}; },
            [] { return std::vector<RelocatedAppRecord> {}; },
        });
    }

    // Joins the text as it stands, so "../escaped.json" can name a path that climbs out of the
    // folder.
    QString velmora(const QString &relative) const
    {
        return home.file(u".velmora/"_s + relative);
    }

    // One point's own folder: it holds the saved copies under their relative paths,
    // config-manifest.json and the pre-restore-* backups.
    QString configFolder(const QUuid &id) const
    {
        return pointsFolder() + u'/' + uuidText(id) + u".config"_s;
    }

    // A point on the drive whose snapshot holds the entries, saved as each says.
    QUuid pointWith(const std::vector<Entry> &entries)
    {
        const RestorePoint point = makePoint(60);
        RestorePointStore::shared().persist(point);
        const QString folder = configFolder(point.id);
        RestorePointConfig config;
        config.capturedAt = now;
        for (const Entry &entry : entries) {
            // Each entry is listed whatever becomes of its copy, so that the manifest can promise
            // a file the folder does not hold.
            config.copiedFiles.push_back(
                CapturedConfigFile { entry.originalPath, entry.relativePath, entry.bytes.size(), u"Velmora records"_s });
            const QString saved = folder + u'/' + entry.relativePath;
            // The parent is made even when the copy is left out, so a Missing entry lacks just the
            // file itself.
            QDir().mkpath(QFileInfo(saved).path());
            switch (entry.saved) {
            case Saved::File:
                EXPECT_TRUE(TreeFiles::writeFile(saved, entry.bytes, 0600));
                break;
            case Saved::Missing:
                break;
            case Saved::LinkToOutside:
                // The target holds the entry's own bytes, so its content gives no reason to refuse
                // it; the link is the only one.
                EXPECT_TRUE(TreeFiles::writeFile(m_outside.path() + u"/planted.json"_s, entry.bytes));
                EXPECT_TRUE(TreeFiles::makeLink(m_outside.path() + u"/planted.json"_s, saved));
                break;
            case Saved::LinkedFolderOnTheWay: {
                // The copy's own folder is a link to one elsewhere that holds the file.
                const QString parent = QFileInfo(saved).path();
                // The folder made above has to go first, as a link cannot be created where a
                // folder already stands.
                QDir(parent).removeRecursively();
                QDir().mkpath(m_outside.path() + u"/linked"_s);
                EXPECT_TRUE(TreeFiles::writeFile(m_outside.path() + u"/linked/"_s + QFileInfo(saved).fileName(),
                    entry.bytes));
                EXPECT_TRUE(TreeFiles::makeLink(m_outside.path() + u"/linked"_s, parent));
                break;
            }
            case Saved::Fifo:
                // Opening a FIFO to read normally blocks until a writer comes. A restore that
                // opened the copy before looking at its type would hang here, and restore() would
                // time out.
                EXPECT_EQ(::mkfifo(QFile::encodeName(saved).constData(), 0600), 0);
                break;
            case Saved::Folder:
                EXPECT_TRUE(QDir().mkpath(saved));
                break;
            }
        }
        // Written last, once the copies are in the state the manifest is to be tested against.
        RestorePointStore::shared().writeConfigManifest(config, point.id);
        return point.id;
    }

    // Turns the callback into a return value. No value means that no answer came within kWaitMs,
    // which callers assert on first so that a timeout is not taken for a refusal.
    std::optional<ConfigRestoreResult> restore(const QUuid &id)
    {
        std::optional<ConfigRestoreResult> result;
        TimeMachineManager::shared().restoreConfig(id, [&](const ConfigRestoreResult &r) { result = r; });
        // qWaitFor() keeps handling events while it waits, which a plain sleep would not.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            return std::nullopt;
        return result;
    }

    // Counted by the inventory callback from SetUp(); it starts at zero for each test.
    int refreshes = 0;
    // Holds what lies outside the .velmora folder: link targets and files that a restore must
    // leave as they are.
    QTemporaryDir m_outside;
};

TEST_F(ConfigRestoreTest, EachSavedFileOnItsOwn)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // One restore of a single entry. An empty note expects the copy to be put back; otherwise it
    // is the end of the one skip note, which starts with the original path.
    struct Case {
        const char *name;
        Entry entry;
        std::optional<QByteArray> current; // at the original path before the restore
        QString note; // empty: put back
        QString watched; // a path whose bytes must not change (default: the original path)
    };
    const QString conf = velmora(u"velmora.conf"_s);
    // Covers more than paths outside the folder: the two paths must also belong together, and the
    // copy must be a regular file reached without links. The path is judged before the copy is
    // looked for, so CopyPathUpAndOut gets this note although its copy is missing as well.
    const QString outside = u": outside Velmora’s folder, so it wasn’t restored."_s;
    // For records under folder-moves and app-moves, the saved record decides and not the current
    // one: a saved "done" replaces a current "copying", but a saved "copying" leaves a current
    // "done" alone. A record that is no JSON object counts as unfinished. Offload records have no
    // such check, so even "not json" is put back.
    const QString inProgress = u": skipped an in-progress move record so Velmora won’t redo a move."_s;
    // Comments, quoted values and export lines are accepted in saved settings. A command
    // substitution such as $(id) or a byte that is not UTF-8 refuses the whole file, not just its
    // line.
    const QString notPlain = u": not a plain settings file, so it wasn’t restored."_s;
    // Named like a system file but kept in the temporary folder, so the case touches nothing of
    // the real system.
    const QString system = m_outside.path() + u"/hosts"_s;
    // The script and the vault lie inside .velmora, yet are expected to be refused: being in the
    // folder is not enough to be restored.
    const QString script = velmora(u"velmora.sh"_s);
    const QString vault = velmora(u"secrets/vault.enc"_s);
    ASSERT_TRUE(TreeFiles::writeFile(system, "127.0.0.1 localhost\n"));
    ASSERT_TRUE(MoverTests::writeText(script, "#!/bin/bash\necho service\n", 0700));
    ASSERT_TRUE(MoverTests::writeText(vault, "sealed", 0600));
    const QString offload = velmora(u"state/offloads/a.json"_s);
    // The accepted pairs are velmora.conf with velmora/velmora.conf, and a record with the same
    // state/ path on both sides. CopyPathWithDots would resolve to the right copy and is still
    // refused for the dots in it.
    const std::vector<Case> cases {
        { "RecordOverTheCurrentOne", { offload, u"state/offloads/a.json"_s, Saved::File, R"({"saved":1})" },
            R"({"current":1})", {} },
        { "AnOffloadRecordWhateverItHolds",
            { velmora(u"state/offloads/b.json"_s), u"state/offloads/b.json"_s, Saved::File, "not json" }, {}, {} },
        { "FinishedMoveRecord",
            { velmora(u"state/folder-moves/d.json"_s), u"state/folder-moves/d.json"_s, Saved::File,
                R"({"phase":"done"})" },
            R"({"phase":"copying"})", {} },
        { "MoveRecordStillCopying",
            { velmora(u"state/folder-moves/c.json"_s), u"state/folder-moves/c.json"_s, Saved::File,
                R"({"phase":"copying"})" },
            R"({"phase":"done"})", inProgress },
        { "AppMoveStillLinking",
            { velmora(u"state/app-moves/l.json"_s), u"state/app-moves/l.json"_s, Saved::File,
                R"({"phase":"linking"})" },
            {}, inProgress },
        { "MoveRecordThatIsNoObject",
            { velmora(u"state/app-moves/n.json"_s), u"state/app-moves/n.json"_s, Saved::File, R"(["done"])" }, {},
            inProgress },
        { "RecreatedWithItsFolders",
            { velmora(u"state/auto-sync/new.json"_s), u"state/auto-sync/new.json"_s, Saved::File, "{}" }, {}, {} },
        { "SavedCopyGone", { velmora(u"state/offloads/g.json"_s), u"state/offloads/g.json"_s, Saved::Missing, {} },
            {}, u": the saved copy is missing."_s },
        { "PlainSettings",
            { conf, u"velmora/velmora.conf"_s, Saved::File, "# saved\nNVMe='/Volumes/Fast Drive'\nexport A=1\n" },
            "NVMe=/old\n", {} },
        { "SettingsThatRunACommand", { conf, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/x\nX=$(id)\n" },
            "NVMe=/old\n", notPlain },
        { "SettingsNotUtf8", { conf, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/x\xff\n" }, "NVMe=/old\n",
            notPlain },
        // Edited manifests.
        { "ASystemFile", { system, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/x\n" }, {}, outside },
        { "UpAndOutOfTheFolder",
            { velmora(u"../escaped.json"_s), u"state/offloads/escaped.json"_s, Saved::File, "{}" }, {}, outside,
            home.file(u"escaped.json"_s) },
        { "TheServiceScript", { script, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/x\n" }, {}, outside },
        { "TheVault", { vault, u"state/offloads/vault.json"_s, Saved::File, "{}" }, {}, outside },
        { "AnotherPairing",
            { velmora(u"state/app-moves/x.json"_s), u"state/offloads/x.json"_s, Saved::File, "{}" }, {}, outside },
        { "CopyPathUpAndOut",
            { velmora(u"state/offloads/up.json"_s), u"state/offloads/../../../../../up.json"_s, Saved::Missing, {} },
            {}, outside },
        { "CopyPathWithDots",
            { conf, u"velmora/../velmora/velmora.conf"_s, Saved::File, "NVMe=/x\n" }, "NVMe=/old\n", outside },
        { "ALinkedCopy",
            { velmora(u"state/offloads/l.json"_s), u"state/offloads/l.json"_s, Saved::LinkToOutside, "{}" }, {},
            outside },
        { "ALinkedFolderOnTheWay",
            { velmora(u"state/auto-sync/f.json"_s), u"state/auto-sync/f.json"_s, Saved::LinkedFolderOnTheWay,
                "{}" },
            {}, outside },
        { "AFifoCopy", { velmora(u"state/offloads/p.json"_s), u"state/offloads/p.json"_s, Saved::Fifo, {} }, {},
            outside },
        { "AFolderCopy", { velmora(u"state/offloads/d.json"_s), u"state/offloads/d.json"_s, Saved::Folder, {} },
            u"{}"_s.toUtf8(), outside },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString &orig = c.entry.originalPath;
        // Several cases share velmora.conf, and all share one home. A file left by an earlier case
        // would be backed up, and would break the cases that expect no current file.
        QFile::remove(orig);
        if (c.current) {
            ASSERT_TRUE(MoverTests::writeText(orig, *c.current, 0600));
        }
        const QString watched = c.watched.isEmpty() ? orig : c.watched;
        // Existence is noted apart from the bytes, so that a file created empty is told from one
        // that was never there.
        const bool watchedExisted = QFileInfo::exists(watched);
        const QByteArray before = readAll(watched);
        const QUuid id = pointWith({ c.entry });
        // Taken after pointWith(), which itself puts files in the outside folder for the link
        // cases; taken earlier, the lists would differ without the restore having done anything.
        const QStringList outsideBefore = filesBelow(m_outside.path());
        const std::optional<ConfigRestoreResult> result = restore(id);
        ASSERT_TRUE(result);
        if (c.note.isEmpty()) {
            EXPECT_EQ(result->restoredCount, 1);
            // The streamed text is evaluated only when the expectation fails, so the first note is
            // not read from an empty list.
            EXPECT_TRUE(result->skippedNotes.empty()) << result->skippedNotes[0].toStdString();
            EXPECT_EQ(readAll(orig), c.entry.bytes);
            // Settings and records can be private, so a restored file must not be readable by
            // group or others.
            const QFile::Permissions mode = QFileInfo(orig).permissions();
            EXPECT_FALSE(mode.testFlag(QFile::ReadGroup) || mode.testFlag(QFile::ReadOther));
            // A backup path is reported exactly when a file was replaced. In the first case the
            // backup holds {"current":1} under state/offloads/a.json, the same relative path as
            // the saved copy.
            EXPECT_EQ(result->backupPath.has_value(), c.current.has_value());
            if (c.current) {
                EXPECT_EQ(readAll(*result->backupPath + u'/' + c.entry.relativePath), *c.current);
            }
        } else {
            EXPECT_EQ(result->restoredCount, 0);
            EXPECT_EQ(result->skippedNotes, std::vector<QString> { orig + c.note });
            // A refusal comes before any change, so there is nothing to back up and the watched
            // path keeps both its state and its bytes.
            EXPECT_FALSE(result->backupPath);
            EXPECT_EQ(QFileInfo::exists(watched), watchedExisted);
            EXPECT_EQ(readAll(watched), before);
        }
        EXPECT_EQ(filesBelow(m_outside.path()), outsideBefore);
        // No temporary file is left beside the record.
        for (const QString &name : QDir(QFileInfo(orig).path()).entryList(QDir::Hidden | QDir::Files))
            EXPECT_FALSE(name.contains(u".vl-restore-"_s)) << name.toStdString();
    }
}

TEST_F(ConfigRestoreTest, SummariesOutcomesAndTheBackupFolder)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString conf = velmora(u"velmora.conf"_s);
    ASSERT_TRUE(MoverTests::writeText(conf, "NVMe=/before\n", 0600));
    const Entry settings { conf, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/after\n" };
    const Entry record { velmora(u"state/offloads/a.json"_s), u"state/offloads/a.json"_s, Saved::File, "{}" };
    const Entry record2 { velmora(u"state/offloads/b.json"_s), u"state/offloads/b.json"_s, Saved::File, "{}" };
    const Entry gone { velmora(u"state/offloads/c.json"_s), u"state/offloads/c.json"_s, Saved::Missing, {} };
    // A path outside the folder paired with the copy path of the settings, so it is refused for
    // its original path.
    const Entry refused { u"/etc/hostname"_s, u"velmora/velmora.conf"_s, Saved::File, "x" };
    // Without an original path there is nothing to name in a note, so this entry is expected in
    // neither the restored count nor the skipped one.
    const Entry unnamed { QString(), u"state/offloads/u.json"_s, Saved::File, "{}" };

    const BackgroundJob before = MoverTests::jobOf(JobKind::TimeMachine);
    // Five entries: settings, record and record2 are restored, gone is skipped and unnamed is
    // passed over, which gives the 3 and the 1 of the message.
    const QUuid threeID = pointWith({ settings, record, gone, record2, unnamed });
    const std::optional<ConfigRestoreResult> three = restore(threeID);
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->success);
    EXPECT_EQ(three->message, u"Restored 3 records; 1 were skipped."_s);
    EXPECT_EQ(three->skippedNotes, std::vector<QString> { gone.originalPath + u": the saved copy is missing."_s });
    ASSERT_TRUE(three->backupPath);
    // A date, then six digits of time without colons, then Z.
    EXPECT_TRUE(QFileInfo(*three->backupPath).fileName().contains(QRegularExpression(
        u"^pre-restore-\\d{4}-\\d{2}-\\d{2}T\\d{6}Z$"_s)));
    EXPECT_EQ(QFileInfo(*three->backupPath).path(), configFolder(threeID));
    // Only velmora.conf existed before the restore. The two records were new, so they leave
    // nothing in the backup.
    EXPECT_EQ(filesBelow(*three->backupPath), QStringList { u"velmora/velmora.conf"_s });
    EXPECT_EQ(readAll(*three->backupPath + u"/velmora/velmora.conf"_s), "NVMe=/before\n");
    EXPECT_EQ(readAll(conf), "NVMe=/after\n");
    // One refresh for the whole restore, not one for each of the three records.
    EXPECT_EQ(refreshes, 1);
    BackgroundJob after = MoverTests::jobOf(JobKind::TimeMachine);
    EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
    // One skipped entry makes the run Partial even though the restore reports success. Only the
    // three restored records count as handled items.
    EXPECT_EQ(after.lastOutcome, JobOutcome::Partial);
    EXPECT_EQ(after.itemsHandled, before.itemsHandled + 3);

    // Nothing needed a backup: no backup path, though the empty folder is made.
    QFile::remove(record.originalPath);
    // The restore above had put a.json in place; it had to be removed again, or this restore would
    // have found a current record to back up.
    const QUuid onlyNew = pointWith({ record });
    const std::optional<ConfigRestoreResult> one = restore(onlyNew);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->message, u"Restored 1 record. Velmora’s records and settings are back to this point."_s);
    EXPECT_FALSE(one->backupPath);
    // Looked up by name, as the result gives no path to an empty backup folder.
    const QStringList backups = QDir(configFolder(onlyNew)).entryList({ u"pre-restore-*"_s }, QDir::Dirs);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(filesBelow(configFolder(onlyNew) + u'/' + backups[0]).isEmpty());
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).lastOutcome, JobOutcome::Ok);
    EXPECT_EQ(refreshes, 2);

    // With nothing restored, success is false, yet the job is still recorded as Partial. No
    // refresh is asked for, so the count stays at 2.
    const std::optional<ConfigRestoreResult> none = restore(pointWith({ gone, refused }));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->success);
    EXPECT_EQ(none->message, u"Couldn’t restore any records — 2 item(s) were skipped."_s);
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).lastOutcome, JobOutcome::Partial);
    EXPECT_EQ(refreshes, 2);

    // One entry twice: the second finds its backup taken and leaves the file alone.
    ASSERT_TRUE(MoverTests::writeText(record.originalPath, "current", 0600));
    const std::optional<ConfigRestoreResult> twice = restore(pointWith({ record, record }));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->restoredCount, 1);
    EXPECT_EQ(twice->skippedNotes,
        std::vector<QString> { record.originalPath + u": couldn’t back up the current record, so it wasn’t changed."_s });
    // The backup must still hold the bytes from before the restore. Had the second entry written
    // over it, it would hold the "{}" that the first had just put in place, and "current" would be
    // lost.
    EXPECT_EQ(readAll(*twice->backupPath + u"/state/offloads/a.json"_s), "current");
}

TEST_F(ConfigRestoreTest, PointsWithoutACapturedFile)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString nothing = u"This restore point didn’t capture any settings."_s;
    // Read before any restore, so the checks below can tell which answers were recorded as a run.
    const BackgroundJob before = MoverTests::jobOf(JobKind::TimeMachine);

    const RestorePoint bare = makePoint(60);
    RestorePointStore::shared().persist(bare);
    // The point exists but has no manifest at all, which gives the same answer as a manifest
    // without copied files.
    EXPECT_EQ(restore(bare.id)->message, nothing);

    // This manifest is not empty: it lists a skipped file and a recorded location. Only copied
    // files count as captured settings.
    RestorePointConfig onlySkipped;
    onlySkipped.capturedAt = now;
    onlySkipped.skipped.push_back(SkippedConfigFile { velmora(u"velmora.conf"_s), u"Too large"_s });
    onlySkipped.recordedLocations.push_back(RecordedConfigLocation { velmora(u"state/offloads"_s), 1, {}, {} });
    RestorePointStore::shared().writeConfigManifest(onlySkipped, bare.id);
    EXPECT_EQ(restore(bare.id)->message, nothing);

    // Wrong types, and an element that is no record, read as nothing copied.
    const QString manifest = configFolder(bare.id) + u"/config-manifest.json"_s;
    // An object in place of the list, a number as a path, a text as the version with an empty
    // list, and bytes that are no JSON. The last needs its length given, as it starts with a zero
    // byte that would otherwise end it.
    for (const QByteArray &bytes : { QByteArray(R"({"copiedFiles":{"a":1}})"),
             QByteArray(R"({"copiedFiles":[{"originalPath":5,"relativePath":"velmora/velmora.conf"}]})"),
             QByteArray(R"({"version":"one","copiedFiles":[]})"), QByteArray("\x00\xff", 2) }) {
        // Replaces the valid manifest written above, so that each round reads only these bytes.
        ASSERT_TRUE(TreeFiles::writeFile(manifest, bytes, 0600));
        EXPECT_EQ(restore(bare.id)->message, nothing) << bytes.toStdString();
    }

    // A huge list of entries no capture makes: one note each, nothing written.
    std::vector<Entry> junk;
    for (int i = 0; i < 5000; ++i)
        junk.push_back(Entry { u"/tmp/x"_s + QString::number(i), u"etc/x"_s + QString::number(i), Saved::Missing, {} });
    // Neither /tmp/x0 nor etc/x0 belongs to a pair that can be restored. The same goes for the
    // other entries, so the count of notes equals the count of entries.
    const std::optional<ConfigRestoreResult> flood = restore(pointWith(junk));
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->skippedNotes.size(), 5000u);
    EXPECT_EQ(flood->message, u"Couldn’t restore any records — 5000 item(s) were skipped."_s);

    // The six restores above that found nothing captured left no run behind; only the one with
    // 5000 entries did.
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).totalRuns, before.totalRuns + 1);
    // No restore in this test put a file back, so none asked for a refresh.
    EXPECT_EQ(refreshes, 0);

    // With the drive gone: the fixed answer, no run recorded, nothing written.
    const QUuid kept = pointWith({ Entry { velmora(u"state/offloads/z.json"_s), u"state/offloads/z.json"_s,
        Saved::File, "{}" } });
    // The point has to be written first, while the drive is still there to hold it.
    ASSERT_TRUE(drive->unplug());
    const std::optional<ConfigRestoreResult> unplugged = restore(kept);
    ASSERT_TRUE(unplugged);
    // The whole result is compared, so a count, note or backup path left in it would fail as well.
    EXPECT_EQ(*unplugged, ConfigRestoreResult::driveNotConnected());
    EXPECT_EQ(unplugged->message, u"Connect your fast drive to restore settings."_s);
    EXPECT_FALSE(QFileInfo::exists(velmora(u"state/offloads/z.json"_s)));
    EXPECT_EQ(MoverTests::jobOf(JobKind::TimeMachine).totalRuns, before.totalRuns + 1);
}

// The same restore through the command-line tool, where the exit code and the printed text carry
// the result.
TEST_F(ConfigRestoreTest, ToolRestoresSettings)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString conf = velmora(u"velmora.conf"_s);
    ASSERT_TRUE(MoverTests::writeText(conf, "NVMe=/before\n", 0600));
    const QUuid plain = pointWith({ Entry { conf, u"velmora/velmora.conf"_s, Saved::File, "NVMe=/after\n" } });
    // The tool takes the point by its id as text, in the same form that names its .config folder.
    const MoverTests::ToolRun restored =
        MoverTests::velmoraTool({ u"restore-points"_s, u"restore-settings"_s, uuidText(plain) });
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(restored.out, "Restored 1 record. Velmora’s records and settings are back to this point.\n");
    EXPECT_EQ(readAll(conf), "NVMe=/after\n");

    // One entry refused for its content and one without a copy, so that nothing can be restored
    // and two different notes are printed.
    const QUuid refused = pointWith({ Entry { conf, u"velmora/velmora.conf"_s, Saved::File, "X=$(id)\n" },
        Entry { velmora(u"state/offloads/g.json"_s), u"state/offloads/g.json"_s, Saved::Missing, {} } });
    const MoverTests::ToolRun none =
        MoverTests::velmoraTool({ u"restore-points"_s, u"restore-settings"_s, uuidText(refused) });
    EXPECT_EQ(none.exitCode, 1);
    // The summary comes first, then one line for each skipped entry in the order of the manifest.
    // All of it goes to standard output, although the exit code is 1.
    EXPECT_EQ(none.out,
        "Couldn’t restore any records — 2 item(s) were skipped.\n" + conf.toUtf8()
            + ": not a plain settings file, so it wasn’t restored.\n" + velmora(u"state/offloads/g.json"_s).toUtf8()
            + ": the saved copy is missing.\n");
    // Still the settings from the first run: the refused copy has not replaced them.
    EXPECT_EQ(readAll(conf), "NVMe=/after\n");

    // Leaving out the point id has an exit code of its own, apart from the 1 of a restore that put
    // nothing back.
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"restore-settings"_s }).exitCode, 64);
    ASSERT_TRUE(drive->unplug());
    // Uses the point that restored without trouble before, so the missing drive is the only reason
    // for the failure.
    const MoverTests::ToolRun unplugged =
        MoverTests::velmoraTool({ u"restore-points"_s, u"restore-settings"_s, uuidText(plain) });
    EXPECT_EQ(unplugged.exitCode, 1);
    EXPECT_EQ(unplugged.out, "Connect your fast drive to restore settings.\n");
}

} // namespace
