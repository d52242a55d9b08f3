// The drive-to-drive transfer as a user runs it headless: a folder relocated by the real mover
// and a marked app on one real drive, the real service script copying to a second one, and
// velmora-tool following the job through its switch, also after being killed mid-copy.
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Foundation/StateFiles.h"
#include "Platform/Xattr.h"
#include "Support/HomeProcesses.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TreeFiles.h"
#include "SwitchFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives the built command-line tool as a child process and judges it by exit status, printed
// lines and what it leaves on two drives. SetUp points the service at the old drive and builds a
// bundle with a throttled rsync; relocate then fills that drive. A test takes listing() before the
// transfer and hands it to expectSwitched, which checks links, records, config and the untouched
// source. relocate has to come first, since it creates the content and sets m_appLink, which
// expectSwitched reads.
constexpr int kDriveTransferWaitMs = 300000;

// A status of -1 means the run gave no exit code of its own: the tool did not start or was stopped
// at the time limit.
struct ToolRun {
    int status = -1;
    QString output;
};

class TransferEndToEndTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_SWITCH_DRIVES(m_drives);
        // The tool gets the name from the environment and the script from the fake SCUTIL;
        // relocate writes the same name as host into the drive's marker. Change all three
        // together.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        ASSERT_TRUE(m_script.installForApplication(m_environment));
        // Both this config and status.json name the old drive. expectSwitched later looks for the
        // same NVMe key with the new drive's path, so the switch has to rewrite this line.
        m_script.writeConfig(u"NVMe=\""_s + m_drives.oldDrive.path() + u"\"\nWATCH_INTERVAL_SECS=30\n"_s);
        ASSERT_TRUE(QDir().mkpath(stateURL({})));
        ASSERT_TRUE(TreeFiles::writeFile(stateURL(u"status.json"_s),
            R"({"nvme_path":")" + m_drives.oldDrive.path().toUtf8() + R"("})"));
        makeBundle();
    }

    // Runs even when an assertion ended the test early, so a copy still in progress does not
    // outlive the test.
    void TearDown() override
    {
        for (const char *name : { "transfer.pid", "transfer-rsync.pid" }) {
            // A pid file the script left behind may name another test's process by now.
            const int pid = m_script.readFile(m_script.statePath(QString::fromLatin1(name))).trimmed().toInt();
            HomeProcesses::signal(pid, SIGKILL, m_script.home());
        }
    }

    // velmora-tool in a bundle of its own whose rsync is the real one slowed down, like a slow
    // drive: about 1 MB/s, and each checksum comparison takes a moment longer. Everything else
    // is the build's bundle.
    void makeBundle()
    {
        const QString contents = m_bundle.path() + u"/Velmora.app/Contents"_s;
        const QString build = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents"_s;
        ASSERT_TRUE(QDir().mkpath(contents + u"/MacOS"_s));
        ASSERT_TRUE(QDir().mkpath(contents + u"/Resources/bin"_s));
        // Resources itself is a real directory because its bin holds the slowed rsync; only its
        // other entries can be links into the build.
        for (const QString &name : { u"Resources/tools"_s, u"Resources/Scripts"_s, u"Info.plist"_s })
            ASSERT_TRUE(QFile::link(build + u'/' + name, contents + u'/' + name));
        m_tool = contents + u"/MacOS/velmora-tool"_s;
        // A hard link, so that the program finds this bundle around it.
        const QString built = qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
        // link() cannot cross file systems, so the temporary directory and the build directory
        // must lie on the same one.
        ASSERT_EQ(::link(QFile::encodeName(built).constData(), QFile::encodeName(m_tool).constData()), 0)
            << built.toStdString();
        // The spaces around $* let --dry-run match as a whole argument, even as the first or last
        // one. exec keeps the process id, so a signal meant for rsync reaches rsync and not a
        // waiting shell. At this limit the three files of 700 KiB from relocate take about two
        // seconds, long enough to be caught mid-copy.
        ASSERT_TRUE(TreeFiles::writeFile(contents + u"/Resources/bin/rsync"_s,
            "#!/bin/bash\ncase \" $* \" in *\" --dry-run \"*) sleep 1.5 ;; esac\n"
            "exec /usr/bin/rsync --bwlimit=1000 \"$@\"\n",
            0755));
    }

    ToolRun tool(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_tool, arguments);
        // False on a timeout and also when the program could not start. The second wait, after the
        // kill, collects the process before its output is read.
        if (!process.waitForFinished(kDriveTransferWaitMs)) {
            process.kill();
            process.waitForFinished();
            return { -1, QString::fromUtf8(process.readAll()) };
        }
        return { process.exitCode(), QString::fromUtf8(process.readAll()) };
    }

    // A folder of the home relocated by the real mover, and a marked app with its link.
    void relocate()
    {
        const QString docs = m_home.file(u"Documents"_s);
        // Quotes, an apostrophe, spaces and a subfolder put the quoting along the whole path to
        // the test. expectSwitched repeats these three names, so keep both lists equal.
        for (const QString &name : { u"report.txt"_s, u"it's \"odd\" name.txt"_s, u"sub/deep file.bin"_s }) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(docs + u'/' + name).path()));
            QByteArray data(700 * 1024, '\0');
            // The name's length shifts the pattern, so the files differ and a mix-up shows.
            // report.txt has 10 characters and starts with 10, 141, 16 (262 + 10 = 272, cut to one
            // byte); the other two start with 19 and 17.
            for (int i = 0; i < data.size(); ++i)
                data[i] = char((i * 131 + name.size()) & 0xff);
            ASSERT_TRUE(TreeFiles::writeFile(docs + u'/' + name, data));
        }
        QFile marker(m_drives.oldWorking() + u"/.tandrel-managed"_s);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // UUID-OLD is also the driveUUID of the app's record below; after the switch the records
        // must carry the new volume's id instead.
        marker.write("marker_version=1\nhost=Lab\nvolume_uuid=UUID-OLD\n");
        marker.close();
        const ToolRun moved = tool({ u"move"_s, docs, m_drives.oldWorking() + u"/Home"_s });
        ASSERT_EQ(moved.status, 0) << moved.output.toStdString();
        // The mover may replace the folder by one link or link its files one by one; both count,
        // and expectSwitched handles both.
        ASSERT_TRUE(QFileInfo(docs).isSymLink() || QFileInfo(docs + u"/report.txt"_s).isSymLink());

        const QString app = m_drives.oldWorking() + u"/Apps/Tool.app"_s;
        ASSERT_TRUE(SwitchFixture::makeItem(app + u"/Contents/Info.plist"_s));
        // The attribute's value equals the id of the record written below, which ties the app on
        // the drive to its entry in app-moves.
        ASSERT_TRUE(bool(Xattr::set(app, u"com.velmora.relocated"_s, "app-1")));
        m_appLink = m_home.file(u"Applications/Tool.app"_s);
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"Applications"_s)));
        ASSERT_TRUE(QFile::link(app, m_appLink));
        SwitchFixture::writeRecord(u"app-moves"_s, u"app-1"_s,
            { { "id", "app-1" }, { "phase", "done" }, { "originalPath", m_appLink.toStdString() },
                { "nvmePath", app.toStdString() }, { "driveUUID", "UUID-OLD" } });
    }

    // Every item of the old drive with its link target or digest and its attributes.
    QString listing() const
    {
        QProcess bash;
        bash.setProcessChannelMode(QProcess::MergedChannels);
        // The path arrives as $1, with "listing" as $0, and cd makes all names relative. The C
        // locale keeps the order stable between two calls, and IFS= with -r keeps spaces and
        // backslashes in names. Links are tested before files because -f follows them; getfattr -h
        // likewise reads the link's own attributes.
        bash.start(u"/bin/bash"_s,
            { u"-c"_s,
                u"cd \"$1\" && find . -path ./lost+found -prune -o -print | LC_ALL=C sort | while IFS= read -r p; do "
                u"if [ -L \"$p\" ]; then echo \"$p -> $(readlink \"$p\")\"; elif [ -f \"$p\" ]; then "
                u"echo \"$p $(sha256sum < \"$p\")\"; else echo \"$p/\"; fi; "
                u"getfattr -h -d -m - --absolute-names \"$p\" 2>/dev/null | grep -v '^#'; done"_s,
                u"listing"_s, m_drives.oldDrive.path() });
        bash.waitForFinished(kDriveTransferWaitMs);
        return QString::fromUtf8(bash.readAll());
    }

    // Everything points into the new drive and the service uses it.
    void expectSwitched(const QString &before)
    {
        const QString fresh = m_drives.newWorking();
        EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s)
                        .contains(u"NVMe=\""_s + m_drives.newDrive.path() + u'"'));
        // With exceptions off, a missing or broken file gives a discarded value, which the
        // is_object check turns into a normal test failure.
        const nlohmann::json job = nlohmann::json::parse(
            m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
        ASSERT_TRUE(job.is_object());
        EXPECT_EQ(job["phase"], "done");
        const std::string uuid = job["destVolumeUUID"];
        EXPECT_FALSE(uuid.empty());
        EXPECT_EQ(SwitchFixture::linkTarget(m_appLink), fresh + u"/Apps/Tool.app"_s);
        EXPECT_EQ(SwitchFixture::markOf(m_appLink), "app-1");
        const QString docs = m_home.file(u"Documents"_s);
        const QString mapped = fresh + u"/Home/Documents"_s;
        if (QFileInfo(docs).isSymLink()) {
            EXPECT_EQ(SwitchFixture::linkTarget(docs), mapped);
        } else {
            for (const QString &name : { u"report.txt"_s, u"it's \"odd\" name.txt"_s, u"sub/deep file.bin"_s })
                EXPECT_EQ(SwitchFixture::linkTarget(docs + u'/' + name), mapped + u'/' + name);
        }
        // The left side is read through the relocated link, so it comes from the new drive, and
        // the right side straight from the old one.
        EXPECT_EQ(FileChecksOf(docs + u"/report.txt"_s), FileChecksOf(m_drives.oldWorking() + u"/Home/Documents/report.txt"_s));
        for (const QString &folder : { u"folder-moves"_s, u"app-moves"_s }) {
            for (const auto &[path, record] : DriveSwitchEngine::loadManifests(stateURL(folder))) {
                SCOPED_TRACE(path.toStdString());
                EXPECT_EQ(record["driveUUID"], uuid);
                // Records with a finalDst are judged by it, the others by nvmePath. The slash
                // after the new folder keeps a sibling whose name merely begins the same from
                // passing.
                const std::string copy = record.contains("finalDst") ? record["finalDst"] : record["nvmePath"];
                EXPECT_TRUE(QString::fromStdString(copy).startsWith(fresh + u'/'));
            }
        }
        // The transfer copies, so the old drive must still match the earlier listing in names,
        // contents, link targets and attributes.
        EXPECT_EQ(listing(), before);
        // The switch's run is recorded once.
        int runs = 0;
        // One JSON object per line; the empty piece after the last newline fails to parse and is
        // skipped. runs stays 0 without a matching record, so a missing entry fails as well as a
        // double one.
        for (const QByteArray &line : m_script.readFile(stateURL(u"background-jobs.ndjson"_s)).toUtf8().split('\n')) {
            const nlohmann::json record = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (record.is_object() && record.value("kind", "") == "drive_transfer") {
                runs = record.value("totalRuns", 0);
                EXPECT_EQ(record.value("lastSummary", ""), "Moved everything to the new drive and switched over.");
            }
        }
        EXPECT_EQ(runs, 1);
    }

    // Returns the whole content, not a digest, and an empty array when the file cannot be opened.
    static QByteArray FileChecksOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SwitchFixture m_drives;
    ScopedEnvironment m_environment;
    // Holds the bundle that m_tool points into, so the tool can run only while this directory
    // exists.
    QTemporaryDir m_bundle;
    QString m_tool;
    QString m_appLink;
};

