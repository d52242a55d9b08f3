// Rules, the action journal, cache cleaning, actions and rollback, on a real drive.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// Stamps access and modification time on the path itself: lutimes does not follow a symbolic link,
// so a link would get the age and its target would keep its own.
void setAgeDays(const QString &path, int days)
{
    // The extra hour puts an entry clearly past the day boundary: 30 days gives 2592000 + 3600 =
    // 2595600 seconds ago, so a 30-day limit is exceeded rather than just met. With 0 days the
    // entry is one hour old. The product is computed in 64 bits because of the qint64 cast.
    const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400 - 3600;
    struct timeval times[2] = { { when, 0 }, { when, 0 } };
    ::lutimes(QFile::encodeName(path).constData(), times);
}

// Common ground for the rule tests. A case builds aged entries with make(), writes the rules with
// configure(), runs a command through m_script, then compares the printed output with the disk,
// journal() and batch(). Cases that need the drive begin with VELMORA_REQUIRE_DRIVE; the one for
// the actions command works without it.
class RulesTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The fake tool prints Lab, the same ending that base() expects in the working folder's
        // name. Changing one without the other makes the path checks look in the wrong folder.
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        // A fixed hour keeps the result independent of the time of day at which the tests run.
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        // SetUp runs before the test body, so the body's VELMORA_REQUIRE_DRIVE has not been
        // reached yet and the drive has to be checked here as well.
        if (m_drive.isAvailable())
            ScriptHarness::markWorkingFolder(m_drive.path());
    }
    QString base() const
    {
        return m_drive.path() + u"/VELM-Lab"_s;
    }
    // Builds the config as shell text: the drive path, the RULES array, then further settings from
    // extra. Rules arrive with their own quotes and with $HOME unexpanded, which is left to the
    // script. Empty rules give a valid empty array, and extra stands after the closing bracket, so
    // it must consist of complete assignments.
    void configure(const QString &rules, const QString &extra = {})
    {
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\nRULES=(\n"_s + rules + u")\n"_s + extra);
    }
    // A file or folder (trailing "/") of the given age in days.
    QString make(const QString &relative, int days, qint64 size = 10)
    {
        // The trailing slash survives into path, so inner.txt can be appended directly in the
        // folder branch.
        const QString path = m_home.file(relative);
        if (relative.endsWith(u'/')) {
            QDir().mkpath(path);
            QFile inner(path + u"inner.txt"_s);
            inner.open(QIODevice::WriteOnly);
            // For a folder, size is the length of the inner file, not of the folder entry.
            inner.write(QByteArray(int(size), 'x'));
            inner.close();
            setAgeDays(path + u"inner.txt"_s, days);
            // The folder is stamped last because creating inner.txt sets the folder's own
            // modification time to now. Stamped earlier, it would look new to the rules.
            setAgeDays(path, days);
            // Drops the slash so that the returned path equals the form printed and journaled by
            // the script; tests compare it literally.
            return path.chopped(1);
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Sets the length without writing content; the tests look at size and age, not at the
        // bytes.
        file.resize(size);
        file.close();
        // Stamped after close, since a later write or resize would bring the modification time
        // back to now.
        setAgeDays(path, days);
        return path;
    }
    // Rows of the lasting journal, five tab-separated fields each when complete: time, action,
    // source, destination, bytes. Skipping empty parts drops the piece after the final newline and
    // turns an empty text into an empty list, which the isEmpty() checks depend on.
    QStringList journal() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).split(u'\n', Qt::SkipEmptyParts);
    }
    // Rows of the latest batch, the input of rollback. They have the journal's fields without the
    // leading time, so a row has four fields and the action comes first.
    QStringList batch() const
    {
        return m_script.readFile(m_script.statePath(u"last-batch.tsv"_s)).split(u'\n', Qt::SkipEmptyParts);
    }

    // GoogleTest builds a new fixture object for each test, so a drive unplugged in one case is
    // not carried over in this member to the next.
    DriveFixture m_drive;
};

