// What the application parses stays parseable whatever the names hold: the status file,
// the journal and its JSON, and the drive list with mount points of odd names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Service/ScriptFiles.h"
#include "Support/ScriptHarness.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Keeps the file as raw bytes, since converting to QString would replace the invalid UTF-8 these
// tests look for. A file that cannot be opened reads as empty.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds no line feed, so a caller can leave a record cut short. The folder must exist already.
void appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Append);
    f.write(bytes);
}

// Runs a bash snippet as this (root) process, with "$1" the given folder; its exit status.
int bashIn(const QString &dir, const QString &code)
{
    // The folder is passed as an argument, with "sh" filling $0, so odd characters in its path
    // need no quoting.
    return QProcess::execute(u"/bin/bash"_s, { u"-c"_s, code, u"sh"_s, dir });
}

class OutputSafetyTest : public ScriptOnDriveTest
{
protected:
    QString journalPath() const
    {
        return m_script.velmoraDir() + u"/velmora.actions.tsv"_s;
    }
    // Invalid JSON comes back as a discarded value and not as an exception, so a test can print
    // the output that failed to parse.
    nlohmann::json actions() const
    {
        return nlohmann::json::parse(
            m_script.run({ u"actions"_s, u"50"_s }).output.toStdString(), nullptr, false);
    }
};

TEST_F(OutputSafetyTest, ALatin1NameAndANulInTheJournalKeepStatusAndActionsValid)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // A name in Latin-1, as an old archive or a download from elsewhere brings it.
    const QString downloads = m_home.file(u"Downloads"_s);
    QDir().mkpath(downloads);
    // The byte e9 is é in Latin-1 but invalid on its own in UTF-8. Bash creates the file because a
    // QString name would be encoded as UTF-8. At 40 days the file is past the rule's 30.
    ASSERT_EQ(bashIn(downloads, u"f=\"$1/caf\"$'\\xe9'.txt; printf x >\"$f\" && touch -d '40 days ago' \"$f\""_s), 0);
    configure(u"  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n"_s);
    const auto run = m_script.run({ u"relocate-now"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // The journal keeps the name's original byte; the status file and the JSON must replace it to
    // stay valid.
    ASSERT_TRUE(readBytes(journalPath()).contains("caf\xe9.txt"));
    // The log's last line, the move, is the status file's last event.
    const auto status = nlohmann::json::parse(
        readBytes(m_script.statePath(u"status.json"_s)).toStdString(), nullptr, false);
    ASSERT_FALSE(status.is_discarded()) << readBytes(m_script.statePath(u"status.json"_s)).toStdString();
    // These three bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_NE(status["last_event"].get<std::string>().find("caf\xef\xbf\xbd.txt"), std::string::npos);

    static const char kRowWithNul[] = "2026-01-01 00:00:00\tdelete\t/tmp/a\0b\t-\t5\n";
    // The explicit length carries the row past the NUL in its middle, and the -1 leaves out the
    // terminator that the compiler adds.
    appendBytes(journalPath(), QByteArray(kRowWithNul, sizeof kRowWithNul - 1));
    const nlohmann::json list = actions();
    ASSERT_TRUE(list.is_array()) << m_script.run({ u"actions"_s }).output.toStdString();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["src"], (downloads + u"/caf\ufffd.txt"_s).toStdString());
    // The length is 8: six characters of "/tmp/a", the NUL and "b". Without it the comparison
    // would end at the NUL.
    EXPECT_EQ(list[1]["src"], std::string("/tmp/a\0b", 8));
    EXPECT_EQ(list[1]["bytes"], 5);
}

