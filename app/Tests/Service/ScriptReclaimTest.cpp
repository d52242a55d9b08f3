// Reclaim categories, the read-only scan, the read-access check and the rules preview.
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>

#include "Service/ScriptFiles.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Offers files of a chosen size and age in a temporary home, and readers for what the script
// records about them. The configuration starts without rules, so what disappears was removed by
// the command under test.
class ReclaimTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        m_script.writeConfig(u"RULES=()\n"_s);
    }
    QString file(const QString &relative, qint64 size, int ageDays = 0)
    {
        return ScriptFiles::write(m_home.file(relative), size, ageDays);
    }
    // An item in the freedesktop Trash: last changed `ageDays` ago, trashed `trashedDaysAgo` ago
    // (a negative value: no description beside it).
    QString trashed(const QString &name, qint64 size, int ageDays, int trashedDaysAgo)
    {
        // The file's own age and the day it was trashed are set separately, which lets a test show
        // which of them decides.
        const QString path = file(u".local/share/Trash/files/"_s + name, size, ageDays);
        if (trashedDaysAgo >= 0) {
            // The extra hour keeps the age clear of the day boundary: 31 means 31 days and one
            // hour, and 29 still stays below 30 days.
            const QDateTime when = QDateTime::currentDateTime().addSecs(-qint64(trashedDaysAgo) * 86400 - 3600);
            QFile info(m_home.file(u".local/share/Trash/info/"_s + name + u".trashinfo"_s));
            QDir().mkpath(QFileInfo(info).absolutePath());
            info.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The date is written as local time without a zone, the form a Trash description uses.
            info.write("[Trash Info]\nPath=/home/someone/" + name.toUtf8() + "\nDeletionDate="
                + when.toString(u"yyyy-MM-ddTHH:mm:ss"_s).toUtf8() + "\n");
        }
        return path;
    }
    // The journal grows with every run, whereas batch() reads the rows of the latest operation.
    QStringList journal() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList batch() const
    {
        return m_script.readFile(m_script.statePath(u"last-batch.tsv"_s)).split(u'\n', Qt::SkipEmptyParts);
    }
    // The JSON summary comes after the log lines. Output without any lines gives an empty string,
    // since value() accepts the index -1.
    static QString lastLine(const QString &output)
    {
        return output.split(u'\n', Qt::SkipEmptyParts).value(output.split(u'\n', Qt::SkipEmptyParts).size() - 1);
    }
};