TEST_F(RulesTest, ArchiveOldMovesOldEntriesAndJournalsEachMove)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = make(u"Downloads/old.zip"_s, 40, 5000);
    const QString oldDir = make(u"Downloads/old-folder/"_s, 40);
    const QString fresh = make(u"Downloads/new.zip"_s, 1);
    // This entry and the two below are 40 days old, well past the 30-day limit, so it is their
    // names and not their age that must keep them in place.
    const QString ds = make(u"Downloads/.DS_Store"_s, 40);
    const QString lock = make(u"Downloads/~$report.docx"_s, 40);
    const QString swap = make(u"Downloads/.notes.swp"_s, 40);
    configure(u"  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n"_s);
    const auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    // The rule in the config has blanks around its separators; the expected line shows them
    // trimmed from the source and destination.
    EXPECT_TRUE(result.output.contains(
        u"rule: archive_old "_s + m_home.file(u"Downloads"_s) + u" (>30d) -> Downloads-Archive"_s));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(base() + u"/Downloads-Archive/old.zip"_s));
    EXPECT_TRUE(QFile::exists(base() + u"/Downloads-Archive/old-folder/inner.txt"_s));
    EXPECT_TRUE(QFile::exists(fresh));
    for (const QString &kept : { ds, lock, swap }) {
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
        EXPECT_TRUE(result.output.contains(u"skip (lock/metadata): "_s + kept)) << result.output.toStdString();
    }
    const QStringList lines = journal();
    // Two rows for old.zip and old-folder: a folder moves as one entry, so its inner.txt gets no
    // row of its own, and skipped files leave none.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 5);
        EXPECT_EQ(fields[1], u"move"_s);
        EXPECT_TRUE(fields[3].startsWith(base() + u"/Downloads-Archive/"_s));
    }
    ASSERT_EQ(batch().size(), 2);
    EXPECT_EQ(batch().first().split(u'\t').size(), 4);
    // The ending names what started the run; clean-app-caches leaves a different one in the same
    // file.
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"last-auto-run"_s)).endsWith(u" (manual)\n"_s));
}

TEST_F(RulesTest, FloorsRaiseAgesAndTheDeleteSwitchSkipsDeleting)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // Ages are chosen between the written and the raised limit. Five days is past 3 but under the
    // floor of 7; twenty is past 14 but under MIN_ARCHIVE_DAYS=30. Either file would move if its
    // limit were used as written. The forty-day file is past its limit of 9, so the delete switch
    // alone keeps it.
    const QString five = make(u"A/five.txt"_s, 5);
    const QString twenty = make(u"B/twenty.txt"_s, 20);
    const QString forty = make(u"C/forty.txt"_s, 40);
    configure(
        u"  \"archive_old|$HOME/A|Arch|3|\"\n  \"archive_old|$HOME/B|Arch|14|\"\n  \"delete_old|$HOME/C||9|\"\n"_s,
        u"MIN_ARCHIVE_DAYS=30\nDISABLE_DELETE=1\n"_s);
    const auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(result.output.contains(
        u"rule 'archive_old "_s + m_home.file(u"A"_s) + u"' age 3 < hard floor; clamping to 7"_s))
        << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(
        u"rule 'archive_old "_s + m_home.file(u"B"_s) + u"' age 14 raised to MIN_ARCHIVE_DAYS=30"_s));
    EXPECT_TRUE(result.output.contains(u"rule skip — delete disabled (DISABLE_DELETE=1): "_s + m_home.file(u"C"_s)));
    EXPECT_TRUE(QFile::exists(five));
    EXPECT_TRUE(QFile::exists(twenty));
    EXPECT_TRUE(QFile::exists(forty));
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(RulesTest, DeleteOldDeletesAndTheGuardRefusesRoots)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = make(u"Tmp/old/"_s, 30);
    const QString fresh = make(u"Tmp/fresh.txt"_s, 0);
    // At 400 days this file would match the rule on $HOME, so its survival shows that the guard
    // stopped that rule before it reached the entries.
    const QString homeFile = make(u"keep-me.txt"_s, 400);
    configure(u"  \"delete_old|$HOME/Tmp||9|\"\n  \"delete_old|$HOME||9|\"\n  \"delete_old|/||9|\"\n"_s);
    const auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(homeFile));
    // The text stops at the bracket, leaving the reported size open.
    EXPECT_TRUE(result.output.contains(u"deleted: "_s + old + u" ("_s)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(
        u"       → REFUSED: '"_s + m_home.path() + u"' is a protected/system path; delete_old skipped for safety."_s));
    EXPECT_TRUE(result.output.contains(u"       → REFUSED: '/' is a protected/system path"_s));
    const QStringList lines = journal();
    // One row in total: the two refused rules must not leave a trace in the journal.
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines.first().split(u'\t');
    EXPECT_EQ(fields[1], u"delete"_s);
    EXPECT_EQ(fields[2], old);
    // A delete has no destination, so a dash fills that field and the row keeps its five columns.
    EXPECT_EQ(fields[3], u"-"_s);
}

