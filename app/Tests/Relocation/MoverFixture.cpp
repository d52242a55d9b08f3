/*
 * Prepares the state a mover test starts from and reads back what a job left behind. That state
 * sits in shared stores, environment variables and files below a temporary home. SetUp runs first
 * and sets `source`; a test that needs a drive then calls useDrive, which reports one and sets
 * `parent`, the folder moves go into. The log helpers all filter through logTexts, and the waits
 * poll phaseOf while the event loop runs.
 */
#include "MoverFixture.h"

#include <algorithm>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "MoverTestTrees.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Support/DriveFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTests
{

BackgroundJob jobOf(JobKind kind)
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(kind);
    // The map is only searched, so asking about a kind without a record does not add one.
    return found == jobs.end() ? BackgroundJob::fresh(kind) : found->second;
}

BackgroundJob fileMoves()
{
    return jobOf(JobKind::FileMoves);
}

bool writeText(const QString &path, const QByteArray &text, unsigned mode)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, text, mode);
}

bool writeNoise(const QString &path, qsizetype size)
{
    QByteArray noise(size, '\0');
    // The bytes depend on the index alone, so two files of one size are identical and their
    // digests repeat from run to run. Index 1 gives 2654435761 >> 13 = 324027, whose low byte is
    // 187; index 2 gives 119.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    return writeText(path, noise);
}

void awaitRsyncProbe()
{
    bool done = false;
    RsyncSupport::refresh([&done] { done = true; });
    // qWaitFor runs the event loop, so a callback delivered through it can set the flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
}

std::vector<QString> logTexts(const QUuid &id)
{
    std::vector<QString> texts;
    for (const MoverLogLine &line : MoverLog::shared().lines()) {
        if (line.jobID == id)
            texts.push_back(line.text);
    }
    return texts;
}

bool logHas(const QUuid &id, const QString &text)
{
    const std::vector<QString> texts = logTexts(id);
    // The whole text has to match; logCountStarting is the one for texts with a varying end.
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

qsizetype logCountStarting(const QUuid &id, const QString &prefix)
{
    const std::vector<QString> texts = logTexts(id);
    return std::count_if(texts.begin(), texts.end(), [&](const QString &text) { return text.startsWith(prefix); });
}

std::optional<int> rsyncExitCode(const QUuid &id)
{
    const QString prefix = u"rsync exited with code "_s;
    for (const QString &text : logTexts(id)) {
        bool ok = false;
        const int code = text.startsWith(prefix) ? text.mid(prefix.size()).toInt(&ok) : 0;
        // `ok` stays false for a text without the prefix, so its placeholder 0 is not taken for a
        // clean exit. "rsync exited with code 11" gives 11, and the oldest text that parses wins.
        if (ok)
            return code;
    }
    return std::nullopt;
}

QString fullDriveFailure(int rsyncStatus, const QString &source)
{
    return rsyncStatus == 11 || rsyncStatus == 12 ? MoverTexts::rsyncFailureMessage(rsyncStatus, source)
                                                  : MoverTexts::driveFullMessage(source);
}

MoveManifest manifestOf(const QString &src, const QString &dstParent, MovePhase phase)
{
    MoveManifest m;
    m.id = QUuid::createUuid();
    m.src = src;
    m.dstParent = dstParent;
    // Moving /a/Music into /d/Moved gives /d/Moved/Music. `src` must not end in a slash, or the
    // file name is empty.
    m.finalDst = dstParent + u'/' + QFileInfo(src).fileName();
    m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    m.updatedAt = m.startedAt;
    m.phase = phase;
    m.conflictPolicy = MoveConflictPolicy::Override;
    m.replaceSourceWithSymlink = true;
    return m;
}

void putOnDisk(const MoveManifest &manifest)
{
    const std::optional<QByteArray> bytes = manifest.encode();
    // A failed ASSERT_TRUE returns from this helper only; the calling test runs on.
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(writeText(ManifestStore::url(manifest.id), *bytes, 0600));
}

namespace
{

// Finds direct children only, by scanning /proc. A process that ends between the listing and the
// open is skipped.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile file(u"/proc/"_s + pid + u"/stat"_s);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // The parent's id is the second field after the command's closing parenthesis.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // For "42 (a b) S 7 ..." the fields start at "S", so index 1 is the parent 7, whatever
        // blanks the command name holds.
        if (fields.size() > 1 && fields.at(1).toInt() == parent)
            children.append(static_cast<pid_t>(pid.toInt()));
    }
    return children;
}

} // namespace

void killWithChildren(pid_t pid)
{
    QList<pid_t> all { pid };
    ::kill(pid, SIGSTOP);
    // The list grows while it is walked, hence the index. If 10 started 11 and 11 started 12, it
    // goes from {10} to {10, 11} to {10, 11, 12}. Each process is sent the stop before its
    // children are listed, so that it cannot start more unseen.
    for (qsizetype i = 0; i < all.size(); ++i) {
        for (const pid_t child : childrenOf(all.at(i))) {
            ::kill(child, SIGSTOP);
            all.append(child);
        }
    }
    // Killing waits until the list is complete: children of a dead process get a new parent and
    // could no longer be found through it.
    for (const pid_t each : all)
        ::kill(each, SIGKILL);
}

ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    // There is no time limit. A tool that fails to start or crashes leaves the default -1 and
    // empty output.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void MoverFixture::SetUp()
{
    // The marker written by setMarker carries the same host name.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    ASSERT_TRUE(MoverTestTrees::resetMoverState());
    source = home.file(u"Music"_s);
}

void MoverFixture::useDrive(DriveFixture &drive, const std::optional<QByteArray> &uuid)
{
    ASSERT_TRUE(
        writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
    if (uuid) {
        setMarker(drive, *uuid);
    } else {
        // The result is ignored because the marker may not exist; a second call without a UUID
        // drops an earlier one.
        QFile::remove(perMacFolder(drive.path()) + u"/.tandrel-managed"_s);
    }
    // Only the path is set; the folder is not created here.
    parent = perMacFolder(drive.path()) + u"/Moved"_s;
}

void MoverFixture::setMarker(DriveFixture &drive, const QByteArray &uuid)
{
    ASSERT_TRUE(writeText(
        perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=" + uuid + "\n"));
}

void MoverFixture::makeVariedTree()
{
    ASSERT_TRUE(MoverTestTrees::writeVariedTree(source));
}

MovePhase MoverFixture::phaseOf(const LocalFolderMover &mover, const QUuid &id)
{
    const std::optional<MoveJob> job = mover.job(id);
    return job ? job->manifest.phase : MovePhase::Cancelled;
}

bool MoverFixture::awaitPhase(const LocalFolderMover &mover, const QUuid &id, MovePhase phase)
{
    // Waiting for Cancelled succeeds at once for an unknown id, since phaseOf reports a missing
    // job that way.
    return QTest::qWaitFor([&] { return phaseOf(mover, id) == phase; }, kWaitMs);
}

bool MoverFixture::awaitCopied(const LocalFolderMover &mover, const QUuid &id)
{
    const auto copied = [&] {
        switch (phaseOf(mover, id)) {
        case MovePhase::Hashing:
        case MovePhase::Verifying:
        case MovePhase::CleaningUp:
        case MovePhase::Done:
            return true;
        default:
            return false;
        }
    };
    // A job that fails or is cancelled does not end the wait early; it runs to the full kWaitMs
    // before returning false.
    return QTest::qWaitFor(copied, kWaitMs);
}

} // namespace MoverTests
