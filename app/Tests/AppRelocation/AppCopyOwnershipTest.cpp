// Who owns a copy on the drive: a move that failed never discards a copy another user of the
// same computer made at its place since, a record that names another app's copy (or a folder
// of the layout reached through a link, or another computer's folder) takes nothing, and a move
// whose drive is swapped for another one, or whose destination is swapped for a link, just
// before the copy never lets the original go. Real loop drives, real programs, a second user.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcessEnvironment>

#include "AppMoveFixture.h"
#include "AppCatalogue/AppCopyIdentity.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppsWindow/AppsWindowState.h"
#include "Relocation/TreeDigest.h"
#include "Support/TestUser.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// Does `act` once the file `held` appears (a stand-in program waiting there), then writes `go`
// for the program to carry on.
class ActWhenHeld
{
public:
    ActWhenHeld(const QString &held, const QString &go, std::function<bool()> act)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, held, go, act] {
            if (m_acted || !QFile::exists(held))
                return;
            m_acted = true;
            m_done = act();
            TreeFiles::writeFile(go, {});
        });
        m_poll.start(20);
    }
    bool acted() const
    {
        return m_acted && m_done;
    }

private:
    QTimer m_poll;
    bool m_acted = false;
    bool m_done = false;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool openToAll(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 01777) == 0;
}