TEST_F(RulesTest, BadSourcesDestinationsAndActionsSkipOnlyTheirRule)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = make(u"Src/old.txt"_s, 40);
    // Several bad rules name the same Src as the valid one at the end. That order matters: old.txt
    // is still there for the last rule only if the earlier ones were skipped without touching it.
    configure(u"  \"archive_old|$HOME/missing|Arch|9|\"\n  \"archive_old|relative/path|Arch|9|\"\n"
              "  \"archive_old|$HOME/Src|/etc|9|\"\n  \"archive_old|$HOME/Src|../../escape|9|\"\n"
              "  \"shred_all|$HOME/Src||9|\"\n  \"archive_old|$HOME/Src|Arch|x|\"\n"_s);
    const auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(result.output.contains(u"rule skip — source missing: "_s + m_home.file(u"missing"_s)));
    // A relative source is not resolved against a current folder; it is reported as missing with
    // the text as written.
    EXPECT_TRUE(result.output.contains(u"rule skip — source missing: relative/path"_s));
    EXPECT_TRUE(result.output.contains(u"rule skip — destination must be a folder inside the working folder: /etc"_s));
    EXPECT_TRUE(
        result.output.contains(u"rule skip — destination must be a folder inside the working folder: ../../escape"_s));
    EXPECT_TRUE(result.output.contains(u"unknown action: shred_all"_s));
    // A non-numeric age is 0, then the floor: the last rule still archives.
    EXPECT_TRUE(result.output.contains(u"age 0 < hard floor; clamping to 7"_s));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(base() + u"/Arch/old.txt"_s));
    EXPECT_FALSE(QFile::exists(u"/etc/old.txt"_s));
}

TEST_F(RulesTest, CollisionsGoToTheMonthFolderThenGetTheTime)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QDir().mkpath(base() + u"/Arch/"_s + QDate::currentDate().toString(u"yyyy-MM"_s));
    // The temporary QFile closes at the end of the statement and leaves an empty a.txt, which
    // occupies the first-choice name in Arch.
    QFile(base() + u"/Arch/a.txt"_s).open(QIODevice::WriteOnly);
    make(u"Src/a.txt"_s, 40);
    make(u"Src2/a.txt"_s, 40);
    configure(u"  \"archive_old|$HOME/Src|Arch|9|\"\n  \"archive_old|$HOME/Src2|Arch|9|\"\n"_s);
    m_script.run({ u"relocate-now"_s });
    const QString month = base() + u"/Arch/"_s + QDate::currentDate().toString(u"yyyy-MM"_s);
    EXPECT_TRUE(QFile::exists(month + u"/a.txt"_s));
    const QStringList stamped = QDir(month).entryList({ u"a.txt.*"_s }, QDir::Files);
    ASSERT_EQ(stamped.size(), 1);
    // "a.txt." is six characters, so mid(6) leaves just the suffix. toLongLong gives 0 for text
    // that is not a number, so a non-numeric suffix fails the comparison.
    EXPECT_TRUE(stamped.first().mid(6).toLongLong() > 1700000000LL) << stamped.first().toStdString();
}

