// The pmset and ioreg stand-ins, alone and through the script's conditions.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "Platform/PlatformPaths.h"
#include "Support/ScriptHarness.h"

// After Qt: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace
{

struct ToolRun {
    int status = -1;
    QString output;
};

ToolRun runTool(const QString &tool, const QStringList &args, const QProcessEnvironment &env)
{
    // Returns standard output only; the test that needs the error text starts its own process. The
    // given environment replaces the inherited one, so callers begin with a copy of the system's.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(PlatformPaths::toolsPath() + u'/' + tool, args);
    process.waitForFinished(10000);
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()) };
}

// One folder of the made-up power supply tree: name is the folder, and each other field is the
// content of the file with that name.
struct Supply {
    const char *name;
    const char *type;
    const char *online; // Mains
    const char *capacity; // Battery
    const char *status;
    const char *scope;
};

struct PowerCase {
    const char *name;
    std::vector<Supply> supplies;
    QString expected;
    QString scriptSays; // the script's battery line
    // googletest finds this friend by argument lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const PowerCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// With a Mains entry, its online value decides the power source. Without one the battery's status
// does: "Full" counts as AC power and "Discharging" as battery. A battery with scope "Device" is
// left out, so the mouse at 5% still gives the script's 100%.
const PowerCase kPowerCases[] = {
    { "DesktopWithoutSupplies", {}, u"Now drawing from 'AC Power'\n"_s, u"Battery:  100% on AC power"_s },
    { "LaptopOnBattery",
        { { "AC", "Mains", "0", "", "", "" }, { "BAT0", "Battery", "", "25", "Discharging", "" } },
        u"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=0)\t25%; discharging; present: true\n"_s,
        u"Battery:  25% on battery"_s },
    { "LaptopCharging",
        { { "AC", "Mains", "1", "", "", "" }, { "BAT0", "Battery", "", "80", "Charging", "" } },
        u"Now drawing from 'AC Power'\n -InternalBattery-0 (id=0)\t80%; charging; present: true\n"_s,
        u"Battery:  80% on AC power"_s },
    { "FullWithoutMainsSupply",
        { { "BAT1", "Battery", "", "100", "Full", "" } },
        u"Now drawing from 'AC Power'\n -InternalBattery-0 (id=0)\t100%; charged; present: true\n"_s,
        u"Battery:  100% on AC power"_s },
    { "DischargingWithoutMainsSupply",
        { { "BAT1", "Battery", "", "9", "Discharging", "" } },
        u"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=0)\t9%; discharging; present: true\n"_s,
        u"Battery:  9% on battery"_s },
    { "MouseBatteryIgnored",
        { { "AC", "Mains", "1", "", "", "" }, { "hidpp_battery_0", "Battery", "", "5", "Discharging", "Device" } },
        u"Now drawing from 'AC Power'\n"_s,
        u"Battery:  100% on AC power"_s },
};

using PowerTest = ScriptCaseTest<PowerCase>;

TEST_P(PowerTest, PmsetReadsTheKernelsPowerSupplies)
{
    const PowerCase &c = GetParam();
    const QString root = m_home.file(u"power_supply"_s);
    // Made even when a case has no supplies, so the desktop case reads an empty folder and not a
    // missing one.
    QDir().mkpath(root);
    for (const Supply &s : c.supplies) {
        const QString dir = root + u'/' + QString::fromLatin1(s.name);
        QDir().mkpath(dir);
        const std::pair<const char *, const char *> files[] = { { "type", s.type },
            { "online", s.online },
            { "capacity", s.capacity },
            { "status", s.status },
            { "scope", s.scope } };
        for (const auto &[file, value] : files) {
            // A field left empty gets no file, as a kernel supply also lacks attributes that do
            // not apply to it.
            if (!*value)
                continue;
            QFile f(dir + u'/' + QString::fromLatin1(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(value) + '\n');
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VL_POWER_SUPPLY_ROOT"_s, root);
    const ToolRun run = runTool(u"pmset"_s, { u"-g"_s, u"batt"_s }, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, c.expected);

    // The script runs in its own environment, so the root is set a second time for it.
    m_script.setEnv(u"VL_POWER_SUPPLY_ROOT"_s, root);
    m_script.writeConfig(u"NVMe=\"$HOME/none\"\n"_s);
    const auto status = m_script.run({ u"status"_s });
    // The added newline ties the match to the end of the line, so extra text after the expected
    // words fails.
    EXPECT_TRUE(status.output.contains(c.scriptSays + u'\n')) << status.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Power, PowerTest, ::testing::ValuesIn(kPowerCases), CaseName());

TEST(StandInUsageTest, UnsupportedCommandsFailAndSaySo)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const std::pair<QString, QStringList> calls[] = {
        { u"pmset"_s, { u"-g"_s, u"ps"_s } },
        { u"ioreg"_s, { u"-l"_s } },
        { u"diskutil"_s, { u"list"_s } },
        { u"scutil"_s, { u"--dns"_s } },
    };
    // Each tool exists but is called with options it does not support, such as "-g ps" where "-g
    // batt" works. The process is started here because the message is read from standard error.
    for (const auto &[tool, args] : calls) {
        SCOPED_TRACE(tool.toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(PlatformPaths::toolsPath() + u'/' + tool, args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(u"is not available on this system"_s));
    }
}

// Without a display or logind there is no idle figure: the script then counts the user as active.
TEST(IdleStandInTest, NoSessionGivesNoIdleLine)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both sources of an idle time are cut off: no X display, and a system bus address that leads
    // nowhere. The tool must still succeed and print its header line.
    env.remove(u"DISPLAY"_s);
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/velmora-test"_s);
    const ToolRun run = runTool(u"ioreg"_s, { u"-c"_s, u"IOHIDSystem"_s }, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.startsWith(u"+-o IOHIDSystem"_s));
    EXPECT_FALSE(run.output.contains(u"HIDIdleTime"_s));
}

// Runs a virtual X server for as long as the object lives. If the server does not start or reports
// no display number, display() stays empty and the test skips itself.
class XServer
{
public:
    XServer()
    {
        // With "-displayfd 1" the server picks a free display number and writes it to standard
        // output, so parallel runs do not collide.
        m_process.setProgram(u"Xvfb"_s);
        // No client stays connected here: without -noreset the server resets whenever its last
        // client leaves, and a connection that comes during the reset is dropped.
        m_process.setArguments({ u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s,
            u"640x480x24"_s });
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        QElapsedTimer timer;
        timer.start();
        // Waits in steps of 200 ms, up to about 10 seconds, for a whole line, so a number that
        // arrives in parts is not cut short.
        while (!m_process.canReadLine() && timer.elapsed() < 10000)
            m_process.waitForReadyRead(200);
        const QString number = QString::fromLatin1(m_process.readLine()).trimmed();
        // A line "99" becomes the display ":99"; on a timeout readLine() gives nothing and
        // m_display stays empty.
        if (!number.isEmpty())
            m_display = u':' + number;
    }
    ~XServer()
    {
        m_process.terminate();
        // Gives the server up to 5 seconds to end, so that QProcess is not destroyed while it
        // still runs.
        m_process.waitForFinished(5000);
    }
    QString display() const
    {
        return m_display;
    }

private:
    QProcess m_process;
    QString m_display;
};

// Returns the idle time in nanoseconds, or -1 when the output has no such line, so a real 0 can be
// told from a missing figure.
qint64 idleNs(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    const ToolRun run = runTool(u"ioreg"_s, { u"-c"_s, u"IOHIDSystem"_s }, env);
    const qsizetype at = run.output.indexOf(u"\"HIDIdleTime\" = "_s);
    if (at < 0)
        return -1;
    // 16 is the length of the searched text with its quotes, spaces and equals sign; the number
    // runs from there to the end of the line.
    return run.output.mid(at + 16).section(u'\n', 0, 0).toLongLong();
}

TEST(IdleStandInTest, IdleTimeComesFromTheXServer)
{
    XServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "Xvfb could not be started";
    // Xvfb counts every client's coming and going as activity, so the quiet
    // time is measured from our own last connection; a loaded machine may
    // handle that goodbye late, so a few quiet spells are allowed.
    ASSERT_GE(idleNs(server.display()), 0);
    qint64 quiet = -1;
    // Each spell sleeps 1.5 seconds and needs at least 1 second of idle time, which leaves half a
    // second for a late goodbye. Six spells bound the sleeping to 9 seconds.
    for (int spell = 0; spell < 6 && quiet < 1000000000LL; ++spell) {
        QThread::msleep(1500);
        quiet = idleNs(server.display());
    }
    EXPECT_GE(quiet, 1000000000LL);
    // 60 seconds is far above the time slept, so a figure scaled too high fails here.
    EXPECT_LT(quiet, 60000000000LL);
    Display *connection = XOpenDisplay(server.display().toLatin1().constData());
    ASSERT_NE(connection, nullptr);
    XResetScreenSaver(connection);
    // XSync waits until the server has handled the reset, so the activity is registered before the
    // connection closes and the next reading starts.
    XSync(connection, False);
    XCloseDisplay(connection);
    const qint64 after = idleNs(server.display());
    EXPECT_GE(after, 0);
    EXPECT_LT(after, quiet);

    TempHome home;
    ScriptHarness script(home);
    script.setEnv(u"DISPLAY"_s, server.display());
    const QString secs = script.eval(u"idle_secs"_s).output;
    bool ok = false;
    // toLongLong gives 0 for text that is no number, which would pass as below 60, so ok is
    // checked right after.
    EXPECT_LT(secs.toLongLong(&ok), 60);
    EXPECT_TRUE(ok) << secs.toStdString();
}

} // namespace
