// A move whose process was killed, and what the next move of its folder does: it takes the
// dead job up and finishes it, or is refused while it stands; it never runs beside it. And
// two processes asked for one folder at one moment: one of them moves it.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/RsyncTempFolder.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

QString toolPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

QByteArray commandLineOf(const QString &pid)
{
    QFile file(u"/proc/"_s + pid + u"/cmdline"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first process whose command line is `program` naming `path`.
pid_t processNaming(const QByteArray &program, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QList<QByteArray> words = commandLineOf(pid).split('\0');
        if (!words.isEmpty() && words.first().endsWith(program) && words.contains(name))
            return static_cast<pid_t>(pid.toInt());
    }
    return 0;
}

std::optional<MovePhase> phaseOnDisk()
{
    const std::vector<MoveManifest> manifests = ManifestStore::loadAll();
    if (manifests.size() != 1)
        return std::nullopt;
    return manifests.front().phase;
}

// Where the first run is killed.
enum class KillAt { Copy, Check, Removal };
// What moves the folder again: the same command, or the window of an application that was
// running all along.
enum class Again { Tool, Application };

struct DeadJobCase {
    const char *name;
    KillAt at;
    Again again;
};

void PrintTo(const DeadJobCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeadJobTest : public MoverFixture, public ::testing::WithParamInterface<DeadJobCase>
{
};

// `velmora-tool move --remove-source` killed by SIGKILL with its children at the phase, then
// the folder moved again. The dead job is taken up once claimed and ends done with the whole
// copy; the same command resumes it, the window's move is refused with the usual text; no
// second job copies or wipes beside it.
TEST_P(DeadJobTest, TheDeadJobIsTakenUpAndNoMoveRunsBesideIt)
{
    const DeadJobCase &c = GetParam();
    DriveFixture drive({ .sizeMiB = 256 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 60));
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(writeText(source + u"/Small/"_s + QString::number(i % 30) + u"/f-"_s + QString::number(i), "s\n"));
    const std::optional<QString> digest = treeDigest(source);
    ASSERT_TRUE(digest);
    const QString finalDst = parent + u"/Music"_s;
    const QStringList arguments { u"move"_s, source, parent, u"--policy"_s, u"override"_s, u"--remove-source"_s };

    std::unique_ptr<LocalFolderMover> application;
    if (c.again == Again::Application) {
        application = std::make_unique<LocalFolderMover>();
        QSignalSpy reloaded(application.get(), &LocalFolderMover::manifestsReloaded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, kWaitMs));
    }

    QProcess first;
    first.start(toolPath(), arguments);
    ASSERT_TRUE(first.waitForStarted());
    const pid_t firstPid = static_cast<pid_t>(first.processId());
    // Watched without an event loop in between: the phase may last only a moment.
    const auto reached = [&] {
        switch (c.at) {
        case KillAt::Copy:
            return MoverTestTrees::rsyncProcessesNaming(finalDst) > 0;
        case KillAt::Check: {
            const std::optional<MovePhase> phase = phaseOnDisk();
            return phase == MovePhase::Hashing || phase == MovePhase::Verifying;
        }
        case KillAt::Removal:
            return processNaming("rm", source) != 0;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!reached() && first.state() == QProcess::Running && waited.elapsed() < kWaitMs)
        first.waitForFinished(1);
    ASSERT_EQ(first.state(), QProcess::Running) << "the move ended before its phase was reached: "
                                                << first.readAllStandardOutput().toStdString();
    killWithChildren(firstPid);
    ASSERT_TRUE(first.waitForFinished(10000));
    const std::vector<MoveManifest> left = ManifestStore::loadAll();
    ASSERT_EQ(left.size(), 1u);
    const QUuid dead = left.front().id;
    ASSERT_FALSE(isTerminal(left.front().phase));
    if (c.at == KillAt::Removal)
        ASSERT_TRUE(left.front().cleanupStartedAt);

    if (c.again == Again::Tool) {
        QProcess again;
        again.start(toolPath(), arguments);
        ASSERT_TRUE(again.waitForFinished(240000));
        const QString out = QString::fromUtf8(again.readAllStandardOutput());
        EXPECT_EQ(again.exitCode(), 0) << out.toStdString() << again.readAllStandardError().toStdString();
        EXPECT_FALSE(out.contains(u"enqueued: "_s)) << "a second job was started: " << out.toStdString();
        EXPECT_FALSE(out.contains(u"Your original is safe"_s)) << out.toStdString();
    } else {
        const std::optional<QUuid> asked =
            application->enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(asked);
        EXPECT_EQ(phaseOf(*application, *asked), MovePhase::Failed);
        EXPECT_EQ(application->job(*asked)->manifest.lastError, MoverTexts::busyPathMessage(source, source, finalDst));
        ASSERT_TRUE(awaitPhase(*application, dead, MovePhase::Done))
            << application->job(dead)->manifest.lastError.value_or(QString()).toStdString();
    }
    std::vector<MoveManifest> after = ManifestStore::loadAll();
    std::erase_if(after, [&](const MoveManifest &m) { return m.id != dead && m.phase == MovePhase::Failed
                                                            && m.lastError->startsWith(u"Another move of "_s); });
    ASSERT_EQ(after.size(), 1u) << "another job ran beside the dead one";
    EXPECT_EQ(after.front().id, dead);
    EXPECT_EQ(after.front().phase, MovePhase::Done) << after.front().lastError.value_or(QString()).toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
    EXPECT_FALSE(QFileInfo::exists(source));
    // Nor do rsync's temporaries stay, in the copy (its digest) or in their folder beside it.
    const QString temporaries = RsyncTempFolder::pathOf(after.front());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(temporaries); }, kWaitMs)) << temporaries.toStdString();
}