TEST_F(RulesTest, OpenCloudAndOddlyNamedItemsStayInPlace)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString busy = make(u"Src/busy/"_s, 40);
    // The tab and newline in this name would split a row of the tab-separated journal, so the
    // entry must be skipped. The printed form shows a question mark for both characters.
    const QString odd = make(u"Src/evil\tname\n.txt"_s, 40);
    const QString cloud = make(u"Dropbox/old.txt"_s, 40);
    QProcess holder;
    // A process whose working directory is the folder counts as having it open; sleep needs to
    // open no file there.
    holder.setWorkingDirectory(busy);
    holder.start(u"/bin/sleep"_s, { u"30"_s });
    // If the process did not start, nothing would hold the folder and the open check below would
    // fail for the wrong reason.
    ASSERT_TRUE(holder.waitForStarted());
    configure(u"  \"archive_old|$HOME/Src|Arch|9|\"\n  \"archive_old|$HOME/Dropbox|Arch|9|\"\n"_s);
    const auto result = m_script.run({ u"relocate-now"_s });
    // Ended only after the script has finished, because the folder must stay in use for the whole
    // run.
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(QFile::exists(busy));
    EXPECT_TRUE(QFile::exists(odd));
    EXPECT_TRUE(QFile::exists(cloud));
    EXPECT_TRUE(result.output.contains(u"skip (open): "_s + busy)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"skip (name): "_s + m_home.file(u"Src/evil?name?.txt"_s)));
    EXPECT_TRUE(result.output.contains(u"skip (cloud): "_s + cloud));
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(RulesTest, DryRunPrintsAndRecordsNothing)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = make(u"Src/old.txt"_s, 40, 2048);
    const QString gone = make(u"Del/gone.txt"_s, 40, 2048);
    // The script has not run yet in this test, so the state folder is created by hand before the
    // batch file is planted.
    QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
    QFile previous(m_script.statePath(u"last-batch.tsv"_s));
    previous.open(QIODevice::WriteOnly);
    // An earlier batch with made-up paths. A dry run that started a new batch would empty or
    // replace this row, and the user could no longer roll back the real run before it.
    previous.write("move\t/a\t/b\t1\n");
    previous.close();
    configure(u"  \"archive_old|$HOME/Src|Arch|9|\"\n  \"delete_old|$HOME/Del||9|\"\n"_s);
    const auto result = m_script.run({ u"dry-run"_s });
    // The newline after the slash pins the end of the line: the preview names the target folder,
    // not a final file name, which a collision could change.
    EXPECT_TRUE(result.output.contains(u"WOULD MOVE: "_s + old + u" -> "_s + base() + u"/Arch/\n"_s))
        << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"WOULD DELETE: "_s + gone + u" ("_s));
    EXPECT_TRUE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(gone));
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(batch(), QStringList { u"move\t/a\t/b\t1"_s });
    // A preview must not count as a run, so no time of a last run is recorded.
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"last-auto-run"_s)));
}

TEST_F(RulesTest, RelocateNowRefusesWhenPausedOrWithoutTheDrive)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure(u""_s);
    m_script.run({ u"pause"_s });
    auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, u"Manager is paused.\n"_s);
    result = m_script.run({ u"clean-app-caches"_s });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, u"Manager is paused.\n"_s);
    // Resuming before the drive is unplugged rules out the pause as the reason for the refusals
    // that follow.
    m_script.run({ u"resume"_s });
    ASSERT_TRUE(m_drive.unplug());
    result = m_script.run({ u"relocate-now"_s });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, u"NVMe not mounted.\n"_s);
    // The dry run words the missing drive differently from relocate-now and does not refuse with
    // the same line; both texts are compared in full.
    EXPECT_EQ(m_script.run({ u"dry-run"_s }).output, u"(NVMe not present)\n"_s);
}

