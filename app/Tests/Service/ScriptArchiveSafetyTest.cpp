// The archive mover and the cache cleaner against hostile trees on a real drive: taken
// names, planted links, names with line feeds, protected sources and a drive pulled mid-run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include "Service/ScriptFiles.h"
#include "Service/ScriptGate.h"
#include "Support/ScriptHarness.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A file that cannot be opened gives an empty result. Even an empty file hashes to 64 hex digits,
// so comparing with a stored digest also catches a missing file.
QByteArray digestOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// A file of `size` bytes whose content is its own tag repeated, so every copy is told apart.
QString writeTagged(const QString &path, const QByteArray &tag, int size, int ageDays)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray data;
    // The tag must not be empty, because the loop grows the data by nothing else.
    while (data.size() < size)
        data += tag;
    // Whole tags usually overshoot. A 10-byte tag such as "a-payload-" is repeated 157287 times
    // for 1572864 bytes, which makes 1572870, and the last 6 are cut off.
    data.truncate(size);
    f.write(data);
    f.close();
    // The age is set after closing, since a later write would renew the modification time. An age
    // of 0 leaves the file as new.
    if (ageDays > 0)
        ScriptFiles::setAgeDays(path, ageDays);
    return path;
}

// Hidden and special entries are listed too, so a test that expects an empty folder also notices a
// stray dot file.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

class ArchiveSafetyTest : public ScriptOnDriveTest
{
protected:
    static QString month()
    {
        return QDate::currentDate().toString(u"yyyy-MM"_s);
    }
    // Journal rows as (action, source, destination).
    QList<QStringList> journal() const
    {
        QList<QStringList> rows;
        const QString text = m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s);
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            // A sound row has five tab-separated fields, of which the middle three are kept. Any
            // other line becomes a two-element row carrying its whole text, so it fails the size
            // check or shows up in the message instead of vanishing.
            const QStringList f = line.split(u'\t');
            rows << (f.size() == 5 ? f.mid(1, 3) : QStringList { u"malformed"_s, line });
        }
        return rows;
    }
};

