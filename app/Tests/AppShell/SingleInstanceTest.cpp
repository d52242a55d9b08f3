/*
 * Makes the test process the running instance and starts the built application as a child, to see
 * which of them holds the single-instance claim and what passes between them. RunningInstance
 * takes the claim and forwards received words to the delegate, Received records them, and Launch
 * controls the child. The answering side lives on this process's event loop, so waits for a child
 * spin that loop instead of blocking it. Further tests write raw bytes to the socket, connect as
 * another user, or keep or release the old claim while a new instance waits.
 */
#include <gtest/gtest.h>

#include <QFuture>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>
#include <QtConcurrent>

#include "AppShell/AppShellHarness.h"
#include "Foundation/DesktopActions.h"
#include "Platform/AppBus.h"
#include "Platform/AppLifecycle.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/HomeProcesses.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using Claim = AppLifecycle::InstanceClaim;

namespace
{

constexpr int kSingleInstanceWaitMs = 30000;

QString program()
{
    return QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s;
}

// The application as a second launch starts it, in this test's home.
class Launch
{
public:
    explicit Launch(const QStringList &arguments = {})
    {
        // Copied when the Launch is constructed, so the test's home and any override set before
        // that reach the child, while later changes do not.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The splash's manifest requests go nowhere: nothing listens on port 1.
        env.insert(u"VELMORA_TEST_URL_serviceBaseURL"_s, u"http://127.0.0.1:1"_s);
        env.insert(u"VELMORA_TEST_URL_serviceFallbackBaseURL"_s, u"http://127.0.0.1:1"_s);
        m_process.setProcessEnvironment(env);
        // Puts standard error into output() too, so that a failed check prints everything the
        // child wrote.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), arguments);
    }

    ~Launch()
    {
        // A failed ASSERT leaves the test with the child still running. Killing it and waiting for
        // its end keeps it from outliving the temporary home.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits with the event loop running, so this process can answer it.
    bool finished(int timeoutMs = kSingleInstanceWaitMs)
    {
        // A blocking waitForFinished() would keep this process from accepting the connection of
        // the very child it waits for.
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    QProcess &process()
    {
        return m_process;
    }

    QString output()
    {
        // Drains the buffer: a second call returns only what has arrived since the first.
        return QString::fromUtf8(m_process.readAll());
    }

private:
    QProcess m_process;
};

// What an instance received over the socket.
struct Received {
    explicit Received(AppLifecycle &lifecycle)
    {
        // With `context` as the receiver the connection ends together with this object, so the
        // lambda cannot run on a dead `this`.
        QObject::connect(
            &lifecycle, &AppLifecycle::instanceMessage, &context, [this](const QString &w) { words.append(w); });
    }

    QObject context;
    QStringList words;
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

// This test process as the running instance, its delegate answering later launches.
struct RunningInstance {
    RunningInstance()
    {
        claim = lifecycle.claimSingleInstance(false, u"reopen"_s, DesktopActions::words());
        QObject::connect(
            &lifecycle, &AppLifecycle::instanceMessage, &harness.delegate(), &AppDelegate::handleInstanceMessage);
    }

    // Declared before the lifecycle and so destroyed after it: no word can be delivered to a
    // delegate that is already gone.
    AppShellHarness harness;
    AppLifecycle lifecycle;
    Claim claim = Claim::Refused;
};

TEST_F(SingleInstanceTest, RuntimeFolderAndSocketArePrivate)
{
    AppLifecycle lifecycle;
    ASSERT_EQ(lifecycle.claimSingleInstance(false, u"reopen"_s, DesktopActions::words()), Claim::Primary);
    EXPECT_EQ(AppLifecycle::runtimeFolder(), m_home.file(u".run/velmora"_s));
    // The owner's read bit is masked out and may be set or not; the rest must match exactly. 0700
    // and 0300 both pass, while 0750 leaves the group's read and execute bits over and fails.
    EXPECT_EQ(QFileInfo(AppLifecycle::runtimeFolder()).permissions() & ~(QFile::ReadUser | QFile::ReadOwner),
        QFile::WriteOwner | QFile::ExeOwner | QFile::WriteUser | QFile::ExeUser);
    // The keyword `struct` is needed because `stat` also names the function called below.
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(AppLifecycle::socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits: a socket's mode 0140600 becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A plain second launch hands "reopen" to the running instance and ends with 0: the simple
// window comes back and is told to show Home.
TEST_F(SingleInstanceTest, SecondLaunchReopensTheSimpleWindow)
{
    RunningInstance running;
    ASSERT_EQ(running.claim, Claim::Primary);
    AppShellHarness &harness = running.harness;
    // Starts on Apps, so that a later Home can only come from the reopen.
    harness.delegate().showSimpleWindow(SimpleTab::Apps, false);
    QWidget *window = harness.delegate().simpleWindow();
    // The pointer is used again below, so the test relies on close() hiding the window without
    // deleting it.
    window->close();
    QStringList tabs;
    QObject context;
    // Registered after the first show, so the list holds only what the reopen sends; the exact
    // comparison below also fails if Home is announced twice.
    AppBus::shared().observe(u"Velmora.simpleShowTab"_s, &context, [&](const BusNotification &note) {
        tabs.append(note.object.toString());
    });

    Launch second;
    ASSERT_TRUE(second.finished()) << second.output().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kSingleInstanceWaitMs));
    EXPECT_EQ(tabs, QStringList { u"Home"_s });
    EXPECT_EQ(window->findChild<SimpleRootView *>()->tab(), SimpleTab::Home);

    // The same through the open stand-in, as the desktop launches it.
    window->close();
    QProcess open;
    open.start(PlatformTools::path(Tool::Open), { u"-a"_s, QStringLiteral(VELMORA_BUNDLE_DIR) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.state() == QProcess::NotRunning; }, kSingleInstanceWaitMs));
    EXPECT_EQ(open.exitCode(), 0) << open.readAll().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kSingleInstanceWaitMs));
}

TEST_F(SingleInstanceTest, SecondLaunchInAdvancedModeWithoutPopoverOnlyActivates)
{
    // Stored before RunningInstance builds the harness, so the delegate never starts in another
    // mode.
    UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s);
    RunningInstance running;
    ASSERT_EQ(running.claim, Claim::Primary);
    AppShellHarness &harness = running.harness;
    Received received(running.lifecycle);
    Launch second;
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.words.isEmpty(); }, kSingleInstanceWaitMs));
    EXPECT_EQ(received.words, QStringList { u"reopen"_s });
    // The absence of a window cannot be waited for, so the loop gets a short while in which a
    // wrongly opened one would appear.
    QTest::qWait(50);
    EXPECT_EQ(harness.delegate().simpleWindow(), nullptr);
}