TEST_F(RulesTest, CacheCleaningEmptiesOnlySafeFoldersAndHonoursTheAge)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString app = m_home.file(u".config/SomeApp"_s);
    make(u".config/SomeApp/Cache/old-entry"_s, 30, 4096);
    make(u".config/SomeApp/Cache/new-entry"_s, 1, 4096);
    make(u".config/SomeApp/GPUCache/blob/"_s, 30);
    const QString settings = make(u".config/SomeApp/settings.json"_s, 30);
    // The name starts with Cache but is not equal to a listed one, so this catches a prefix match
    // in place of a whole-name match.
    const QString other = make(u".config/Plain/Cache-not-safe/x"_s, 30);
    // The rule leaves source and destination empty because it works over the app folders; its 14
    // days lie between the entries aged 30 and 1.
    configure(u"  \"app_cache_clean|||14|\"\n"_s, u"APP_CACHE_SAFE_DIRS=(Cache GPUCache)\n"_s);
    auto result = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(result.output.contains(u"rule: app_cache_clean (all configured apps, >14d)"_s))
        << result.output.toStdString();
    EXPECT_FALSE(QFile::exists(app + u"/Cache/old-entry"_s));
    EXPECT_TRUE(QFile::exists(app + u"/Cache/new-entry"_s));
    EXPECT_FALSE(QFile::exists(app + u"/GPUCache/blob"_s));
    // Cleaning empties the cache folders but keeps the folders themselves.
    EXPECT_TRUE(QDir(app + u"/Cache"_s).exists());
    EXPECT_TRUE(QDir(app + u"/GPUCache"_s).exists());
    EXPECT_TRUE(QFile::exists(settings));
    EXPECT_TRUE(QFile::exists(other));
    // One entry of 4096 bytes is far below a megabyte, hence ~0 MB; new-entry is not counted.
    EXPECT_TRUE(result.output.contains(u"cleaned: "_s + app + u"/Cache (~0 MB, 1 items)"_s));
    for (const QString &line : journal())
        EXPECT_EQ(line.split(u'\t')[1], u"delete-cache"_s);
    // The loop above would pass on an empty journal, so the count gives it weight: one row for
    // old-entry and one for the blob folder.
    EXPECT_EQ(journal().size(), 2);

    // clean-app-caches takes every entry, whatever its age, and starts a batch of its own.
    result = m_script.run({ u"clean-app-caches"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(QFile::exists(app + u"/Cache/new-entry"_s));
    // The first run already removed old-entry and blob, so new-entry is the one thing left to
    // take. A larger count would mean that rows of the previous batch were kept.
    EXPECT_EQ(batch().size(), 1);
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"last-auto-run"_s)).endsWith(u" (app-cache)\n"_s));
}

TEST_F(RulesTest, DiscoveryFallsBackToTheStaticList)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    make(u"static-app/Cache/entry"_s, 30);
    configure(u""_s, u"APP_CACHE_SAFE_DIRS=(Cache)\nAPP_CACHE_PATHS=(\"$HOME/static-app\" \"$HOME/not-there\")\n"_s);
    // The discovery root does not exist, so nothing can be discovered and the paths from the
    // config have to be used.
    m_script.setEnv(u"VL_CACHE_ROOTS"_s, m_home.file(u"no-caches-here"_s));
    // printf repeats its format for each array element, so a single bracketed path proves that the
    // missing not-there folder was dropped. The line before the bracket comes from the functions
    // called ahead of printf.
    const auto listed = m_script.eval(u"load_cfg; discover_cache_sources; effective_app_cache_paths; "
                                      "printf '[%s]' \"${EFFECTIVE_CACHE_PATHS[@]}\""_s);
    EXPECT_EQ(listed.output, m_home.file(u"static-app"_s) + u"\n["_s + m_home.file(u"static-app"_s) + u"]"_s);
    auto result = m_script.run({ u"clean-app-caches"_s });
    EXPECT_FALSE(QFile::exists(m_home.file(u"static-app/Cache/entry"_s)));
    // Without discovery the static list is walked as it is, missing folders reported.
    configure(u""_s,
        u"CLEANUP_DISCOVER=0\nAPP_CACHE_SAFE_DIRS=(Cache)\nAPP_CACHE_PATHS=(\"$HOME/static-app\" \"$HOME/not-there\")\n"_s);
    // The cache entry is already gone by now; this run is about the report for the missing folder,
    // which the discovery path leaves out silently.
    result = m_script.run({ u"clean-app-caches"_s });
    EXPECT_TRUE(result.output.contains(u"app-cache skip — not found: "_s + m_home.file(u"not-there"_s)))
        << result.output.toStdString();
}