constexpr DeadJobCase kDeadJobCases[] = {
    { "KilledCopyingRunAgain", KillAt::Copy, Again::Tool },
    { "KilledCheckingRunAgain", KillAt::Check, Again::Tool },
    { "KilledRemovingTheOriginalRunAgain", KillAt::Removal, Again::Tool },
    { "KilledRemovingTheOriginalWithTheAppRunning", KillAt::Removal, Again::Application },
};

INSTANTIATE_TEST_SUITE_P(Mover, DeadJobTest, ::testing::ValuesIn(kDeadJobCases), [](const auto &info) {
    return std::string(info.param.name);
});

class OneFolderAtOnceTest : public MoverFixture
{
};

// Two `velmora-tool move` of one folder started together, round after round: in each, one is
// accepted and the other refused (it sees the first's claim), never both.
TEST_F(OneFolderAtOnceTest, TwoProcessesStartOneMove)
{
    DriveFixture drive({ .sizeMiB = 256 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString folder = home.file(u"Music"_s + QString::number(round));
        ASSERT_TRUE(MoverTestTrees::writeLargeTree(folder, 24));
        const std::optional<QString> digest = treeDigest(folder);
        const QStringList arguments { u"move"_s, folder, parent, u"--policy"_s, u"override"_s, u"--remove-source"_s };
        QProcess a;
        QProcess b;
        a.start(toolPath(), arguments);
        b.start(toolPath(), arguments);
        ASSERT_TRUE(a.waitForFinished(240000));
        ASSERT_TRUE(b.waitForFinished(240000));
        int accepted = 0;
        int refused = 0;
        for (QProcess *run : { &a, &b }) {
            const QString out = QString::fromUtf8(run->readAllStandardOutput());
            const QString err = QString::fromUtf8(run->readAllStandardError());
            accepted += out.contains(u"enqueued: "_s) ? 1 : 0;
            refused += run->exitCode() == 1 && err.contains(u"is still under way"_s) ? 1 : 0;
        }
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(treeDigest(parent + u"/Music"_s + QString::number(round)), digest);
    }
}

} // namespace
