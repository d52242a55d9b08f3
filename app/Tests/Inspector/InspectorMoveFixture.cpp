/*
 * Gives a test a home of its own and a mounted drive, then writes what makes that drive look
 * already in use: the status file naming its path and the per-computer folder with its marker.
 * SetUp resolves the home path first, as h() and so the helpers built on it need it, and ends by
 * waiting for the rsync probe. The other helpers serve the test body: they slow rsync down,
 * produce bulky data and wait for a move to reach a phase.
 */
#include "InspectorMoveFixture.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

InspectorMoveFixture::InspectorMoveFixture(qint64 driveMiB, const QString &mountPath)
    : drive(DriveFixture::Options { .mountPath = mountPath, .sizeMiB = driveMiB })
{
    // Set before a derived fixture's members reach the shared mover, whose first use starts
    // pool threads: a thread starting reads the environment, which must not change under it.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
}

void InspectorMoveFixture::SetUp()
{
    homePath = standardizedPath(home.path());
    VELMORA_REQUIRE_DRIVE(drive);
    reportDrive(drive.path());
    ASSERT_TRUE(QDir().mkpath(perMac()));
    ASSERT_TRUE(writeText(perMac() + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=UUID-ONE\n"));
    bool probed = false;
    // The answer comes by callback, so the event loop is run until the flag turns true; the test
    // body starts with rsync already probed.
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, kWaitMs));
}

void InspectorMoveFixture::useRateLimitedRsync(int kilobytesPerSecond)
{
    const QString slowRsync = h(u"slow-bin/rsync"_s);
    // exec turns the shell into rsync itself, so signals and the exit status pass straight
    // through; the quoted "$@" keeps arguments with spaces whole.
    ASSERT_TRUE(writeText(slowRsync,
        "#!/bin/sh\nexec /usr/bin/rsync --bwlimit=" + QByteArray::number(kilobytesPerSecond) + " \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(slowRsync, QFile::permissions(slowRsync) | QFile::ExeOwner));
    RsyncSupport::setSystemCandidatesForTesting(QStringList { slowRsync });
    RsyncSupport::resetForTesting();
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, kWaitMs));
    ASSERT_TRUE(RsyncSupport::current());
    // Proves that the new probe picked the wrapper and not the system's rsync.
    ASSERT_EQ(RsyncSupport::current()->path, slowRsync);
}

void InspectorMoveFixture::reportDrive(const QString &path)
{
    ASSERT_TRUE(writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + path.toUtf8() + R"("})"));
}

QString InspectorMoveFixture::h(const QString &relative) const
{
    return homePath + u'/' + relative;
}

QString InspectorMoveFixture::perMac() const
{
    return perMacFolder(drive.path());
}

bool InspectorMoveFixture::writeNoise(const QString &folder, int count, qsizetype size)
{
    // File n is the one stream from byte n * 7919 on: the stream is computed once, through the
    // raw pointer, as byte-wise filling of a few hundred MiB took most of a debug test's time.
    constexpr qsizetype kShift = 7919;
    // Three files of 1000 bytes need 1000 + 2 * 7919 = 16838 bytes: file 2 starts at 15838 and
    // ends exactly at the end. The max keeps a count of 0 from shrinking the stream.
    QByteArray stream(size + qsizetype(std::max(count - 1, 0)) * kShift, '\0');
    char *bytes = stream.data();
    for (qsizetype i = 0; i < stream.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int n = 0; n < count; ++n) {
        // Wraps the slice without copying it, so the stream must outlive it.
        const QByteArray noise = QByteArray::fromRawData(bytes + n * kShift, size);
        if (!writeText(folder + u"/part-"_s + QString::number(n) + u".bin"_s, noise))
            return false;
    }
    return true;
}

bool InspectorMoveFixture::writeText(const QString &path, const QByteArray &text)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, text, 0644);
}

bool InspectorMoveFixture::awaitPhase(const LocalFolderMover &mover, const QUuid &id, MovePhase phase)
{
    return QTest::qWaitFor(
        [&] {
            // An id without a job counts as not there yet. The phase is polled and must match
            // exactly, so one that passes between two polls goes unseen.
            const std::optional<MoveJob> job = mover.job(id);
            return job && job->manifest.phase == phase;
        },
        kWaitMs);
}