TEST_F(SingleInstanceTest, DesktopActionsReachTheRunningInstance)
{
    RunningInstance running;
    ASSERT_EQ(running.claim, Claim::Primary);
    Launch second({ u"--action"_s, u"charts"_s });
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            // The window is looked for by title among the visible top-level windows; a hidden one
            // with the same title does not count.
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == u"Velmora — Charts"_s)
                    return true;
            }
            return false;
        },
        kSingleInstanceWaitMs));
}

struct Message {
    const char *name;
    // Keeps its own length, which the "Binary" case needs: its 8 bytes contain a zero, where a
    // plain C string would end after "re".
    QByteArray bytes;
};

// Only the known words, whole lines, are taken; the sender learns nothing else.
TEST_F(SingleInstanceTest, UnknownAndOversizedMessagesAreRefused)
{
    AppLifecycle lifecycle;
    ASSERT_EQ(lifecycle.claimSingleInstance(false, u"reopen"_s, DesktopActions::words()), Claim::Primary);
    Received received(lifecycle);
    const Message messages[] = {
        { "Unknown", "quit\n" },
        { "Command", "$(touch /tmp/x)\n" },
        { "CaseDiffers", "Reopen\n" },
        { "Oversized", QByteArray(4096, 'a') },
        { "Binary", QByteArray("re\0open\n", 8) },
    };
    for (const Message &m : messages) {
        SCOPED_TRACE(m.name);
        QLocalSocket socket;
        socket.connectToServer(AppLifecycle::socketPath());
        // Blocking does no harm here: the system completes a connect to a listening local socket
        // before the server's event loop accepts it.
        ASSERT_TRUE(socket.waitForConnected(kSingleInstanceWaitMs));
        socket.write(m.bytes);
        socket.flush();
        // The client never disconnects by itself, so this state can only come from the server
        // closing the connection.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, kSingleInstanceWaitMs));
        EXPECT_FALSE(socket.readAll().contains("ok"));
    }
    // A silent client is dropped too, and a known word still works after all that.
    QLocalSocket silent;
    silent.connectToServer(AppLifecycle::socketPath());
    ASSERT_TRUE(silent.waitForConnected(kSingleInstanceWaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, kSingleInstanceWaitMs));
    QLocalSocket good;
    good.connectToServer(AppLifecycle::socketPath());
    ASSERT_TRUE(good.waitForConnected(kSingleInstanceWaitMs));
    good.write("transfers\n");
    good.flush();
    // The list must equal this one word, so a refused message that had slipped through earlier
    // would make the wait run out.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return received.words == QStringList { u"transfers"_s }; }, kSingleInstanceWaitMs));
}

