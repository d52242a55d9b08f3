#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Relocation/MoverLog.h"
#include "Relocation/TreeDigest.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

// The rsync app relocator over real files: apps in a system root's /Applications, a
// loop-mounted drive that the service status names, real rsync and the codesign and mdimport
// stand-ins; manifests are planted as the engine leaves them waiting for the drive.
class AppRelocatorFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 60000;

    AppRelocatorFixture()
        : m_drive(DriveFixture::Options { .sizeMiB = 128 })
        , m_engine([](const EngineJob &, std::function<void(std::optional<QString>)> done) { done(std::nullopt); })
    {
    }

    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(PlatformPaths::applicationsFolder()));
        ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
        writeStatus(std::nullopt);
        RsyncSupport::resetForTesting();
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
    }

    void TearDown() override
    {
        m_relocator.reset();
        PlatformTools::setToolPathForTesting(Tool::Codesign, std::nullopt);
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        RsyncSupport::resetForTesting();
    }

    void writeStatus(const std::optional<QString> &uuid)
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(QStringLiteral(".velmora/state"))));
        QByteArray status = R"({"nvme_path":")" + m_drive.path().toUtf8() + '"';
        if (uuid)
            status += R"(,"nvme_uuid":")" + uuid->toUtf8() + '"';
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(QStringLiteral(".velmora/state/status.json")), status + '}'));
    }

    QString appsOnDrive() const
    {
        return perMacFolder(m_drive.path()) + QStringLiteral("/Apps");
    }

    // A signed app in /Applications and the manifest of its move, left waiting for the drive;
    // `beforeSigning` may add to the bundle first.
    AppMoveManifest waiting(const QString &name,
        FixtureApp::Options options = {},
        bool signed_ = true,
        const std::function<void(const QString &bundle)> &beforeSigning = {})
    {
        options.name = name;
        options.identifier = QStringLiteral("com.example.") + name.toLower();
        const FixtureApp app(m_appsFolder.isEmpty() ? PlatformPaths::applicationsFolder() : m_appsFolder, options);
        EXPECT_TRUE(app.isValid());
        if (beforeSigning)
            beforeSigning(app.path());
        QString error;
        if (signed_) {
            EXPECT_TRUE(app.sign(QStringLiteral("-"), {}, &error)) << error.toStdString();
        }
        AppMoveManifest m;
        m.id = QUuid::createUuid();
        m.originalPath = app.path();
        m.nvmePath = appsOnDrive() + QLatin1Char('/') + name + QStringLiteral(".app");
        m.bundleID = options.identifier;
        m.displayName = name;
        m.srcSizeKB = 64;
        m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        m.phase = AppMovePhase::WaitingForDrive;
        m.lastError = QStringLiteral("NVMe disconnected during copy. Will resume on reconnect.");
        AppManifestStore::shared().save(m);
        return m;
    }

    AppRelocator &relocator()
    {
        if (!m_relocator)
            m_relocator = std::make_unique<AppRelocator>(m_engine);
        return *m_relocator;
    }

    std::optional<AppMoveManifest> stored(const QUuid &id) const
    {
        for (AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
            if (m.id == id)
                return std::move(m);
        }
        return std::nullopt;
    }
    const AppMoveJob *heldJob(const QUuid &id)
    {
        for (const AppMoveJob &j : relocator().pendingJobs()) {
            if (j.id() == id)
                return &j;
        }
        return nullptr;
    }
    std::optional<AppMovePhase> phaseOf(const QUuid &id)
    {
        const AppMoveJob *j = heldJob(id);
        return j ? std::optional(j->manifest.phase) : std::nullopt;
    }
    bool awaitPhase(const QUuid &id, AppMovePhase phase)
    {
        return QTest::qWaitFor([&] { return phaseOf(id) == phase; }, kWaitMs);
    }
    bool awaitIdle()
    {
        return QTest::qWaitFor([&] { return !relocator().hasActiveWork(); }, kWaitMs);
    }
    // The log lines of one job, in order.
    QStringList logOf(const QUuid &id) const
    {
        QStringList lines;
        for (const MoverLogLine &line : MoverLog::shared().lines()) {
            if (line.jobID == id)
                lines << MoverLogLine::rawValue(line.source) + QStringLiteral(": ") + line.text;
        }
        return lines;
    }

    // Whether the mdimport stand-in recorded an import of the path (its links resolved).
    static bool wasImported(const QString &path)
    {
        const QString data = qEnvironmentVariableIsSet("XDG_DATA_HOME") ? qEnvironmentVariable("XDG_DATA_HOME")
                                                                         : QDir::homePath() + QStringLiteral("/.local/share");
        QFile store(data + QStringLiteral("/Velmora/metadata.json"));
        if (!store.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject items = QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("items")).toObject();
        return items.value(QFileInfo(path).canonicalFilePath()).toObject().contains(QStringLiteral("importedDate"));
    }

    // A program standing in for codesign that runs `before` (sh; $DEST is the checked copy),
    // the real stand-in, then `after`, and exits with the real one's status.
    void codesignRuns(const QByteArray &before, const QByteArray &after = {})
    {
        PlatformTools::setToolPathForTesting(Tool::Codesign, std::nullopt);
        const QString path = m_scripts.filePath(QStringLiteral("codesign"));
        const QByteArray text = "#!/bin/sh\nfor DEST; do :; done\n" + before + "\n'"
            + QFile::encodeName(PlatformTools::path(Tool::Codesign)) + "' \"$@\"\nstatus=$?\n" + after
            + "\nexit $status\n";
        ASSERT_TRUE(TreeFiles::writeFile(path, text, 0755));
        PlatformTools::setToolPathForTesting(Tool::Codesign, path);
    }

    // Real rsync held to 4 MB/s, so a copy of a few megabytes is seen under way.
    void slowRsync()
    {
        rsyncWith("--bwlimit=4000");
    }

    // Real rsync, run with these options before the relocator's own.
    void rsyncWith(const QByteArray &options)
    {
        const QString wrapper = m_scripts.filePath(QStringLiteral("rsync"));
        ASSERT_TRUE(TreeFiles::writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/rsync " + options + " \"$@\"\n", 0755));
        RsyncSupport::setSystemCandidatesForTesting(QStringList { wrapper });
        RsyncSupport::resetForTesting();
    }

    // As rsyncWith, but its standard output reaches the relocator one line per read: a line
    // is passed on only once the pipe has been read empty, so no read holds two lines.
    void rsyncLineByLineWith(const QByteArray &options)
    {
        // FIONREAD (0x541B) counts the bytes still in the pipe from either end.
        const QByteArray pacer = "$| = 1; my $b = \"\";"
                                 "while (sysread(STDIN, $b, 65536, length $b)) {"
                                 "  while ($b =~ s/^([^\\r\\n]*[\\r\\n])//) {"
                                 "    my $l = $1; syswrite(STDOUT, $l) == length $l or exit 1;"
                                 "    for (my $i = 0; $i < 60000; ++$i) {"
                                 "      my $n = pack(\"i\", 0); ioctl(STDOUT, 0x541B, $n) or last;"
                                 "      last if unpack(\"i\", $n) == 0; select(undef, undef, undef, 0.001);"
                                 "    }"
                                 "  }"
                                 "}"
                                 "syswrite(STDOUT, $b) if length $b;";
        const QString wrapper = m_scripts.filePath(QStringLiteral("rsync"));
        ASSERT_TRUE(TreeFiles::writeFile(wrapper,
            "#!/bin/bash\nset -o pipefail\n/usr/bin/rsync " + options + " \"$@\" | /usr/bin/perl -e '" + pacer + "'\n",
            0755));
        RsyncSupport::setSystemCandidatesForTesting(QStringList { wrapper });
        RsyncSupport::resetForTesting();
    }

    TempHome m_home;
    AppSystemRoot m_root;
    DriveFixture m_drive;
    QTemporaryDir m_scripts;
    AppRelocatorEngine m_engine;
    std::unique_ptr<AppRelocator> m_relocator;
    QString m_appsFolder; // where waiting() makes apps; empty: /Applications
};