TEST_F(RulesTest, ActionsShowsTheJournalAsValidJson)
{
    // A journal that does not exist yet gives an empty array, not an error or empty output.
    EXPECT_EQ(m_script.run({ u"actions"_s }).output, u"[]\n"_s);
    QDir().mkpath(m_script.velmoraDir());
    QFile journalFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s);
    ASSERT_TRUE(journalFile.open(QIODevice::WriteOnly));
    // Three rows with different difficulties: quotes and a backslash that need JSON escaping, a
    // control character with a byte count that is not a number, and a row with its last two fields
    // absent. In \x01y the escape ends before y, since y is not a hexadecimal digit.
    journalFile.write("2026-01-01 00:00:01\tmove\t/a \"q\"\t/b\\c\t4096\n"
                      "2026-01-01 00:00:02\tdelete\t/x\x01y\t-\tlots\n"
                      "2026-01-01 00:00:03\tdelete-cache\t/z\n");
    journalFile.close();
    auto result = m_script.run({ u"actions"_s, u"2"_s });
    // With exceptions switched off, invalid JSON yields a discarded value, so the next check can
    // fail with the raw output shown.
    auto json = nlohmann::json::parse(result.output.toStdString(), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << result.output.toStdString();
    ASSERT_EQ(json.size(), 2u);
    // A count of 2 returns the last two rows in file order, so index 0 is the second row and index
    // 1 the third.
    EXPECT_EQ(json[0]["src"], "/x\x01y");
    EXPECT_EQ(json[0]["bytes"], 0);
    EXPECT_EQ(json[1]["action"], "delete-cache");
    EXPECT_EQ(json[1]["dest"], "");
    result = m_script.run({ u"actions"_s });
    json = nlohmann::json::parse(result.output.toStdString(), nullptr, false);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["ts"], "2026-01-01 00:00:01");
    EXPECT_EQ(json[0]["src"], "/a \"q\"");
    EXPECT_EQ(json[0]["dest"], "/b\\c");
    EXPECT_EQ(json[0]["bytes"], 4096);
    result = m_script.run({ u"actions"_s, u"x"_s });
    // A count that is not a number is a usage error with its own status, distinct from the 1
    // returned when a run is refused.
    EXPECT_EQ(result.status, 2);
}

TEST_F(RulesTest, RollbackMovesBackWhatItSafelyCan)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString a = make(u"Src/a.txt"_s, 40);
    const QString b = make(u"Src/b.txt"_s, 40);
    configure(u"  \"archive_old|$HOME/Src|Arch|9|\"\n"_s);
    m_script.run({ u"relocate-now"_s });
    // Both real moves must be in the batch, because the totals below are built on them.
    ASSERT_EQ(batch().size(), 2);
    // b's place is taken again; forged rows must not move anything.
    QFile(b).open(QIODevice::WriteOnly);
    QFile batchFile(m_script.statePath(u"last-batch.tsv"_s));
    // Append mode keeps the two real rows ahead of the four added ones.
    ASSERT_TRUE(batchFile.open(QIODevice::Append));
    // The added rows cover a relative source, a destination outside the working folder, a move
    // without its bytes field, and a cache deletion, which has nothing to bring back.
    batchFile.write(("move\trelative\t" + base().toUtf8()
        + "/Arch/x\t1\n"
          "move\t"
        + m_home.file(u"victim"_s).toUtf8()
        + "\t/etc/hostname\t1\n"
          "move\t/a\t/b\n"
          "delete-cache\t/gone\t-\t5\n"));
    batchFile.close();
    const auto result = m_script.run({ u"rollback"_s, u"--yes"_s });
    EXPECT_EQ(result.status, 0);
    // The announced number is the rows in the batch, 2 + 4 = 6, before it is known which of them
    // can be reversed.
    EXPECT_TRUE(result.output.startsWith(u"Will reverse 6 action(s):\n"_s)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"\n  move  "_s + a + u" <- "_s + base() + u"/Arch/a.txt\n"_s));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(base() + u"/Arch/b.txt"_s));
    EXPECT_TRUE(QFile::exists(u"/etc/hostname"_s));
    EXPECT_FALSE(QFile::exists(m_home.file(u"victim"_s)));
    EXPECT_TRUE(result.output.contains(u"rollback: cannot undo delete of /gone"_s));
    // Only a.txt goes back. The five skipped are b.txt, whose original place is occupied, and the
    // four added rows.
    EXPECT_TRUE(result.output.contains(u"Reversed: 1.  Skipped: 5.\n"_s));
    // The batch is used up even though rows were skipped, so a second rollback finds nothing to
    // do.
    EXPECT_TRUE(batch().isEmpty());
    EXPECT_EQ(m_script.run({ u"rollback"_s, u"-y"_s }).output, u"No batch to roll back.\n"_s);
}