TEST_F(OutputSafetyTest, AJournalCutShortStillGetsWholeRecords)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = ScriptFiles::write(m_home.file(u"Downloads/old.zip"_s), 100, 40);
    configure(u"  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n"_s);
    // A journal whose last record lost its line feed (a full disk, a crash mid-write).
    QDir().mkpath(m_script.statePath({}));
    // The row ends at the 7. A record appended directly would begin on the same line and spoil
    // both.
    appendBytes(journalPath(), "2026-01-01 00:00:00\tdelete\t/tmp/gone\t-\t7");
    const auto run = m_script.run({ u"relocate-now"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString();

    const QStringList lines = QString::fromUtf8(readBytes(journalPath())).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], u"2026-01-01 00:00:00\tdelete\t/tmp/gone\t-\t7"_s);
    // A journal row has five fields: time, action, source, destination and bytes.
    EXPECT_EQ(lines[1].split(u'\t').size(), 5);
    const nlohmann::json list = actions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["action"], "move");
    EXPECT_EQ(list[1]["src"], old.toStdString());

    // The same for the batch that rollback reads.
    const QString batch = m_script.statePath(u"last-batch.tsv"_s);
    // Replaces the batch left by the run above with one whose last row is cut short; batch rows
    // carry no time, so they have four fields.
    QFile::remove(batch);
    appendBytes(batch, "delete\t/tmp/gone\t-\t7");
    const QString again = ScriptFiles::write(m_home.file(u"Downloads/again.zip"_s), 100, 40);
    ASSERT_EQ(m_script.eval(u"load_cfg; move_to_nvme \"$HOME/Downloads/again.zip\" Downloads-Archive test"_s).status, 0);
    const auto back = m_script.run({ u"rollback"_s, u"--yes"_s });
    // The batch must hold two whole rows for these counts: the move is reversed, while the
    // deletion cannot be and is skipped.
    EXPECT_TRUE(back.output.contains(u"Reversed: 1.  Skipped: 1."_s)) << back.output.toStdString();
    EXPECT_TRUE(QFile::exists(again));
}

TEST_F(OutputSafetyTest, TheDriveListLeavesOutMountPointsItCannotRepresent)
{
    QTemporaryDir root;
    DriveFixture::Options options;
    // Mounted beside the two odd volumes, so that one search root covers all three.
    options.mountPath = root.path() + u"/Good"_s;
    DriveFixture good(options);
    VELMORA_REQUIRE_DRIVE(good);
    // Two more volumes: one whose name holds a line feed, one whose name is Latin-1.
    const QString mount = u"for n in \"Bad\"$'\\n'\"Name\" $'caf\\xe9'; do"
                          " mkdir -p \"$1/$n\" && mount -t tmpfs -o size=1m velmora-test \"$1/$n\" || exit 1; done"_s;
    // Errors are dropped and the snippet ends in true, because after a failed setup some of the
    // volumes were never mounted.
    const QString unmount = u"for n in \"Bad\"$'\\n'\"Name\" $'caf\\xe9'; do umount -l \"$1/$n\" 2>/dev/null; done; true"_s;
    if (bashIn(root.path(), mount) != 0) {
        bashIn(root.path(), unmount);
        GTEST_SKIP() << "cannot mount tmpfs here";
    }
    // Limits the search to the test's folder, so the machine's own volumes do not appear in the
    // list.
    m_script.setEnv(u"VL_VOLUME_ROOTS"_s, root.path());
    m_script.writeConfig(u"NVMe=\""_s + good.path() + u"\"\n"_s);
    const auto r = m_script.run({ u"list-drives"_s });
    // Done before the checks, so that a failed ASSERT leaves no volume mounted.
    bashIn(root.path(), unmount);

    EXPECT_EQ(r.status, 0);
    const auto list = nlohmann::json::parse(r.output.toStdString(), nullptr, false);
    ASSERT_TRUE(list.is_array()) << r.output.toStdString();
    ASSERT_EQ(list.size(), 1u) << r.output.toStdString();
    EXPECT_EQ(list[0]["path"], good.path().toStdString());
    const QByteArray log = readBytes(m_script.velmoraDir() + u"/velmora.log"_s);
    // The line feed is logged as a question mark, which keeps the entry on one line; the Latin-1
    // byte below is logged as it is.
    EXPECT_TRUE(log.contains("skip (name): " + QFile::encodeName(root.path()) + "/Bad?Name")) << log.toStdString();
    EXPECT_TRUE(log.contains("skip (name): " + QFile::encodeName(root.path()) + "/caf\xe9")) << log.toStdString();
}

} // namespace