// A process holding a file open until the object goes.
class Holder
{
public:
    explicit Holder(const QString &path)
    {
        // The shell prints "held" after opening the file, so the wait below ends once the file is
        // really open. exec turns the shell into sleep, which inherits the descriptor; a separate
        // child would survive the kill and keep the file open.
        m_process.start(u"/bin/bash"_s, { u"-c"_s, u"exec 3<\"$1\"; echo held; exec sleep 60"_s, u"h"_s, path });
        m_process.waitForReadyRead(10000);
    }
    ~Holder()
    {
        // Waiting after the kill makes sure that the file is released when the destructor returns.
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

// Places removable entries next to ones that must stay: an open file, a link into cloud storage
// and a name with a tab. The summary, the batch and the journal must then agree on the removed
// ones.
TEST_F(ReclaimTest, DevcachesDeletesDirectEntriesButNotOpenOrCloudOnesAndJournalsThem)
{
    // Only the direct entry counts, so this blob is reported as its folder content-v2, while the
    // file below is an entry itself.
    const QString a = file(u".npm/_cacache/content-v2/blob"_s, 40000);
    const QString b = file(u".npm/_cacache/index-v5"_s, 9000);
    const QString pip = file(u".cache/pip/http/x"_s, 5000);
    const QString held = file(u".cache/pip/held.lock"_s, 100);
    const QString odd = file(u".cache/pip/bad\tname"_s, 100);
    file(u"Library/CloudStorage/Box-me/doc"_s, 100);
    const QString cloud = m_home.file(u".cargo/registry/cache/linked"_s);
    QDir().mkpath(m_home.file(u".cargo/registry/cache"_s));
    // The link lies in a cache folder, but its target lies in cloud storage, and that must protect
    // it.
    QFile::link(m_home.file(u"Library/CloudStorage/Box-me/doc"_s), cloud);
    const QString downloads = file(u"Downloads/keep.zip"_s, 100);
    QFile batchFile(m_script.statePath(u"last-batch.tsv"_s));
    QDir().mkpath(m_script.statePath(QString()));
    batchFile.open(QIODevice::WriteOnly);
    // A row from an earlier operation; the batch is expected to hold just the three new rows, so
    // the run must replace it.
    batchFile.write("move\t/old\t/elsewhere\t1\n");
    batchFile.close();

    // Lives until the end of the test, so the file is open during the run.
    Holder holder(held);
    const auto result = m_script.run({ u"reclaim"_s, u"devcaches"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"] reclaim: devcaches\n"_s)) << result.output.toStdString();
    const json summary = json::parse(lastLine(result.output).toStdString(), nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << result.output.toStdString();
    EXPECT_EQ(summary["category"], "devcaches");
    // The three are content-v2, index-v5 and the pip folder http.
    EXPECT_EQ(summary["items"], 3);
    EXPECT_FALSE(summary.contains("skipped"));
    EXPECT_TRUE(lastLine(result.output).startsWith(u"{\"category\":\"devcaches\",\"freed_bytes\":"_s));

    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_FALSE(QFile::exists(pip));
    EXPECT_TRUE(QFile::exists(held)) << "an open entry stays";
    EXPECT_TRUE(QFileInfo(cloud).isSymLink()) << "a cloud path stays";
    EXPECT_TRUE(QFile::exists(odd)) << "a name that would break the journal stays";
    EXPECT_TRUE(result.output.contains(u"skip (name): "_s)) << result.output.toStdString();
    EXPECT_TRUE(QFile::exists(downloads));

    const QStringList rows = batch();
    ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
    qint64 journalled = 0;
    QStringList paths;
    for (const QString &row : rows) {
        const QStringList f = row.split(u'\t');
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0], u"reclaim-devcaches"_s);
        // A dash stands in the destination field, because a deleted entry went nowhere.
        EXPECT_EQ(f[2], u"-"_s);
        journalled += f[3].toLongLong();
        paths << f[1];
    }
    paths.sort();
    QStringList expected { m_home.file(u".cache/pip/http"_s), m_home.file(u".npm/_cacache/content-v2"_s), b };
    expected.sort();
    EXPECT_EQ(paths, expected);
    // The total given to the application must equal the sum of the rows, so it cannot include an
    // entry that was skipped.
    EXPECT_EQ(summary["freed_bytes"].get<qint64>(), journalled);
    EXPECT_EQ(journal().size(), 3);
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"last-auto-run"_s)).endsWith(u" (reclaim)\n"_s));
}

// Uses two items a day on either side of the thirty-day limit, first with the scan and then with
// the real run, and expects the same numbers from both.
TEST_F(ReclaimTest, TrashOnlyAfterThirtyDaysWithItsDescription)
{
    const QString young = trashed(u"young.txt"_s, 5000, 29, 29);
    const QString old = trashed(u"old.txt"_s, 5000, 31, 31);
    // Measured while the item exists. The script reports disk usage, which is generally not the
    // 5000 bytes written.
    const QString oldBytes = QString::number(ScriptFiles::duBytes(old));
    const QString info = m_home.file(u".local/share/Trash/info/old.txt.trashinfo"_s);
    const QString youngInfo = m_home.file(u".local/share/Trash/info/young.txt.trashinfo"_s);

    const auto scan = m_script.run({ u"reclaim-scan"_s });
    const QStringList lines = scan.output.split(u'\n', Qt::SkipEmptyParts);
    // The scan prints one line per category in a fixed order, including those with nothing to
    // free.
    ASSERT_EQ(lines.size(), 3) << scan.output.toStdString();
    EXPECT_EQ(lines[0], u"{\"category\":\"devcaches\",\"freed_bytes\":0,\"items\":0}"_s);
    EXPECT_EQ(lines[1], u"{\"category\":\"syslog\",\"freed_bytes\":0,\"items\":0}"_s);
    EXPECT_EQ(lines[2], u"{\"category\":\"trash\",\"freed_bytes\":"_s + oldBytes + u",\"items\":1}"_s);
    // Checked before the reclaim below, as it shows that the scan itself deletes nothing.
    EXPECT_TRUE(QFile::exists(old));

    const auto result = m_script.run({ u"reclaim"_s, u"trash"_s });
    EXPECT_EQ(lastLine(result.output), u"{\"category\":\"trash\",\"freed_bytes\":"_s + oldBytes + u",\"items\":1}"_s);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(info));
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_TRUE(QFile::exists(youngInfo));
    // The description file is removed too but gets no row of its own and adds nothing to the
    // bytes.
    EXPECT_EQ(batch(), QStringList { u"reclaim-trash\t"_s + old + u"\t-\t"_s + oldBytes });
}

