#include "MoverFixture.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverNeighboursFake.h"
#include "Relocation/MoverSettings.h"
#include "Support/DriveFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTests
{

BackgroundJob fileMoves()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::FileMoves);
    return found == jobs.end() ? BackgroundJob::fresh(JobKind::FileMoves) : found->second;
}

bool writeText(const QString &path, const QByteArray &text)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, text);
}

bool writeNoise(const QString &path, qsizetype size)
{
    QByteArray noise(size, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    return writeText(path, noise);
}

void awaitRsyncProbe()
{
    bool done = false;
    RsyncSupport::refresh([&done] { done = true; });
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
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void MoverFixture::SetUp()
{
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    MoverLog::shared().setLines({});
    TimeMachineManager::shared() = TimeMachineManager();
    DriveTransferModel::shared().isSwitching = false;
    MoverSettings::shared().setMaxConcurrent(5);
    ManifestStore::shared();
    awaitRsyncProbe();
    source = home.file(u"Music"_s);
}

void MoverFixture::useDrive(DriveFixture &drive, const QByteArray &uuid)
{
    ASSERT_TRUE(
        writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
    setMarker(drive, uuid);
    parent = perMacFolder(drive.path()) + u"/Moved"_s;
}

void MoverFixture::setMarker(DriveFixture &drive, const QByteArray &uuid)
{
    ASSERT_TRUE(writeText(
        perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=" + uuid + "\n"));
}

void MoverFixture::makeVariedTree()
{
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Album"_s));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Album/song one.txt"_s, "la la la\n", 0640));
    ASSERT_EQ(::link(QFile::encodeName(source + u"/Album/song one.txt"_s).constData(),
                  QFile::encodeName(source + u"/again.txt"_s).constData()),
        0);
    ASSERT_TRUE(TreeFiles::makeLink(u"Album/song one.txt"_s, source + u"/song-link"_s));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/.hidden"_s, "secret\n"));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/empty"_s, ""));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/big.bin"_s, QByteArray(3 * 1024 * 1024, 'x')));
    ASSERT_EQ(
        ::lsetxattr(QFile::encodeName(source + u"/Album/song one.txt"_s).constData(), "user.velmora", "kept", 4, 0), 0);
}

MovePhase MoverFixture::phaseOf(LocalFolderMover &mover, const QUuid &id)
{
    const std::optional<MoveJob> job = mover.job(id);
    return job ? job->manifest.phase : MovePhase::Cancelled;
}

bool MoverFixture::awaitPhase(LocalFolderMover &mover, const QUuid &id, MovePhase phase)
{
    return QTest::qWaitFor([&] { return phaseOf(mover, id) == phase; }, kWaitMs);
}

} // namespace MoverTests