// Five files with the same name compete for one destination where every candidate name is already
// taken. Digests recorded beforehand then show that nothing was overwritten, that the journal is
// right, and that the rollback puts each content back at its own path.
TEST_F(ArchiveSafetyTest, TakenNamesAreNeverOverwrittenAndRollbackReturnsEachFilesOwnBytes)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // The drive already holds earlier archives under every name the ladder tries, the
    // time-stamped ones for the seconds this run can take.
    QMap<QString, QByteArray> planted;
    const QString big = base() + u"/Big"_s;
    const auto plant = [&](const QString &path) {
        // The content is the file's own path repeated, so no two planted files share a digest and
        // a swap would be noticed.
        planted[path] = digestOf(writeTagged(path, path.toUtf8(), 4096, 0));
    };
    // The names are tried in this order: the plain name, the same name in the month's folder, then
    // that name with the time in seconds appended.
    plant(big + u"/x.bin"_s);
    plant(big + u'/' + month() + u"/x.bin"_s);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Covers 303 seconds, from two before now to 300 after, so a run within the next five minutes
    // finds its time-stamped name taken as well.
    for (qint64 t = now - 2; t <= now + 300; ++t)
        plant(big + u'/' + month() + u"/x.bin."_s + QString::number(t));

    QMap<QString, QByteArray> sources;
    for (const QString &d : { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s }) {
        const QString path = m_home.file(u"Downloads/"_s + d + u"/x.bin"_s);
        // Age and size are chosen so that the rule picks up all five files. The folder letter in
        // the tag makes each content unique.
        sources[path] = digestOf(writeTagged(path, d.toUtf8() + "-payload-", 1536 * 1024, 40));
    }
    // Nobody holds the files: the in-use probe's own answers are the conditions tests' (a real
    // lsof beside a loaded machine's other work can outlast the probe, which then keeps the file).
    m_script.fakeTool(u"LSOF"_s, u"exit 1"_s);
    configure(u"  \"archive_big | $HOME/Downloads | Big | 30 | 1\"\n"_s);
    const auto run = m_script.run({ u"relocate-now"_s });
    EXPECT_EQ(run.status, 0) << run.output.toStdString();

    for (auto it = planted.cbegin(); it != planted.cend(); ++it)
        EXPECT_EQ(digestOf(it.key()), it.value()) << "overwritten: " << it.key().toStdString();
    const QList<QStringList> rows = journal();
    // The count must be exact before the loop, or a missing row would pass unnoticed.
    ASSERT_EQ(rows.size(), 5) << run.output.toStdString();
    QStringList targets;
    for (const QStringList &row : rows) {
        ASSERT_EQ(row.size(), 3) << row.join(u' ').toStdString();
        EXPECT_EQ(row[0], u"move"_s);
        // Has to be an ASSERT: the index operator below would quietly add an empty entry for an
        // unknown path, and the rollback check walks over this map later.
        ASSERT_TRUE(sources.contains(row[1])) << row[1].toStdString();
        EXPECT_FALSE(QFile::exists(row[1]));
        // The journal names the file that really holds the source's bytes.
        EXPECT_EQ(digestOf(row[2]), sources[row[1]]) << row[2].toStdString();
        EXPECT_FALSE(planted.contains(row[2]));
        targets << row[2];
    }
    // With five rows, any destination used twice would leave fewer than five distinct ones.
    targets.removeDuplicates();
    EXPECT_EQ(targets.size(), 5);

    // The sources are gone by now, so matching digests afterwards can only come from files that
    // the rollback brought back.
    const auto back = m_script.run({ u"rollback"_s, u"--yes"_s });
    EXPECT_TRUE(back.output.contains(u"Reversed: 5.  Skipped: 0."_s)) << back.output.toStdString();
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        EXPECT_EQ(digestOf(it.key()), it.value()) << it.key().toStdString();
    // Checked a second time because the rollback writes and moves files too and could disturb the
    // planted ones.
    for (auto it = planted.cbegin(); it != planted.cend(); ++it)
        EXPECT_EQ(digestOf(it.key()), it.value()) << it.key().toStdString();
}

// The first rule archives doc.txt together with a link named like the month's folder. The second
// rule then finds doc.txt taken and turns to that folder name, which is now a link into the home.
// Following it would put the file into Secret, so the move must be refused and the file must stay.
TEST_F(ArchiveSafetyTest, AnArchivedLinkNamedLikeTheMonthFolderIsNotFollowed)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString secret = m_home.file(u"Secret"_s);
    QDir().mkpath(secret);
    writeTagged(m_home.file(u"In1/doc.txt"_s), "first", 100, 40);
    const QString link = m_home.file(u"In1/"_s + month());
    ASSERT_TRUE(QFile::link(secret, link));
    // Aged like doc.txt, so that the same rule takes the link along to the drive.
    ScriptFiles::setAgeDays(link, 40);
    const QString second = writeTagged(m_home.file(u"In2/doc.txt"_s), "second", 100, 40);
    const QByteArray secondBytes = digestOf(second);
    // Nobody holds the files: the in-use probe's own answers are the conditions tests' (a real
    // lsof beside a loaded machine's other work can outlast the probe, which then keeps the file).
    m_script.fakeTool(u"LSOF"_s, u"exit 1"_s);
    // The order matters: the link has to be on the drive before the second rule looks for the
    // month's folder.
    configure(u"  \"archive_old | $HOME/In1 | Archive | 30 |\"\n  \"archive_old | $HOME/In2 | Archive | 30 |\"\n"_s);

    const auto run = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(entriesOf(secret).isEmpty()) << run.output.toStdString();
    EXPECT_EQ(digestOf(second), secondBytes);
    EXPECT_TRUE(run.output.contains(u"skip (destination): "_s + base() + u"/Archive/"_s + month()))
        << run.output.toStdString();
    // value(1) gives an empty string for a short row, where an index out of range would abort the
    // test program.
    for (const QStringList &row : journal())
        EXPECT_NE(row.value(1), second) << "journalled as moved: " << row.join(u' ').toStdString();
}