TEST_F(RulesTest, RollbackWithoutATerminalProceedsAndSaysSo)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString a = make(u"Src/a.txt"_s, 40);
    configure(u"  \"archive_old|$HOME/Src|Arch|9|\"\n"_s);
    m_script.run({ u"relocate-now"_s });
    // Confirms that the file really left; otherwise finding it at the end would prove nothing
    // about the rollback.
    ASSERT_FALSE(QFile::exists(a));
    // No --yes here: with no terminal to ask on, the command must go on by itself and print that
    // it did.
    const auto result = m_script.run({ u"rollback"_s });
    EXPECT_TRUE(result.output.contains(u"(non-interactive context — proceeding)\n"_s)) << result.output.toStdString();
    EXPECT_TRUE(result.output.endsWith(u"Reversed: 1.  Skipped: 0.\n"_s));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"version\": 1"_s));
}

} // namespace

namespace
{

// Root lists everything: the folder the service may not list needs an ordinary user.
TEST(RulesAsUserTest, UnlistableSourceSkipsOnlyItsRule)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    // Mode 0700 shuts out the test user because the folder belongs to the account running the
    // tests. The second folder is opened with 0755, as QTemporaryDir creates folders for their
    // owner alone.
    QTemporaryDir closed(QDir::tempPath() + u"/velmora-closed-XXXXXX"_s);
    ::chmod(QFile::encodeName(closed.path()).constData(), 0700);
    QTemporaryDir open(QDir::tempPath() + u"/velmora-open-XXXXXX"_s);
    ::chmod(QFile::encodeName(open.path()).constData(), 0755);
    const QString old = open.path() + u"/old.txt"_s;
    QFile(old).open(QIODevice::WriteOnly);
    const qint64 when = QDateTime::currentSecsSinceEpoch() - 40 * 86400;
    struct timeval times[2] = { { when, 0 }, { when, 0 } };
    ::utimes(QFile::encodeName(old).constData(), times);
    // The drive path does not exist on purpose: a dry run still walks the rules and prints its
    // plan. The closed folder comes first, so a line for the second rule shows that the run went
    // on after the denial.
    const QString config = u"NVMe=/nonexistent/drive\nRULES=(\"archive_old|"_s + closed.path()
        + u"|Arch|9|\" \"archive_old|"_s + open.path() + u"|Arch|9|\")\n"_s;
    // The config is handed over as $1, with sh filling $0, so the shell does not expand its $
    // signs or quotes, and printf '%s' writes it unchanged. Running this as the test user also
    // makes that user the owner of the file.
    const TestUser::Outcome written = user.run(u"/bin/sh"_s,
        { u"-c"_s,
            u"mkdir -p \"$HOME/.velmora\" && printf '%s' \"$1\" >\"$HOME/.velmora/velmora.conf\""_s,
            u"sh"_s,
            config },
        home);
    ASSERT_EQ(written.exitCode, 0) << written.output.toStdString();
    const TestUser::Outcome run = user.run(u"/bin/bash"_s, { ScriptHarness::scriptPath(), u"dry-run"_s }, home);
    const QString output = QString::fromUtf8(run.output);
    EXPECT_TRUE(output.contains(u"rule skip — PERMISSION DENIED on "_s + closed.path() + u". "_s))
        << output.toStdString();
    EXPECT_TRUE(output.contains(u"WOULD MOVE: "_s + old + u" -> "_s)) << output.toStdString();
}

} // namespace