TEST_F(ReclaimTest, TrashAgeIsWhenTheItemWasTrashed)
{
    struct Case {
        const char *name;
        int ageDays;
        int trashedDaysAgo;
        bool deleted;
    };
    // The first two files are over a year old but were trashed recently, so they stay. The third
    // is new but was trashed 45 days ago, so it goes. Without a description the day is unknown,
    // and the item is kept.
    const Case cases[] = {
        { "old-file-trashed-now.txt", 400, 0, false },
        { "old-file-trashed-a-week-ago.txt", 400, 7, false },
        { "new-file-trashed-long-ago.txt", 0, 45, true },
        { "no-description.txt", 400, -1, false },
    };
    QStringList paths;
    for (const Case &c : cases)
        paths << trashed(QString::fromLatin1(c.name), 3000, c.ageDays, c.trashedDaysAgo);
    // A description that says nothing readable keeps its item too.
    const QString garbled = trashed(u"garbled.txt"_s, 3000, 400, -1);
    ScriptFiles::write(m_home.file(u".local/share/Trash/info/garbled.txt.trashinfo"_s), 60);

    const auto result = m_script.run({ u"reclaim"_s, u"trash"_s });
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    // paths was filled in the order of cases, so the same index serves both.
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(QFile::exists(paths[i]), !cases[i].deleted) << cases[i].name;
    EXPECT_TRUE(QFile::exists(garbled));
    // A single row proves that the garbled item was not counted either.
    EXPECT_EQ(batch().size(), 1) << batch().join(u'\n').toStdString();
}

// With the switch on, the Trash is left alone while the thumbnail cache is still cleared, because
// the switch protects personal files and not caches.
TEST_F(ReclaimTest, TheDeleteSwitchGatesTheTrashOnly)
{
    const QString old = trashed(u"old.txt"_s, 5000, 40, 40);
    const QString cache = file(u".cache/thumbnails/normal/t.png"_s, 5000);
    const QString oldBytes = QString::number(ScriptFiles::duBytes(old));
    // Measures the folder and not the picture, since the entry directly below thumbnails is what
    // gets removed and counted.
    const QString cacheBytes = QString::number(ScriptFiles::duBytes(m_home.file(u".cache/thumbnails/normal"_s)));
    m_script.writeConfig(u"DISABLE_DELETE=1\n"_s);

    // The scan still tells what the Trash holds and adds the reason it would be skipped; the real
    // run below reports zeros with the same reason.
    const auto scan = m_script.run({ u"reclaim-scan"_s });
    EXPECT_TRUE(scan.output.endsWith(u"{\"category\":\"trash\",\"freed_bytes\":"_s + oldBytes
        + u",\"items\":1,\"skipped\":\"delete_disabled\"}\n"_s))
        << scan.output.toStdString();

    const auto trash = m_script.run({ u"reclaim"_s, u"trash"_s });
    EXPECT_EQ(trash.status, 0);
    EXPECT_TRUE(trash.output.contains(u"reclaim skip — 'never delete personal files' is on: trash"_s));
    EXPECT_EQ(lastLine(trash.output),
        u"{\"category\":\"trash\",\"freed_bytes\":0,\"items\":0,\"skipped\":\"delete_disabled\"}"_s);
    EXPECT_TRUE(QFile::exists(old));

    const auto syslog = m_script.run({ u"reclaim"_s, u"syslog"_s });
    EXPECT_EQ(
        lastLine(syslog.output), u"{\"category\":\"syslog\",\"freed_bytes\":"_s + cacheBytes + u",\"items\":1}"_s);
    EXPECT_FALSE(QFile::exists(cache));
}

