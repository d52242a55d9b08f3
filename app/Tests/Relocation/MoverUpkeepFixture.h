/*
 * Lets a test steer a LocalFolderMover by hand and read the result back from the places it reports
 * to: the job in memory, the manifest on disk, the move's log and the background job issues.
 * Reloads and measurements run asynchronously, so awaitReload and settle bring the mover to rest
 * before a test checks anything. The remaining helpers swap platform tools for scripts and put
 * them back at the end of a scope.
 */
#pragma once

// What the mover's upkeep tests share: the fixture, fake tools and readers of the journal.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTests
{

// Compared as a whole with the mover's own text, so the two have to stay identical.
inline const QString kParked = u"Destination drive disappeared mid-move. Will resume on reconnect."_s;

// A fake tool: a shell script with this body.
inline QString fakeTool(const TempHome &home, const QString &name, const QByteArray &body)
{
    const QString path = home.file(u"fake-tools/"_s + name);
    EXPECT_TRUE(writeText(path, "#!/bin/sh\n" + body + "\n", 0755));
    return path;
}

// Points a platform tool at another program for one test.
class ToolOverride
{
public:
    ToolOverride(Tool tool, const QString &path)
        : m_tool(tool)
    {
        PlatformTools::setToolPathForTesting(tool, path);
    }
    // Clears the override instead of restoring an earlier one, so two overrides of the same tool
    // must not be nested. Copying is deleted because a copy's destructor would clear it too early.
    ~ToolOverride()
    {
        PlatformTools::setToolPathForTesting(m_tool, std::nullopt);
    }
    ToolOverride(const ToolOverride &) = delete;
    ToolOverride &operator=(const ToolOverride &) = delete;

private:
    Tool m_tool;
};

inline std::optional<QString> logLineStarting(const QUuid &id, const QString &prefix)
{
    for (const QString &text : logTexts(id)) {
        if (text.startsWith(prefix))
            return text;
    }
    return std::nullopt;
}

inline std::optional<MoveManifest> onDisk(const QUuid &id)
{
    // Reads the file and not the mover's job, which shows what a next start would find. An
    // unreadable file gives nullopt.
    QFile file(ManifestStore::url(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return MoveManifest::decode(file.readAll());
}

inline std::optional<BackgroundIssue> issueNamed(JobKind kind, const QString &itemName)
{
    for (const BackgroundIssue &issue : jobOf(kind).issues) {
        if (issue.itemName == itemName)
            return issue;
    }
    return std::nullopt;
}

class UpkeepTest : public MoverFixture
{
protected:
    static bool awaitReload(LocalFolderMover &mover)
    {
        // The spy sees only reloads that end after this call, so call it before the event loop
        // runs again.
        QSignalSpy reloaded(&mover, &LocalFolderMover::manifestsReloaded);
        return reloaded.wait(kWaitMs);
    }

    // A relinked move of `kb` KiB of the home ends done; the thinning line it logs, once there.
    std::optional<QString> thinLineAfterDone(LocalFolderMover &mover, qint64 kb)
    {
        const QUuid id =
            *mover.enqueue(home.file(u"Music"_s), home.file(u"dest"_s), MoveConflictPolicy::Override, true, {});
        // A measurement still running could replace the size recorded next.
        settle();
        mover.recordSourceSize(id, kb);
        mover.transition(id, MovePhase::CleaningUp);
        mover.transition(id, MovePhase::Done);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return logLineStarting(id, u"Post-move snapshot thin"_s).has_value(); }, kWaitMs));
        EXPECT_EQ(mover.job(id)->manifest.phase, MovePhase::Done);
        EXPECT_EQ(mover.job(id)->manifest.lastError, std::nullopt);
        return logLineStarting(id, u"Post-move snapshot thin"_s);
    }

    // Background measurements and their main-thread steps have all ended.
    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        // The second pass handles what the first one posted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

};

} // namespace MoverTests
