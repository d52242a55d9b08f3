#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/NineStepMachine.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

// Runs the machine to its end: none when it committed.
inline std::optional<NineStepMachine::Failure> runNineSteps(const std::shared_ptr<NineStepMachine> &machine)
{
    std::optional<std::optional<NineStepMachine::Failure>> outcome;
    QEventLoop loop;
    machine->run([&](std::optional<NineStepMachine::Failure> failure) {
        outcome = std::move(failure);
        loop.quit();
    });
    if (!outcome)
        loop.exec();
    return *outcome;
}

// Pulls the drive once the file `held` appears (a copy program stand-in waiting there), then
// writes `go` for the stand-in to carry on.
class PullWhenHeld
{
public:
    PullWhenHeld(DriveFixture &drive, const QString &held, const QString &go)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &drive, held, go] {
            if (m_pulled || !QFile::exists(held))
                return;
            m_pulled = drive.unplug();
            TreeFiles::writeFile(go, {});
        });
        m_poll.start(20);
    }
    bool pulled() const
    {
        return m_pulled;
    }

private:
    QTimer m_poll;
    bool m_pulled = false;
};

// One app move on real files: a fresh HOME whose Applications folder holds the bundles, a
// loop-mounted drive that the service status names, this Mac's folder on it, and the engine's
// real programs (the copy, registration and probe stand-ins). Tests swap a program for a small
// script to make it fail or to copy the manifest when it is called.
class AppMoveFixture : public ::testing::Test
{
protected:
    explicit AppMoveFixture(DriveFixture::FileSystem fileSystem = DriveFixture::FileSystem::Ext4)
        : m_drive(DriveFixture::Options { .sizeMiB = 128, .fileSystem = fileSystem })
    {
    }

    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(QDir().mkpath(apps()));
        ASSERT_TRUE(QDir().mkpath(perMac()));
        ASSERT_TRUE(QDir().mkpath(m_home.file(QStringLiteral(".velmora/state"))));
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(QStringLiteral(".velmora/state/status.json")),
            QByteArray(R"({"nvme_path":")") + m_drive.path().toUtf8() + "\"}"));
        AppBus::shared().observe(AppRelocatorEngine::kDidCompleteMove, &m_observer, [this](const BusNotification &n) {
            completions.push_back(n.userInfo);
        });
        AppBus::shared().observe(AppRelocatorEngine::kDidCompleteRestore,
            &m_observer,
            [this](const BusNotification &n) { restores.push_back(n.userInfo); });
    }

    void TearDown() override
    {
        for (const Tool tool : { Tool::Ditto, Tool::Lsregister, Tool::Mdimport, Tool::Mdls, Tool::Killall })
            PlatformTools::setToolPathForTesting(tool, std::nullopt);
    }

    QString apps() const
    {
        return m_home.file(QStringLiteral("Applications"));
    }
    QString perMac() const
    {
        return perMacFolder(m_drive.path());
    }
    QString appsOnDrive() const
    {
        return perMac() + QStringLiteral("/Apps");
    }

    FixtureApp addApp(FixtureApp::Options options) const
    {
        return FixtureApp(apps(), options);
    }

    static EngineJob jobFor(const FixtureApp &app, const QString &destDir, const std::optional<QString> &bundleID)
    {
        EngineJob job;
        job.id = QUuid::createUuid();
        job.entry.id = bundleID.value_or(app.path());
        job.entry.path = app.path();
        job.entry.name = QFileInfo(app.path()).completeBaseName();
        job.entry.bundleID = bundleID;
        job.entry.sizeBytes = 20 * 1024;
        job.destDir = destDir;
        return job;
    }
    EngineJob jobFor(const FixtureApp &app, const QString &bundleID = QStringLiteral("com.example.fixture")) const
    {
        return jobFor(app, appsOnDrive(), bundleID);
    }

    static std::optional<NineStepMachine::Failure> runMachine(const std::shared_ptr<NineStepMachine> &machine)
    {
        return runNineSteps(machine);
    }

    // A program that runs `body` (sh) with the real tool's path in $REAL, copying the move's
    // manifests as they are at its first call: <home>/seen-<name>/.
    QString script(const QString &name, Tool real, const QByteArray &body) const
    {
        const QString path = m_scripts.filePath(name);
        // The real program, never an earlier script standing in for it.
        PlatformTools::setToolPathForTesting(real, std::nullopt);
        const QByteArray seen = QFile::encodeName(m_home.file(QStringLiteral("seen-") + name));
        QByteArray text = "#!/bin/sh\nREAL='" + QFile::encodeName(PlatformTools::path(real)) + "'\n";
        text += "if [ ! -d '" + seen + "' ]; then mkdir -p '" + seen + "' && cp "
            + QFile::encodeName(AppManifestStore::folder()) + "/*.json '" + seen + "/' 2>/dev/null; fi\n";
        text += body + '\n';
        EXPECT_TRUE(TreeFiles::writeFile(path, text, 0755));
        return path;
    }
    // A program that makes the file `held`, waits (a minute at most) for the file `go` and
    // then runs the real tool with its arguments: the moment to pull a drive at.
    QString heldAt(const QString &name, Tool real, const QString &held, const QString &go) const
    {
        return script(name,
            real,
            ": >'" + QFile::encodeName(held) + "'\ni=0\nwhile [ ! -e '" + QFile::encodeName(go)
                + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\nexec \"$REAL\" \"$@\"");
    }
    // The phase of the manifest the script named `name` saw when it ran.
    std::optional<AppMovePhase> phaseSeenBy(const QString &name, const QUuid &id) const
    {
        const auto seen = AppManifestStore::readManifests(m_home.file(QStringLiteral("seen-") + name));
        for (const AppMoveManifest &manifest : seen) {
            if (manifest.id == id)
                return manifest.phase;
        }
        return std::nullopt;
    }

    std::optional<AppMoveManifest> stored(const QUuid &id) const
    {
        for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
            if (manifest.id == id)
                return std::move(manifest);
        }
        return std::nullopt;
    }

    // What the transfer-event file holds once every recorded event is written.
    QByteArray transferFile() const
    {
        TransferEventStore::shared().flushNow();
        QFile file(m_home.file(QStringLiteral(".velmora/state/transfer-events.ndjson")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The app movers' events in one direction ("out", "in") in that file.
    qint64 transferLines(const QByteArray &direction) const
    {
        qint64 count = 0;
        for (const QByteArray &line : transferFile().split('\n')) {
            if (line.contains("\"apps_relocator\"") && line.contains("\"" + direction + "\""))
                ++count;
        }
        return count;
    }

    TempHome m_home;
    DriveFixture m_drive;
    QTemporaryDir m_scripts;
    QObject m_observer;
    std::vector<QVariantMap> completions;
    std::vector<QVariantMap> restores;
};
