/*
 * Checks which locations FullDiskAccess::probe can open and how the shared object announces a
 * change of its granted state. The probe test runs twice: the parent prepares files with chosen
 * modes, then starts the same test as the test user, whose branch does the probing. The signal
 * test sets the state from a worker thread and expects the signal on the thread that runs the
 * test.
 */
#include "Foundation/FullDiskAccess.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include "Platform/ProtectedLocations.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(FullDiskAccessTest, WithoutASystemGateTheApplicationCountsAsGranted)
{
    if (ProtectedLocations::hasFullDiskAccessGate())
        GTEST_SKIP() << "this system guards files behind the permission";
    EXPECT_TRUE(FullDiskAccess::probe());
    EXPECT_TRUE(FullDiskAccess::shared().isGranted());
}

// The test user's lists: a root-only file never opens, one readable item does.
TEST(FullDiskAccessAsUserTest, ProbeOpensTheListedLocationsInOrder)
{
    // The child takes this branch and returns; the folder's path reaches it through the
    // environment.
    if (TestUser::isChild()) {
        const QString folder = qEnvironmentVariable("VELMORA_PROBE_FOLDER");
        const QString rootOnly = folder + u"/root-only.db"_s;
        const QString readable = folder + u"/readable.db"_s;
        EXPECT_FALSE(FullDiskAccess::probe({ rootOnly }));
        EXPECT_FALSE(FullDiskAccess::probe({ folder + u"/missing.db"_s, rootOnly, folder + u"/closed"_s }));
        // An empty list has nothing that opens, so it counts as not granted.
        EXPECT_FALSE(FullDiskAccess::probe(QStringList()));
        // A missing and a refused entry come first, so true shows that the probe goes on past
        // failures.
        EXPECT_TRUE(FullDiskAccess::probe({ folder + u"/missing.db"_s, rootOnly, readable }));
        EXPECT_TRUE(FullDiskAccess::probe({ rootOnly, folder + u"/open-folder"_s }));
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    QTemporaryDir folder;
    // QTemporaryDir makes its folder for the owner alone; with 0755 the test user can pass through
    // it to the entries.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    for (const char *name : { "root-only.db", "readable.db" }) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The modes are set explicitly because those given at creation depend on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(u"root-only.db"_s)).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(u"readable.db"_s)).constData(), 0644), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"closed"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(u"closed"_s)).constData(), 0700), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"open-folder"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(u"open-folder"_s)).constData(), 0755), 0);

    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_PROBE_FOLDER"_s, folder.path());
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    // Failed expectations in the child show up here as a non-zero exit code, with its output as
    // the message.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

TEST(FullDiskAccessTest, ChangesAreSignalledOnceOnTheMainThread)
{
    FullDiskAccess &access = FullDiskAccess::shared();
    const bool before = access.isGranted();
    QSignalSpy spy(&access, &FullDiskAccess::isGrantedChanged);
    QThread *mainThread = QThread::currentThread();
    QThread *signalThread = nullptr;
    // A direct connection runs the lambda on the emitting thread; a queued one would run on the
    // receiver's thread and hide where the signal came from.
    QObject::connect(
        &access,
        &FullDiskAccess::isGrantedChanged,
        &access,
        [&signalThread] { signalThread = QThread::currentThread(); },
        Qt::DirectConnection);

    std::unique_ptr<QThread> worker(QThread::create([&access, before] { access.setGranted(!before); }));
    worker->start();
    worker->wait();
    // The worker has already ended here. The wait succeeds for a signal that arrives while it runs
    // this thread's event loop, so delivery must have been passed on to that loop.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), !before);
    EXPECT_EQ(signalThread, mainThread);
    EXPECT_EQ(access.isGranted(), !before);

    access.setGranted(!before);
    EXPECT_EQ(spy.count(), 1) << "no signal without a change";
    // Restores the shared state. The count is read with no event loop in between, so a change made
    // on this thread must signal at once.
    access.setGranted(before);
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