bool chownTree(const QString &root, uid_t uid, gid_t gid)
{
    bool ok = ::lchown(QFile::encodeName(root).constData(), uid, gid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

class AppCopyOwnershipTest : public AppMoveFixture
{
protected:
    void TearDown() override
    {
        AppOffloader::shared().resetForTesting();
        AppMoveFixture::TearDown();
    }

    FixtureApp app(const QString &name) const
    {
        FixtureApp made = addApp(
            { .name = name, .identifier = u"com.example."_s + name.toLower(), .fillerFiles = 3, .fillerBytes = 20000 });
        EXPECT_TRUE(made.isValid());
        return made;
    }
    QUuid moved(const QString &name)
    {
        const FixtureApp made = app(name);
        const auto machine = NineStepMachine::create(jobFor(made, u"com.example."_s + name.toLower()));
        EXPECT_FALSE(runMachine(machine));
        return machine->manifest().id;
    }
    QString onDrive(const QString &name) const
    {
        return appsOnDrive() + u'/' + name + u".app"_s;
    }
    QString original(const QString &name) const
    {
        return apps() + u'/' + name + u".app"_s;
    }
    // A copy program that waits at `held` for `go` before it copies.
    void holdCopy(const QString &held, const QString &go)
    {
        PlatformTools::setToolPathForTesting(Tool::Ditto, heldAt(u"ditto"_s, Tool::Ditto, held, go));
    }
    void editRecord(const QUuid &id, const std::function<void(AppMoveManifest &)> &edit)
    {
        std::optional<AppMoveManifest> record = stored(id);
        ASSERT_TRUE(record);
        edit(*record);
        AppManifestStore::shared().save(*record);
    }
    std::optional<QString> moveBack(const QUuid &id)
    {
        std::optional<std::optional<QString>> answer;
        QEventLoop loop;
        m_engine.moveBackWithLock(id, false, [&](std::optional<QString> error) {
            answer = std::move(error);
            loop.quit();
        });
        if (!answer)
            loop.exec();
        return *answer;
    }
    // Offloads the relocated app as the Apps window's row does, the offloader told of the
    // records as the application tells it; the offloader's last error.
    std::optional<QString> offload(const QUuid &id, const QString &name, const QString &nvmePath)
    {
        AppOffloader &offloader = AppOffloader::shared();
        offloader.setCopyOwnership([](const QUuid &manifest, const QString &copy) {
            return AppManifestStore::shared().copyOwnedElsewhere(manifest, copy);
        });
        const RelocatedAppEntry entry { id, u"com.example."_s + name.toLower(), name, original(name), nvmePath, 60 };
        bool ended = false;
        offloader.offload(entry, m_drive.path(), [&ended] { ended = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
        return offloader.lastError();
    }
    static bool planHasBundle(const AppUninstaller::Plan &plan)
    {
        for (const AppUninstaller::Item &item : plan.items) {
            if (item.isAppBundle)
                return true;
        }
        return false;
    }

    AppRelocatorEngine m_engine { AppRelocatorEngine::nineStepRunner() };
};

// User A's move of Foo.app failed; user B of the same computer then moved their own Foo.app to
// the same place on the drive. A's Discard & clean is no cleaning of B's app: the copy there is
// not the one A's move made.
TEST_F(AppCopyOwnershipTest, DiscardOnAComputerWithTwoUsersKeepsTheOtherUsersCopy)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    const FixtureApp mine = app(u"Foo"_s);
    const std::optional<QString> mineBefore = treeDigest(mine.path());
    PlatformTools::setToolPathForTesting(Tool::Ditto, script(u"ditto"_s, Tool::Ditto, "\"$REAL\" \"$@\"\nexit 1"));
    const auto machine = NineStepMachine::create(jobFor(mine, u"com.example.foo"_s));
    ASSERT_TRUE(runMachine(machine));
    ASSERT_EQ(stored(machine->manifest().id)->phase, AppMovePhase::Failed);
    ASSERT_FALSE(QFileInfo::exists(onDrive(u"Foo"_s)));
    PlatformTools::setToolPathForTesting(Tool::Ditto, std::nullopt);

    // B: an account of its own, a home of its own, the same drive (open to every user of it).
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(m_drive.path()).path()).constData(), 0755), 0);
    for (const QString &folder : { m_drive.path(), perMac(), appsOnDrive() })
        ASSERT_TRUE(openToAll(folder));
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    ASSERT_TRUE(TreeFiles::writeFile(
        home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + m_drive.path().toUtf8() + "\"}"));
    const FixtureApp theirs(home.file(u"Applications"_s),
        { .name = u"Foo"_s, .identifier = u"com.example.foo"_s, .fillerFiles = 2, .fillerBytes = 7000 });
    ASSERT_TRUE(theirs.isValid());
    ASSERT_TRUE(chownTree(home.path(), user.uid(), user.gid()));
    const std::optional<QString> theirsBefore = treeDigest(theirs.path());
    const TestUser::Outcome move = user.run(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
        { u"app-move"_s, theirs.path() }, home);
    ASSERT_TRUE(move.finished);
    ASSERT_EQ(move.exitCode, 0) << move.output.toStdString();
    ASSERT_EQ(EngineFiles::readLink(theirs.path()), onDrive(u"Foo"_s));

    // A discards its unfinished move.
    const VelmoraToolRun discard = runVelmoraTool(u"verify"_s, { u"--discard"_s });
    ASSERT_TRUE(discard.finished);
    EXPECT_EQ(treeDigest(onDrive(u"Foo"_s)), theirsBefore) << "the other user's only copy was taken";
    EXPECT_EQ(EngineFiles::readLink(theirs.path()), onDrive(u"Foo"_s));
    EXPECT_TRUE(QFileInfo::exists(theirs.path() + u"/Contents/Info.plist"_s)) << "the other user's link leads nowhere";
    EXPECT_FALSE(stored(machine->manifest().id)) << discard.out.toStdString();
    EXPECT_EQ(treeDigest(mine.path()), mineBefore);
}

// A new move never makes its copy in a folder that stands at its place already, whoever made
// it, and never takes that folder for its own when it fails.
TEST_F(AppCopyOwnershipTest, AMoveNeverLandsOnACopyMadeAtItsPlaceMeanwhile)
{
    const FixtureApp mine = app(u"Late"_s);
    const std::optional<QString> before = treeDigest(mine.path());
    const QString held = m_home.file(u"ditto-held"_s);
    holdCopy(held, m_home.file(u"ditto-go"_s));
    const QString planted = onDrive(u"Late"_s);
    const auto machine = NineStepMachine::create(jobFor(mine, u"com.example.late"_s));
    ASSERT_FALSE(machine->preflight());
    std::optional<std::optional<QString>> copied;
    machine->step1Record([&](std::optional<QString>) {
        machine->step2Reserve([&](std::optional<QString> reserved) {
            ASSERT_FALSE(reserved);
            // Another user's move makes its copy between the checks and the copy.
            ASSERT_TRUE(QDir().mkpath(planted + u"/Contents"_s));
            ASSERT_TRUE(TreeFiles::writeFile(planted + u"/Contents/Info.plist"_s, "theirs"));
            machine->step3Copy([&](std::optional<QString> e) { copied = e; });
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.has_value(); }, 60000));
    ASSERT_TRUE(*copied) << "the copy went into another's folder";
    EXPECT_FALSE(QFile::exists(held)) << "the copy program ran into another's folder";
    EXPECT_FALSE(stored(machine->manifest().id)->nvmeInode);
    bool undone = false;
    machine->rollback(**copied, [&] { undone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return undone; }, 60000));
    EXPECT_EQ(contentOf(planted + u"/Contents/Info.plist"_s), "theirs") << "another's copy was taken";
    EXPECT_EQ(treeDigest(mine.path()), before);
}

