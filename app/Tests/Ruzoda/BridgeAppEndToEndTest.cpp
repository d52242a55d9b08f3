/*
 * Launches the built Velmora bundle twice over one temporary home and checks, from outside the
 * process, that open sharing survives a quit. The fixture makes the network namespace and the
 * home; the Velmora wrapper starts the program in its constructor, ends it through quit() and
 * gathers its output. The evidence is what a run leaves behind: the shares file for the code, the
 * daemon's log for the number of starts, and /proc for daemons still alive. The first launch has
 * to be gone before the second begins, since both use the same home and the log's count runs on
 * across them.
 */
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "Platform/UserDefaults.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"
#include "NamespacedProcess.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kBridgeAppWaitMs = 30000;

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder;
}

// The ravelind processes whose HOME is `home`.
QList<qint64> daemonsOf(const QString &home)
{
    QList<qint64> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // A name that is not a number gives pid 0, but this line just builds a path. The condition
        // below tests `numeric` first, so that path is not opened. A process that ended after the
        // listing fails to open and is skipped.
        QFile comm(u"/proc/%1/comm"_s.arg(pid));
        if (!numeric || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "ravelind")
            continue;
        QFile environ(u"/proc/%1/environ"_s.arg(pid));
        // Entries in environ are separated by NUL bytes, so splitting there compares whole
        // entries: HOME=/tmp/a does not match a process that has HOME=/tmp/ab.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("HOME=" + home.toUtf8()))
            found.append(pid);
    }
    return found;
}

// Velmora itself, on the test's X display, inside a network namespace the test made (the
// bridge daemon it starts listens on all interfaces), its service addresses a closed port.
class Velmora
{
public:
    Velmora(const ruzoda::p2p::test::NetNamespace &ns, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : TempHome::layOut(home))
            env.insert(QString::fromLatin1(name), value);
        env.insert(u"VELMORA_TEST_URL_serviceBaseURL"_s, u"http://127.0.0.1:1"_s);
        env.insert(u"VELMORA_TEST_URL_serviceFallbackBaseURL"_s, u"http://127.0.0.1:1"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        startInNamespace(m_process, ns, { QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s });
    }

    ~Velmora()
    {
        // Still running here means that an ASSERT left the scope before quit(), or that quit()
        // timed out.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Quits it as the session's end does, through the terminate signal and the quit path.
    bool quit()
    {
        HomeProcesses::signalChild(m_process, SIGTERM);
        const bool ended = m_process.waitForFinished(kBridgeAppWaitMs);
        // readAll() hands over each byte once, so what it returns is kept in m_output; a failure
        // message built after quit() still has the whole run.
        m_output += m_process.readAll();
        return ended && m_process.exitCode() == 0;
    }

    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

class BridgeAppEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X display of the widget tests";
        std::string whyNot;
        m_ns = ruzoda::p2p::test::NetNamespace::create("bridge-app", whyNot);
        if (!m_ns)
            GTEST_SKIP() << "skipped: " << whyNot;
    }

    nlohmann::json shares() const
    {
        QFile file(m_home.file(u".velmora/state/ruzoda/shares.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray text = file.readAll();
        // With exceptions off, a half-written file parses to a discarded value. Like the null for
        // a missing file it is not an object, so a polling caller simply looks again.
        return nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    }

    int daemonStarts() const
    {
        QFile log(m_home.file(u".velmora/state/ruzoda/ravelind.log"_s));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count("ravelind started"));
    }

    void screenshot(const QString &name)
    {
        // Gives the app time to draw before the whole screen is grabbed.
        QTest::qWait(500);
        const QString path = screenshotFolder() + u"/bridge-app-"_s + name + u".png"_s;
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
        std::cout << "screenshot: " << path.toStdString() << '\n';
    }

    std::unique_ptr<ruzoda::p2p::test::NetNamespace> m_ns;
    TempHome m_home;
};

// Sharing was open when the user last quit: this launch opens it (a new code), the quit ends
// the daemon, and the next launch opens it again under the same code.
TEST_F(BridgeAppEndToEnd, SharingStaysOpenWithTheSameCodeAcrossAQuitAndNoDaemonOutlivesIt)
{
    UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s);
    UserDefaults::shared().setValue(u"RuzodaWasSharing"_s, true);

    QString code;
    {
        Velmora first(*m_ns, m_home.path());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shares().is_object() && !shares().value("code", "").empty(); }, kBridgeAppWaitMs))
            << first.output().toStdString();
        code = QString::fromStdString(shares().value("code", ""));
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemonsOf(m_home.path()).size() == 1; }, kBridgeAppWaitMs));
        screenshot(u"first-launch"_s);
        ASSERT_TRUE(first.quit()) << first.output().toStdString();
    }
    // Checked once, with no waiting: the daemon has to be gone by the time the app itself has
    // exited.
    EXPECT_TRUE(daemonsOf(m_home.path()).isEmpty()) << "a daemon outlived the quit";
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaWasSharing"_s), QVariant(true));
    EXPECT_EQ(daemonStarts(), 1);
    const QString sharesPath = m_home.file(u".velmora/state/ruzoda/shares.json"_s);
    const QDateTime firstSave = QFileInfo(sharesPath).lastModified();
    // Keeps a save by the second launch from falling on the same millisecond as firstSave, which
    // would look like no save at all.
    QTest::qWait(20);

    {
        Velmora second(*m_ns, m_home.path());
        // The shares file of the first launch is still there, so its content cannot show that
        // sharing was reopened. A second start in the log together with one live daemon can.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return daemonStarts() == 2 && daemonsOf(m_home.path()).size() == 1; }, kBridgeAppWaitMs))
            << second.output().toStdString();
        // The reopened sharing is saved again by the daemon, under the code it had.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo(sharesPath).lastModified() != firstSave; }, kBridgeAppWaitMs));
        // Compared after the file's time has changed; any sooner, this could read the first
        // launch's file and match without proving anything.
        EXPECT_EQ(QString::fromStdString(shares().value("code", "")), code);
        screenshot(u"second-launch"_s);
        ASSERT_TRUE(second.quit()) << second.output().toStdString();
    }
    EXPECT_TRUE(daemonsOf(m_home.path()).isEmpty()) << "a daemon outlived the quit";
}

} // namespace