TEST_F(ReclaimTest, EmptyTrashReportsZerosWithoutSkipFlag)
{
    QDir().mkpath(m_home.file(u".local/share/Trash/files"_s));
    const auto result = m_script.run({ u"reclaim"_s, u"trash"_s });
    EXPECT_EQ(result.status, 0);
    // Zeros without a skipped field mean that there was nothing to delete, which the application
    // can tell apart from a switched-off deletion.
    EXPECT_EQ(lastLine(result.output), u"{\"category\":\"trash\",\"freed_bytes\":0,\"items\":0}"_s);
}

TEST_F(ReclaimTest, BadCategoriesAndThePauseRefuse)
{
    const QString cache = file(u".cache/pip/x"_s, 100);
    // A missing category and an unknown one must give the same answer, and the output must be the
    // JSON line alone, without a log line before it.
    for (const QStringList &args : { QStringList { u"reclaim"_s }, QStringList { u"reclaim"_s, u"photos"_s } }) {
        const auto result = m_script.run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, u"{\"error\":\"unknown_category\"}\n"_s);
    }
    // Every run is a separate process, so the pause has to be kept on disk for the next one to see
    // it.
    m_script.run({ u"pause"_s });
    const auto paused = m_script.run({ u"reclaim"_s, u"devcaches"_s });
    EXPECT_EQ(paused.status, 1);
    EXPECT_EQ(paused.output, u"{\"error\":\"paused\"}\n"_s);
    EXPECT_TRUE(QFile::exists(cache));
    // The scan changes nothing and therefore works during the pause.
    const auto scan = m_script.run({ u"reclaim-scan"_s });
    EXPECT_EQ(scan.status, 0);
    EXPECT_TRUE(scan.output.startsWith(u"{\"category\":\"devcaches\",\"freed_bytes\":"_s
        + QString::number(ScriptFiles::duBytes(cache)) + u",\"items\":1}\n"_s));
    EXPECT_TRUE(QFile::exists(cache));
}

// A developer cache on its own drive, so the space that comes back is this test's alone.
TEST(ReclaimEndToEndTest, DeletingADeveloperCacheGivesTheSpaceBack)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    ScriptHarness script(home);
    script.writeConfig(u"RULES=()\n"_s);
    // The cache lies on the test drive and is linked into the home below, where the script looks
    // for it. Other programs writing to the home's file system then cannot disturb the free-space
    // figures.
    const QString npm = drive.path() + u"/npm"_s;
    for (int i = 0; i < 4; ++i)
        ScriptFiles::write(npm + u"/_cacache/content-v2/sha512/"_s + QString::number(i), 8 << 20);
    ScriptFiles::write(npm + u"/_cacache/index-v5/entry"_s, 4096);
    QFile::link(npm, home.file(u".npm"_s));

    const auto scan = script.run({ u"reclaim-scan"_s });
    const json wouldFree = json::parse(scan.output.section(u'\n', 0, 0).toStdString(), nullptr, false);
    ASSERT_FALSE(wouldFree.is_discarded()) << scan.output.toStdString();
    // Two direct entries, content-v2 and index-v5, although five files were written.
    EXPECT_EQ(wouldFree["items"], 2);
    // Four files of 8 << 20 bytes make 32 MiB; the index and the folders come on top, hence a
    // lower bound.
    EXPECT_GE(wouldFree["freed_bytes"].get<qint64>(), qint64(32) << 20);

    // QStorageInfo reads its figures when it is constructed, so this object keeps the state before
    // the run and a second one is made afterwards.
    QStorageInfo before(drive.path());
    const auto result = script.run({ u"reclaim"_s, u"devcaches"_s });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    const json summary =
        json::parse(result.output.split(u'\n', Qt::SkipEmptyParts).last().toStdString(), nullptr, false);
    EXPECT_EQ(summary["freed_bytes"], wouldFree["freed_bytes"]);
    EXPECT_EQ(summary["items"], 2);
    QStorageInfo after(drive.path());
    // Nine tenths of 32 MiB, about 28.8 MiB, leaves room for what the file system keeps for
    // itself.
    EXPECT_GE(after.bytesAvailable() - before.bytesAvailable(), (qint64(32) << 20) * 9 / 10);

    const auto actions = script.run({ u"actions"_s });
    const json list = json::parse(actions.output.toStdString(), nullptr, false);
    ASSERT_TRUE(list.is_array()) << actions.output.toStdString();
    std::set<std::string> deleted;
    for (const json &row : list)
        if (row.value("action", "") == "reclaim-devcaches")
            deleted.insert(row.value("src", ""));
    // The paths are recorded as seen from the home, through the link, and not as they lie on the
    // drive. A set is compared because the order of deletion does not matter.
    EXPECT_EQ(deleted,
        (std::set<std::string> { home.file(u".npm/_cacache/content-v2"_s).toStdString(),
            home.file(u".npm/_cacache/index-v5"_s).toStdString() }))
        << actions.output.toStdString();
}