// A record whose copy path names something that is not its app's copy takes nothing: another
// app's copy, this Mac's Relocated folder through an Apps folder made a link to ".", another
// computer's Relocated folder on the same drive.
TEST_F(AppCopyOwnershipTest, ARecordNamingAnotherCopyTakesNothing)
{
    const QUuid x = moved(u"Xeno"_s);
    const QUuid y = moved(u"Yarrow"_s);
    const std::optional<QString> yBefore = treeDigest(onDrive(u"Yarrow"_s));
    ASSERT_TRUE(yBefore);
    const QString relocated = perMac() + u"/Relocated"_s;
    ASSERT_TRUE(QDir().mkpath(relocated + u"/Photos"_s));
    ASSERT_TRUE(TreeFiles::writeFile(relocated + u"/Photos/photo.jpg"_s, "photo"));
    const QString other = m_drive.path() + u"/VELM-Other/Relocated"_s;
    ASSERT_TRUE(QDir().mkpath(other + u"/Music"_s));
    ASSERT_TRUE(TreeFiles::writeFile(other + u"/Music/song.mp3"_s, "song"));
    const std::optional<QString> relocatedBefore = treeDigest(relocated);
    const std::optional<QString> otherBefore = treeDigest(other);

    struct Case {
        const char *name;
        QString named;
        // Lays out what the case needs (and undoes it after).
        std::function<void()> layOut;
        std::function<void()> undo;
    };
    const QString realApps = appsOnDrive() + u".real"_s;
    const QList<Case> cases {
        { "another app's copy", onDrive(u"Yarrow"_s), [] {}, [] {} },
        { "Relocated through an Apps folder that is a link to '.'", appsOnDrive() + u"/Relocated"_s,
            [&] {
                ASSERT_TRUE(QFile::rename(appsOnDrive(), realApps));
                ASSERT_TRUE(QFile::link(u"."_s, appsOnDrive()));
            },
            [&] {
                ASSERT_TRUE(QFile::remove(appsOnDrive()));
                ASSERT_TRUE(QFile::rename(realApps, appsOnDrive()));
            } },
        { "another computer's Relocated folder", other, [] {}, [] {} },
    };
    const QString xCopy = onDrive(u"Xeno"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editRecord(x, [&](AppMoveManifest &m) {
            m.nvmePath = c.named;
            // A hand-edited record keeps no identity of the place it now names.
            m.nvmeDevice.reset();
            m.nvmeInode.reset();
        });
        c.layOut();
        const std::optional<QString> back = moveBack(x);
        EXPECT_TRUE(back) << "the move back took what the record names";
        EXPECT_TRUE(EngineFiles::isSymlink(original(u"Xeno"_s))) << "something else was put in Xeno's place";
        EXPECT_TRUE(stored(x)) << "the record went";
        const std::optional<QString> archived = offload(x, u"Xeno"_s, c.named);
        EXPECT_TRUE(archived) << "the offload archived what the record names";
        const AppUninstaller::Plan plan = AppsWindowState::makeRelocatedUninstallPlan(
            c.named, original(u"Xeno"_s), u"Xeno"_s, u"com.example.xeno"_s, x);
        EXPECT_FALSE(planHasBundle(plan)) << "the uninstall plans to remove what the record names";
        c.undo();
        EXPECT_EQ(treeDigest(onDrive(u"Yarrow"_s)), yBefore);
        EXPECT_EQ(EngineFiles::readLink(original(u"Yarrow"_s)), onDrive(u"Yarrow"_s));
        EXPECT_EQ(treeDigest(relocated), relocatedBefore);
        EXPECT_EQ(treeDigest(other), otherBefore);
    }
    // Named again as it was made, its own copy comes back as ever.
    editRecord(x, [&](AppMoveManifest &m) { m.nvmePath = xCopy; });
    ASSERT_TRUE(stored(y));
    EXPECT_FALSE(moveBack(x));
    EXPECT_FALSE(EngineFiles::isSymlink(original(u"Xeno"_s)));
}