TEST_F(TransferEndToEndTest, TransfersEverythingAndSwitchesOver)
{
    relocate();
    // An ASSERT inside relocate leaves only relocate, so the test has to stop itself.
    if (HasFatalFailure())
        return;
    const QString before = listing();
    // The listing discards getfattr's errors. This proves that attributes really are in it, as
    // otherwise the later comparison would say nothing about them.
    ASSERT_TRUE(before.contains(u"user.com.velmora.relocated=\"app-1\""_s)) << before.toStdString();

    const ToolRun run = tool({ u"drive-transfer"_s, u"start"_s, u"transfer"_s, m_drives.newDrive.path() });
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    QStringList expected { u"Transfer started."_s, u"phase: copying"_s, u"phase: verifying"_s, u"phase: copied"_s,
        u"switch: Checking the copy…"_s, u"switch: Finding what to move over…"_s,
        u"switch: Updating links to the new drive…"_s, u"switch: Updating records…"_s, u"switch: Switching over…"_s,
        u"switch: Done."_s, u"phase: done"_s };
    QStringList seen;
    // Keeps only the expected lines, so progress output in between does not matter, while a
    // missing, repeated or reordered step still fails the comparison.
    for (const QString &line : lines) {
        if (expected.contains(line))
            seen.append(line);
    }
    EXPECT_EQ(seen, expected) << run.output.toStdString();
    EXPECT_TRUE(lines.filter(u"progress: "_s).size() >= 1) << run.output.toStdString();
    expectSwitched(before);
}