// Inherits the empty rule list, which the first test below relies on; the others write their own
// configuration.
class TablesTest : public ReclaimTest
{
};

TEST_F(TablesTest, WithoutRulesBothSayNoRules)
{
    for (const char *command : { "tcc-check", "rules-preview" }) {
        const auto result = m_script.run({ QString::fromLatin1(command) });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, u"No rules configured.\n"_s) << command;
    }
}

TEST_F(TablesTest, TccCheckListsEachSourceOnceWithItsStatus)
{
    QDir().mkpath(m_home.file(u"Downloads"_s));
    // Two rules name the same folder, one with spaces around its fields and one without, and must
    // give one row. The empty entry must give none, and the folder that does not exist gives MISS.
    m_script.writeConfig(u"RULES=(\n\"archive_old | $HOME/Downloads | A | 30 |\"\n\"delete_old|$HOME/Downloads||60|\"\n"
                         u"\"\"\n\"delete_old|$HOME/Gone||9|\"\n)\n"_s);
    const auto result = m_script.run({ u"tcc-check"_s });
    EXPECT_EQ(result.status, 0);
    // The complete text is compared, so any change to the wording or column widths in the script
    // has to be made here as well.
    const QString expected = u"Velmora — TCC read-access check\n"_s + QString(39, u'=') + u"\n\n"_s
        + u"The daemon runs from a LaunchAgent and does NOT inherit your\n"
          "Velmora.app FDA grant. macOS gates protected folders\n"
          "behind TCC; without a grant on /bin/bash the daemon can't\n"
          "list them and rules silently no-op.\n\n"
          "Status  Source path\n"_s
        + QString(6, u'-') + u"  "_s + QString(60, u'-') + u"\n"_s + u"OK      "_s + m_home.file(u"Downloads"_s)
        + u"\nMISS    "_s + m_home.file(u"Gone"_s)
        + u"\n\nIf you see DENY rows above:\n"
          "  1. Open System Settings → Privacy & Security → Full Disk Access\n"
          "  2. Click +, navigate to /bin/bash, add it, toggle ON\n"
          "  3. Run `~/.velmora/velmora.sh tcc-check` again to confirm\n"_s;
    EXPECT_EQ(result.output, expected);
}