// Another drive mounted at the drive's path just before the copy, its identity not readable:
// its marker missing while the layout is there, or both markers saying "unknown". The move stops
// with the original in place; with the right drive back the app is whole where it was.
TEST_F(AppCopyOwnershipTest, ADriveWhoseIdentityCantBeReadIsNotTheDrive)
{
    struct Case {
        const char *name;
        QByteArray ours;
        std::optional<QByteArray> impostor; // none: no marker at all
    };
    const QList<Case> cases {
        { "marker missing", "volume_uuid=5A1C0E2B-0000-4000-8000-00000000A11C\n", std::nullopt },
        { "both unknown", "volume_uuid=unknown\n", QByteArray("volume_uuid=unknown\n") },
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = u"Ident"_s + QString::number(++round);
        const FixtureApp mine = app(name);
        const std::optional<QString> before = treeDigest(mine.path());
        ASSERT_TRUE(TreeFiles::writeFile(perMac() + u"/.tandrel-managed"_s, c.ours));
        DriveFixture impostor(DriveFixture::Options { .mountPath = m_drive.path(), .sizeMiB = 64, .label = u"Other"_s });
        ASSERT_TRUE(impostor.isAvailable()) << impostor.skipReason().toStdString();
        ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
        if (c.impostor)
            ASSERT_TRUE(TreeFiles::writeFile(perMac() + u"/.tandrel-managed"_s, *c.impostor));
        ASSERT_TRUE(impostor.unplug());
        const QString held = m_home.file(u"held-"_s + name);
        const QString go = m_home.file(u"go-"_s + name);
        holdCopy(held, go);
        const ActWhenHeld swap(held, go, [&] { return impostor.replug(); });
        const auto machine = NineStepMachine::create(jobFor(mine, u"com.example."_s + name.toLower()));
        const auto failure = runMachine(machine);
        ASSERT_TRUE(swap.acted());
        EXPECT_TRUE(failure) << "the move said done onto another drive";
        EXPECT_FALSE(EngineFiles::isSymlink(mine.path()));
        EXPECT_FALSE(QFileInfo::exists(onDrive(name))) << "the copy went onto the other drive";
        ASSERT_TRUE(impostor.unplug());
        EXPECT_FALSE(EngineFiles::isSymlink(mine.path()));
        EXPECT_EQ(treeDigest(mine.path()), before) << "the app is not whole at its place";
        const auto record = stored(machine->manifest().id);
        ASSERT_TRUE(record);
        EXPECT_NE(record->phase, AppMovePhase::Done);
    }
}

// The drive's Apps folder replaced by a link to a folder of the internal disk just before the
// copy: nothing is copied there and the original stays.
TEST_F(AppCopyOwnershipTest, ADestinationSwappedForALinkIsNotFollowed)
{
    const FixtureApp mine = app(u"Swap"_s);
    const std::optional<QString> before = treeDigest(mine.path());
    const QString elsewhere = m_home.file(u"Elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
    const QString held = m_home.file(u"ditto-held"_s);
    const QString go = m_home.file(u"ditto-go"_s);
    holdCopy(held, go);
    const ActWhenHeld swap(held, go, [&] {
        return QFile::rename(appsOnDrive(), appsOnDrive() + u".set-aside"_s) && QFile::link(elsewhere, appsOnDrive());
    });
    const auto machine = NineStepMachine::create(jobFor(mine, u"com.example.swap"_s));
    const auto failure = runMachine(machine);
    ASSERT_TRUE(swap.acted());
    EXPECT_TRUE(failure) << "the move said done through a link to the internal disk";
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the copy was made on the internal disk";
    EXPECT_FALSE(EngineFiles::isSymlink(mine.path()));
    EXPECT_EQ(treeDigest(mine.path()), before);
    EXPECT_FALSE(QFileInfo::exists(appsOnDrive() + u".set-aside/Swap.app"_s)) << "the rollback left its copy";
}

} // namespace
