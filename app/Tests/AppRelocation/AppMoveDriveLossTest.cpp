// An app move whose drive goes away: the app stays whole at its place, nothing lands on the
// internal disk under the bare mount point, the move waits for the drive, and the rsync app
// relocator carries it on once the drive is back.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "AppMoveFixture.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocatorFixture.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kDuringCopy = u"NVMe disconnected during copy. Will resume on reconnect."_s;

class AppMoveDriveLossTest : public AppRelocatorFixture
{
protected:
    void TearDown() override
    {
        PlatformTools::setToolPathForTesting(Tool::Ditto, std::nullopt);
        AppRelocatorFixture::TearDown();
    }

    FixtureApp signedApp(const QString &name)
    {
        FixtureApp app(PlatformPaths::applicationsFolder(),
            { .name = name, .identifier = u"com.example."_s + name.toLower(), .fillerFiles = 6, .fillerBytes = 64 * 1024 });
        EXPECT_TRUE(app.isValid());
        QString error;
        EXPECT_TRUE(app.sign(u"-"_s, {}, &error)) << error.toStdString();
        return app;
    }

    EngineJob jobFor(const FixtureApp &app, const QString &name) const
    {
        EngineJob job;
        job.id = QUuid::createUuid();
        job.entry.id = u"com.example."_s + name.toLower();
        job.entry.path = app.path();
        job.entry.name = name;
        job.entry.bundleID = job.entry.id;
        job.entry.sizeBytes = 6 * 64 * 1024;
        job.destDir = appsOnDrive();
        return job;
    }

    // Everything under the drive's mount point, as the internal disk holds it while unplugged.
    QStringList underBareMountPoint() const
    {
        QStringList found;
        QDirIterator it(m_drive.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The copy program starts only once the drive is gone; the move parks, and the relocator
    // carries it on after the replug.
    void pullAsTheCopyStartsThenReplug(const FixtureApp &app, const QString &name)
    {
        const std::optional<QString> before = treeDigest(app.path());
        ASSERT_TRUE(before);
        const QString real = PlatformTools::path(Tool::Ditto);
        const QByteArray held = QFile::encodeName(m_home.file(u"ditto-held"_s));
        const QByteArray go = QFile::encodeName(m_home.file(u"ditto-go"_s));
        const QString script = m_scripts.filePath(u"ditto"_s);
        ASSERT_TRUE(TreeFiles::writeFile(script,
            "#!/bin/sh\n: >'" + held + "'\ni=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
                + "exec '" + QFile::encodeName(real) + "' \"$@\"\n",
            0755));
        PlatformTools::setToolPathForTesting(Tool::Ditto, script);
        const PullWhenHeld pull(m_drive, QFile::decodeName(held), QFile::decodeName(go));
        const auto machine = NineStepMachine::create(jobFor(app, name));
        const auto failure = runNineSteps(machine);
        ASSERT_TRUE(pull.pulled());
        ASSERT_TRUE(failure) << "the move said done with its drive gone";
        EXPECT_TRUE(failure->reason.contains(u"NVMe disconnected during copy."_s)) << failure->reason.toStdString();
        EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
        EXPECT_EQ(treeDigest(app.path()), before);
        EXPECT_EQ(underBareMountPoint(), QStringList()) << "the move wrote onto the internal disk";
        const auto parked = stored(machine->manifest().id);
        ASSERT_TRUE(parked);
        EXPECT_EQ(parked->phase, AppMovePhase::WaitingForDrive);
        EXPECT_EQ(parked->lastError, kDuringCopy);
        const QString copy = appsOnDrive() + u'/' + name + u".app"_s;
        EXPECT_EQ(parked->nvmePath, copy);

        ASSERT_TRUE(m_drive.replug());
        AppRelocator &r = relocator();
        ASSERT_TRUE(awaitPhase(parked->id, AppMovePhase::Done)) << logOf(parked->id).join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo(app.path()).isSymLink());
        EXPECT_EQ(QFile::symLinkTarget(app.path()), copy);
        EXPECT_EQ(treeDigest(copy), before);
        EXPECT_EQ(r.moved().size(), 1u);
    }
};

TEST_F(AppMoveDriveLossTest, ADrivePulledAsTheCopyStartsParksTheMoveAndTheRelocatorFinishesIt)
{
    pullAsTheCopyStartsThenReplug(signedApp(u"Drift"_s), u"Drift"_s);
}

// The first pass moves an app that was never signed: so does the resume, judging the copy by
// its contents.
TEST_F(AppMoveDriveLossTest, AnUnsignedAppParkedForItsDriveIsMovedOnTheReplug)
{
    FixtureApp app(PlatformPaths::applicationsFolder(),
        { .name = u"Plain"_s, .identifier = u"com.example.plain"_s, .fillerFiles = 6, .fillerBytes = 64 * 1024 });
    ASSERT_TRUE(app.isValid());
    pullAsTheCopyStartsThenReplug(app, u"Plain"_s);
}

// A layout that an earlier fault left under the bare mount point is no drive: the move is
// refused before anything is written, and the app stays.
TEST_F(AppMoveDriveLossTest, ALayoutUnderTheBareMountPointIsRefusedBeforeAnythingIsWritten)
{
    const FixtureApp app = signedApp(u"Bare"_s);
    const std::optional<QString> before = treeDigest(app.path());
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
    const auto machine = NineStepMachine::create(jobFor(app, u"Bare"_s));
    const auto failure = runNineSteps(machine);
    ASSERT_TRUE(failure) << "the move said done with its drive gone";
    EXPECT_TRUE(failure->refusedBeforeStart);
    EXPECT_EQ(failure->reason, u"NVMe drive not mounted."_s);
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    EXPECT_EQ(treeDigest(app.path()), before);
    EXPECT_FALSE(QFileInfo::exists(appsOnDrive() + u"/Bare.app"_s));
    EXPECT_FALSE(stored(machine->manifest().id));
    ASSERT_TRUE(QDir(perMacFolder(m_drive.path())).removeRecursively());
    ASSERT_TRUE(m_drive.replug());
}

} // namespace