struct PlantedLinkCase {
    const char *name;
    const char *destination; // the rule's destination folder
    const char *linkAt; // below the working folder, replaced by a link to a home folder
};

class PlantedLinkTest : public ScriptCaseTest<PlantedLinkCase>
{
};

// In the first case the destination itself is the link. In the second its parent is, so the last
// path component looks like an ordinary folder and only a check of each level finds the link.
const PlantedLinkCase kPlantedLinks[] = {
    { "DestinationFolder", "Archive", "Archive" },
    { "FolderAboveIt", "Deep/Archive", "Deep" },
};

TEST_P(PlantedLinkTest, ALinkOnTheDriveRefusesTheMove)
{
    const PlantedLinkCase &c = GetParam();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    const QString base = ScriptHarness::markWorkingFolder(drive.path());
    const QString elsewhere = m_home.file(u"Elsewhere"_s);
    // Archive exists inside the link's target, so Deep/Archive resolves to a real folder. A test
    // for mere existence would accept it.
    QDir().mkpath(elsewhere + u"/Archive"_s);
    ASSERT_TRUE(QFile::link(elsewhere, base + u'/' + QString::fromLatin1(c.linkAt)));
    const QString item = writeTagged(m_home.file(u"In/report.pdf"_s), "report", 500, 40);
    m_script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\nRULES=(\n  \"archive_old | $HOME/In | "_s
        + QString::fromLatin1(c.destination) + u" | 30 |\"\n)\n"_s);

    const auto run = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(QFile::exists(item)) << run.output.toStdString();
    QDirIterator it(elsewhere, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The streamed message is evaluated only when the check fails, so next() is called only if
    // there is an entry to name.
    EXPECT_FALSE(it.hasNext()) << "moved off the drive: " << it.next().toStdString();
    // The message names the link and not the rule's destination: for Deep/Archive it is the path
    // ending in Deep.
    EXPECT_TRUE(run.output.contains(u"skip (destination): "_s + base + u'/' + QString::fromLatin1(c.linkAt)
        + u" is not a folder on the drive"_s))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(u"FAILED move: "_s + item));
    // A refused move must leave no journal row, or a rollback would try to reverse something that
    // never happened.
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTest, ::testing::ValuesIn(kPlantedLinks), CaseName());

TEST_F(ArchiveSafetyTest, APulledDriveStopsTheRunAndNothingLandsUnderTheBareMountPoint)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QStringList files;
    // Two digits padded with zeros give f00.dat to f39.dat.
    for (int i = 0; i < 40; ++i)
        files << writeTagged(m_home.file(u"Downloads/f%1.dat"_s.arg(i, 2, 10, QChar(u'0'))), "f", 2000, 40);
    configure(u"  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n"_s);
    // The fifth measurement waits: the drive goes while the run is between two moves.
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s, 5);
    QProcess run;
    // Started without waiting for the end, because the drive has to be pulled while the script is
    // still running.
    m_script.start(run, { u"relocate-now"_s });
    // The script now stands still at its fifth measurement, with four files already moved.
    // Unplugging before this point would make the counts below depend on timing.
    ASSERT_TRUE(gate.waitHeld()) << run.readAll().toStdString();
    ASSERT_TRUE(m_drive.unplug());
    gate.release();
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString output = QString::fromUtf8(run.readAll());

    EXPECT_NE(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"NVMe disappeared."_s)) << output.toStdString();
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"notifications.queue"_s)).contains(u"\"NVMe disconnected\""_s));
    // With the drive gone, its path is only a place on the local disk. Anything found there would
    // have been written beside the drive and hidden once it is mounted again.
    EXPECT_TRUE(entriesOf(m_drive.path()).isEmpty()) << entriesOf(m_drive.path()).join(u' ').toStdString();
    int left = 0;
    for (const QString &f : files)
        left += QFile::exists(f) ? 1 : 0;
    // 40 files less the four moved before the gate. The fifth was being measured when the drive
    // went, so it must still be at home.
    EXPECT_EQ(left, 36) << output.toStdString();

    ASSERT_TRUE(m_drive.replug());
    // Only with the drive back can its side be counted: four archived files and four journal rows
    // have to account for everything missing from the home.
    EXPECT_EQ(entriesOf(base() + u"/Downloads-Archive"_s).size(), 4);
    EXPECT_EQ(journal().size(), 4);
}