// Another user's process reaching the socket (the folder opened up for the test) is refused.
TEST_F(SingleInstanceTest, OtherUsersAreRefused)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    AppLifecycle lifecycle;
    ASSERT_EQ(lifecycle.claimSingleInstance(false, u"reopen"_s, DesktopActions::words()), Claim::Primary);
    Received received(lifecycle);
    // Named before the runtime folder is opened up: an open folder no longer counts as one.
    const QString socket = AppLifecycle::socketPath();
    // The other user needs the execute bit on these folders and write permission on the socket.
    // Without them the connect would fail on file permissions and the check of the caller would
    // never be reached.
    for (const QString &folder : { m_home.path(), m_home.file(u".run"_s), AppLifecycle::runtimeFolder() })
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(socket).constData(), 0777);
    TestUser::Home home(user);
    // Run off the main thread: this process must answer while the client waits.
    QFuture<TestUser::Outcome> client = QtConcurrent::run([&] {
        // The script counts a reset as an empty reply, because closing a socket with unread data
        // can reset the peer.
        return user.run(u"/usr/bin/python3"_s,
            { u"-c"_s,
                u"import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\ns.sendall(b'reopen\\n')\n"
                u"try:\n    r=s.recv(16)\nexcept ConnectionResetError:\n    r=b''\nprint('reply:', r)"_s,
                socket },
            home);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isFinished(); }, kSingleInstanceWaitMs));
    const TestUser::Outcome outcome = client.result();
    // This text is printed only after a successful connect and send, so it also proves that the
    // refusal came from the server and not from the file system.
    EXPECT_TRUE(outcome.output.contains("reply: b''")) << outcome.output.toStdString() << " exit " << outcome.exitCode;
    QTest::qWait(100);
    EXPECT_TRUE(received.words.isEmpty());
}

// A restart's new instance (-n) waits for the old one to let go, so two never run.
TEST_F(SingleInstanceTest, NewInstanceStartsOnceTheOldOneHasGone)
{
    // Held by pointer so that the claim can be released in the middle of the test.
    auto old = std::make_unique<AppLifecycle>();
    ASSERT_EQ(old->claimSingleInstance(false, u"reopen"_s, DesktopActions::words()), Claim::Primary);
    Launch fresh({ u"-n"_s });
    // Long enough for a child that does not wait to have ended or taken another path before its
    // state is checked.
    QTest::qWait(500);
    EXPECT_EQ(fresh.process().state(), QProcess::Running);
    old.reset();
    // Now the new one holds the lock and answers later launches.
    ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists(AppLifecycle::socketPath()); }, kSingleInstanceWaitMs));
    Launch later;
    ASSERT_TRUE(later.finished());
    EXPECT_EQ(later.process().exitCode(), 0) << later.output().toStdString();
    // Code 0 from the later launch together with this one still running shows that the later one
    // handed over its word and did not take the claim.
    EXPECT_EQ(fresh.process().state(), QProcess::Running) << fresh.output().toStdString();
    // Unlike the kill() in Launch's destructor, this signal lets the application end in its own
    // way, so its exit code means something.
    HomeProcesses::signalChild(fresh.process(), SIGTERM);
    ASSERT_TRUE(fresh.finished());
    EXPECT_EQ(fresh.process().exitCode(), 0);
}

TEST_F(SingleInstanceTest, NewInstanceGivesUpWhenTheOldOneStays)
{
    ScopedEnvironment environment;
    // Must come before the Launch, which copies the environment on construction; it shortens the
    // child's wait for the old instance.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    // Lives until the end of the test, so the claim is never released and the child's wait has to
    // run out. It then ends with 1, unlike the 0 of a launch that delivered its word.
    AppLifecycle old;
    ASSERT_EQ(old.claimSingleInstance(false, u"reopen"_s, DesktopActions::words()), Claim::Primary);
    Launch fresh({ u"-n"_s });
    ASSERT_TRUE(fresh.finished());
    EXPECT_EQ(fresh.process().exitCode(), 1) << fresh.output().toStdString();
}

} // namespace