// Gives each rule a known set of files, so that the match counts and sizes in the table can be
// worked out by hand, and checks at the end that nothing was moved or deleted.
TEST_F(TablesTest, RulesPreviewCountsWhatEachRuleWouldTouch)
{
    // 3 << 19 bytes are 1.5 MiB, so the two old files make 2 matches and 3 MB. The third file is
    // one day old and falls outside the 30 days.
    file(u"Café · Notes/old1.bin"_s, 3 << 19, 40);
    file(u"Café · Notes/old2.bin"_s, 3 << 19, 40);
    file(u"Café · Notes/new.bin"_s, 3 << 19, 1);
    file(u"Big/sub/huge.bin"_s, 3 << 20, 40);
    // Half a MiB is below the rule's limit of 2, so the old 3 MiB file in the subfolder is the
    // single match.
    file(u"Big/small.bin"_s, 1 << 19, 40);
    file(u".cache/App/Cache/a"_s, 1 << 20, 2);
    // Changed just now and still counted: the cache rule gives "x" for its days, and both files
    // match, 2 files and 2 MB.
    file(u".cache/App/Cache/b"_s, 1 << 20, 0);
    // The second rule has a word where the days belong; it must match nothing but still report its
    // folder as readable.
    m_script.writeConfig(u"APP_CACHE_SAFE_DIRS=(Cache)\nRULES=(\n"
                         u"\"archive_old|$HOME/Café · Notes|Arch|30|\"\n"
                         u"\"delete_old|$HOME/Café · Notes||soon|\"\n"
                         u"\"archive_big|$HOME/Big|Arch|30|2\"\n"
                         u"\"app_cache_clean|-|-|x|\"\n"
                         u"\"delete_old|/nonexistent/place||9|\"\n)\n"_s);
    const auto result = m_script.run({ u"rules-preview"_s });
    EXPECT_EQ(result.status, 0);
    // Builds a table row from its column widths: 17, 50, 7, 8 and 8. The source is padded by
    // characters, so "~/Café · Notes", 14 long, gets 36 spaces even though é and · take two bytes
    // each in UTF-8. qMax keeps a longer source from asking for negative padding.
    auto row = [](const QString &action, const QString &source, int match, qint64 mb, const QString &status) {
        QString s = action.leftJustified(17) + u' ' + source;
        s += QString(qMax(0, 50 - int(source.size())), u' ');
        return s + u' ' + QString::number(match).rightJustified(7) + u' ' + QString::number(mb).rightJustified(8) + u' '
            + status.rightJustified(8);
    };
    const QStringList expected {
        u"Velmora — rules preview (dry run, no files moved)"_s,
        QString(57, u'='),
        u"Action"_s.leftJustified(17) + u" Source"_s + QString(44, u' ') + u" Match   "_s + u"      MB"_s
            + u"   Status"_s,
        QString(17, u'-') + u' ' + QString(50, u'-') + u' ' + QString(7, u'-') + u' ' + QString(8, u'-') + u' '
            + QString(8, u'-'),
        row(u"archive_old"_s, u"~/Café · Notes"_s, 2, 3, u"OK"_s),
        row(u"delete_old"_s, u"~/Café · Notes"_s, 0, 0, u"OK"_s),
        row(u"archive_big"_s, u"~/Big"_s, 1, 3, u"OK"_s),
        row(u"app_cache_clean"_s, u"-"_s, 2, 2, u"OK"_s),
        row(u"delete_old"_s, u"/nonexistent/place"_s, 0, 0, u"MISS"_s),
        QString(),
        u"Status legend: OK = readable; DENY = TCC blocked (grant FDA"_s,
        u"to /bin/bash); MISS = path doesn't exist on this machine."_s,
    };
    // Compares just as many lines as are expected, so text after the legend does not matter.
    EXPECT_EQ(result.output.split(u'\n').mid(0, expected.size()), expected) << result.output.toStdString();
    EXPECT_TRUE(QFile::exists(m_home.file(u"Café · Notes/old1.bin"_s)));
    EXPECT_TRUE(QFile::exists(m_home.file(u".cache/App/Cache/a"_s)));
}

TEST(TablesAsUserTest, AFolderTheServiceMayNotReadIsDenied)
{
    // Root can read a folder whatever its mode, so a denied one needs an ordinary user.
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // The two %s in the configuration are filled with the user's home. Access is taken away after
    // everything has been created, and set -e stops at the first step that fails.
    const TestUser::Outcome out = ScriptFiles::runAsTestUser(user, home, uR"(set -e
mkdir -p ~/.velmora ~/Locked ~/Open ~/.cache/App/Cache
printf 'APP_CACHE_SAFE_DIRS=(Cache)\nRULES=("archive_old|%s/Locked|A|1|" "archive_old|%s/Open|A|1|" "app_cache_clean|-|-|1|")\n' "$HOME" "$HOME" >~/.velmora/velmora.conf
chmod 000 ~/Locked ~/.cache/App/Cache
bash "$1" tcc-check
bash "$1" rules-preview)"_s);
    ASSERT_TRUE(out.finished);
    const QString text = QString::fromUtf8(out.output);
    EXPECT_TRUE(text.contains(u"\nDENY    "_s + home.path() + u"/Locked\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\nOK      "_s + home.path() + u"/Open\n"_s)) << text.toStdString();
    // The spaces are matched loosely, as the column widths are checked in the preview test above.
    EXPECT_TRUE(text.contains(QRegularExpression(u"\narchive_old +~/Locked +0 +0 +DENY\n"_s))) << text.toStdString();
    // The cache rule names no source folder, so its DENY must come from the unreadable Cache
    // folder that it would have searched.
    EXPECT_TRUE(text.contains(QRegularExpression(u"\napp_cache_clean +- +0 +0 +DENY\n"_s))) << text.toStdString();
}