TEST_F(ArchiveSafetyTest, EveryRuleKindRefusesAProtectedSource)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    struct Case {
        const char *rule;
        QString source;
    };
    const Case cases[] = {
        { "archive_old", u"/"_s },
        { "archive_old", u"/etc"_s },
        { "archive_big", u"/usr"_s },
        { "archive_old", m_home.path() },
        { "delete_old", u"/etc"_s },
    };
    // Gives the case of the home folder itself an old file to act on, so a missing refusal would
    // show up as planned work.
    writeTagged(m_home.file(u"old.txt"_s), "old", 10, 40);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ' ' + c.source.toStdString());
        const QString rule = QString::fromLatin1(c.rule);
        configure(u"  \""_s + rule + u" | "_s + c.source + u" | Archive | 7 | 1\"\n"_s);
        // A dry run, because sources such as / and /etc are the machine's real folders.
        const auto dry = m_script.run({ u"dry-run"_s });
        EXPECT_TRUE(dry.output.contains(
            u"       → REFUSED: '"_s + c.source + u"' is a protected/system path; "_s + rule + u" skipped for safety."_s))
            << dry.output.toStdString();
        // The refusal alone is not enough: no planned action may be listed beside it.
        EXPECT_FALSE(dry.output.contains(u"WOULD "_s)) << dry.output.toStdString();
    }
}

TEST_F(ArchiveSafetyTest, AFolderNameWithALineFeedDeletesNothingElsewhere)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString config = m_home.file(u".config"_s);
    // Read line by line, this one path falls apart into ".config/x" and "Documents". The second
    // part, taken from the home, would lead to the user's own Documents/Cache.
    const QString odd = config + u"/x\nDocuments"_s;
    const QString oddJunk = ScriptFiles::write(odd + u"/Cache/junk.bin"_s, 3000);
    // What a split name would point at, relative to the folder the service runs in (the home).
    const QString mine = ScriptFiles::write(m_home.file(u"Documents/Cache/thesis.tex"_s), 3000);
    const QString app = ScriptFiles::write(config + u"/app/Cache/old.bin"_s, 3000);
    // Limits the search for caches to the folder built here.
    m_script.setEnv(u"VL_CACHE_ROOTS"_s, config);
    configure({}, u"APP_CACHE_SAFE_DIRS=(\"Cache\")\n"_s);

    const auto sources = m_script.run({ u"discover-sources"_s });
    EXPECT_EQ(sources.status, 0);
    QStringList paths;
    for (const QString &line : sources.output.split(u'\n', Qt::SkipEmptyParts)) {
        // With exceptions turned off, a line that is not JSON yields a discarded value.
        // is_object() is false for it, so plain messages in the output are passed over.
        const auto j = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (j.is_object() && j.contains("path"))
            paths << QString::fromStdString(j["path"].get<std::string>());
    }
    paths.sort();
    // The oddly named folder must not be offered at all, neither whole nor as one of its halves.
    EXPECT_EQ(paths, QStringList { config + u"/app"_s }) << sources.output.toStdString();

    const auto clean = m_script.run({ u"clean-app-caches"_s });
    EXPECT_EQ(clean.status, 0);
    // The line feed is shown as a question mark, which keeps the notice on one line.
    EXPECT_TRUE(clean.output.contains(u"skip (name): "_s + config + u"/x?Documents"_s)) << clean.output.toStdString();
    EXPECT_TRUE(QFile::exists(mine));
    // The odd folder is skipped as a whole, so its own junk stays as well. Only the cache below
    // the ordinary app folder is emptied.
    EXPECT_TRUE(QFile::exists(oddJunk));
    EXPECT_FALSE(QFile::exists(app));
    for (const QStringList &row : journal())
        EXPECT_TRUE(row.value(1).startsWith(config + u"/app/Cache/"_s)) << row.join(u' ').toStdString();
}

} // namespace