TEST_F(TransferEndToEndTest, KilledMidCopyTheToolPicksTheJobUpAgain)
{
    relocate();
    if (HasFatalFailure())
        return;
    const QString before = listing();
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(m_tool, { u"drive-transfer"_s, u"start"_s, u"transfer"_s, m_drives.newDrive.path() });
    QByteArray output;
    QDeadlineTimer deadline(kDriveTransferWaitMs);
    // Output can arrive in pieces, so it is gathered before searching. The loop also ends when the
    // tool exits or time runs out, and the assertion below tells these cases apart.
    while (!output.contains("phase: copying") && !deadline.hasExpired() && first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(1000);
        output += first.readAll();
    }
    ASSERT_TRUE(output.contains("phase: copying")) << output.toStdString();
    HomeProcesses::signalChild(first, SIGKILL);
    first.waitForFinished();
    const nlohmann::json job = nlohmann::json::parse(
        m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(job.is_object());
    // Confirms that the kill landed during the copy and that the job file outlived the tool.
    EXPECT_EQ(job["phase"], "copying");

    const ToolRun followed = tool({ u"drive-transfer"_s, u"follow"_s });
    EXPECT_EQ(followed.status, 0) << followed.output.toStdString();
    // The killed run never got to the switch, so follow has to carry it out and not just report
    // the copy.
    EXPECT_TRUE(followed.output.contains(u"switch: Done.\n"_s)) << followed.output.toStdString();
    EXPECT_TRUE(followed.output.endsWith(u"phase: done\n"_s)) << followed.output.toStdString();
    expectSwitched(before);
    // Nothing more to follow.
    EXPECT_EQ(tool({ u"drive-transfer"_s, u"follow"_s }).status, 0);
}

// The other verbs a user types before and after a job.
TEST_F(TransferEndToEndTest, ChecksAndStatusWithoutAJob)
{
    const ToolRun none = tool({ u"drive-transfer"_s, u"status"_s });
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, u"No transfer.\n"_s);
    // Without a job follow ends with 1, whereas after a finished job it ends with 0.
    const ToolRun follow = tool({ u"drive-transfer"_s, u"follow"_s });
    EXPECT_EQ(follow.status, 1);
    EXPECT_EQ(follow.output, u"No transfer is running.\n"_s);

    const ToolRun check = tool({ u"drive-transfer"_s, u"check"_s, m_drives.newDrive.path(), u"backup"_s });
    EXPECT_EQ(check.status, 0) << check.output.toStdString();
    // The output includes the error channel and is parsed as a whole, so check may print nothing
    // besides its JSON reply.
    const nlohmann::json reply = nlohmann::json::parse(check.output.toStdString(), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << check.output.toStdString();
    EXPECT_EQ(reply["verdict"], "ok");
    EXPECT_EQ(reply["destHasVelm"], false);

    // An unknown mode for check and for start, a surplus argument and an unknown verb. Note that
    // check takes the drive first and start the mode first. Wrong usage ends with 64, distinct
    // from the 1 of a refused start.
    for (const QStringList &wrong : { QStringList { u"check"_s, m_drives.newDrive.path(), u"move"_s },
             QStringList { u"start"_s, u"copy"_s, m_drives.newDrive.path() }, QStringList { u"pause"_s, u"now"_s },
             QStringList { u"explode"_s } }) {
        SCOPED_TRACE(wrong.join(u' ').toStdString());
        EXPECT_EQ(tool(QStringList { u"drive-transfer"_s } + wrong).status, 64);
    }
    // A start the service refuses ends at once with its sentence.
    const ToolRun refused = tool({ u"drive-transfer"_s, u"start"_s, u"transfer"_s, m_home.file(u"nowhere"_s) });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output.trimmed(), u"The destination drive isn't available."_s);
    // A refused start must not leave a job behind.
    EXPECT_EQ(tool({ u"drive-transfer"_s, u"status"_s }).output, u"No transfer.\n"_s);
}

} // namespace
