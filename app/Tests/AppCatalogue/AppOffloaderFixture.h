#pragma once

// The offloader's test fixture: a fresh home, system root and offloader over real drives, and
// the small checks its tests share.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ShellQuote.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Space/FreeSpaceResult.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/RootBroker.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace OffloaderTests
{

// Writes the file, making its folders first.
inline bool put(const QString &path, const QByteArray &content, unsigned mode = 0644)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, content, mode);
}

constexpr int kWaitMs = 60000;

inline bool exists(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QString sentence(OffloadError::Kind kind, const QString &payload = {}, const QString &detail = {})
{
    return OffloadError { kind, payload, detail }.description();
}

// The offloader's own free-space result, counting its requests to measure the applications.
struct CountedFreeSpaceResult {
    CountedFreeSpaceResult()
    {
        QObject::connect(&result, &FreeSpaceResult::footprintRequested, &result, [this] { ++requests; });
    }
    FreeSpaceResult result;
    int requests = 0;
};

inline CountedFreeSpaceResult &countedFreeSpace()
{
    // Never destroyed: its timer must not outlive the application object.
    static auto *counted = new CountedFreeSpaceResult;
    return *counted;
}

inline int footprintCalls()
{
    return countedFreeSpace().requests;
}

inline BackgroundJob appsRelocator()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::AppsRelocator);
    return found == jobs.end() ? BackgroundJob::fresh(JobKind::AppsRelocator) : found->second;
}

inline bool hasIssue(const QString &message)
{
    const BackgroundJob job = appsRelocator();
    return std::any_of(
        job.issues.begin(), job.issues.end(), [&message](const BackgroundIssue &i) { return i.message == message; });
}

// A fresh home, system root and offloader; a drive bound at its own path, reported by the
// status file, with this Mac's folder on it.
class OffloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppOffloader &offloader = AppOffloader::shared();
        offloader.resetForTesting();
        offloader.setFootprintRefresh([] { countedFreeSpace().result.refreshAppsFootprint(); });
        countedFreeSpace().requests = 0;
        TimeMachineManager::shared().resetForTesting();
        NeighbourCallLog::clear();
    }
    void TearDown() override
    {
        for (auto mount = m_mounts.crbegin(); mount != m_mounts.crend(); ++mount)
            TreeFiles::run(u"umount"_s, { u"-l"_s, *mount });
        AppOffloader::shared().resetForTesting();
        TimeMachineManager::shared().resetForTesting();
        PrivilegedSession::shared().setRunner(nullptr);
    }

    bool plug(DriveFixture::FileSystem fileSystem = DriveFixture::FileSystem::Ext4)
    {
        // Sparse: room for the 200 MB margin without writing it.
        m_drive = std::make_unique<DriveFixture>(DriveFixture::Options { .sizeMiB = 400, .fileSystem = fileSystem });
        if (!m_drive->isAvailable())
            return false;
        EXPECT_TRUE(put(
            m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + m_drive->path().toUtf8() + R"("})"));
        EXPECT_TRUE(QDir().mkpath(perMac()));
        return true;
    }
    QString drive() const
    {
        return m_drive->path();
    }
    QString perMac() const
    {
        return perMacFolder(m_drive->path());
    }
    QString archiveOf(const QString &stem) const
    {
        return perMac() + u"/Offloaded/"_s + stem;
    }

    enum class Cache { None, Plain, OddNames };
    // An app in /Applications of the system root, with a cache folder of its identifier's.
    FixtureApp install(const QString &name, const QString &identifier, Cache cache = Cache::OddNames)
    {
        FixtureApp::Options options { .name = name, .identifier = identifier, .fillerFiles = 3, .fillerBytes = 50000 };
        FixtureApp app = m_system.add(m_system.systemPath(u"/Applications"_s), options);
        EXPECT_TRUE(app.isValid());
        if (cache != Cache::None) {
            EXPECT_TRUE(put(cacheOf(identifier) + u"/blob.bin"_s, QByteArray(70000, 'c')));
            EXPECT_TRUE(put(cacheOf(identifier) + u"/nested/empty"_s, QByteArray()));
        }
        if (cache == Cache::OddNames) {
            EXPECT_TRUE(put(cacheOf(identifier) + u"/odd 'name'\nline $(id).txt"_s, "odd"));
        }
        return app;
    }
    // What the offloads may change on the drive: everything in this Mac's folder but the
    // restore points, which the manager keeps on its own schedule.
    QStringList driveState() const
    {
        QStringList state;
        QDirIterator it(perMac(),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(perMac().size());
            if (!path.startsWith(u"/.timemachine"_s))
                state << path;
        }
        state.sort();
        return state;
    }
    QString cacheOf(const QString &identifier) const
    {
        return m_home.file(u".cache/"_s + identifier);
    }

    static AppEntry entryOf(const FixtureApp &app)
    {
        return AppDiscovery::buildEntry(app.path(), {});
    }

    static void offload(const AppEntry &app, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().offload(app, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void offload(const RelocatedAppEntry &app, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().offload(app, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void restore(const OffloadRecord &record, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().restore(record, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void remove(const OffloadRecord &record, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().removeOffloaded(record, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static std::optional<OffloadRecord> only()
    {
        const std::vector<OffloadRecord> &records = AppOffloader::shared().records();
        return records.size() == 1 ? std::optional(records.front()) : std::nullopt;
    }
    static void expectIdle()
    {
        EXPECT_EQ(AppOffloader::shared().busyKey(), std::nullopt);
        EXPECT_EQ(AppOffloader::shared().statusText(), std::nullopt);
    }

    // Makes <cache>/held a mount point holding a file: a removal takes the file, never the
    // folder, so removing the cache fails halfway.
    bool holdFolderOf(const QString &identifier)
    {
        const QString held = cacheOf(identifier) + u"/held"_s;
        if (!put(m_mounted.filePath(u"inside.txt"_s), "inside") || !QDir().mkpath(held)
            || !TreeFiles::run(u"mount"_s, { u"--bind"_s, m_mounted.path(), held }))
            return false;
        m_mounts << held;
        return true;
    }

    TempHome m_home;
    AppSystemRoot m_system;
    std::unique_ptr<DriveFixture> m_drive;
    QTemporaryDir m_mounted;
    QStringList m_mounts; // unmounted, last first, when the test ends
};

// ---- As a user would ----

} // namespace OffloaderTests
