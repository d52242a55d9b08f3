/*
 * Runs the service script under /bin/bash with an environment and a home that belong to one test.
 * The constructor builds that environment once; setEnv(), unsetEnv() and fakeTool() then change
 * it, and each later run gets it as it stands at that moment, so presets must come before the run
 * that needs them. Blocking runs meet in runBash(), while start() leaves the process to its
 * caller. For the service, writeServicePlist() copies the presets into a plist, which
 * LoadedService loads, kick-starts and finally unloads.
 */
#include "Support/ScriptHarness.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "Platform/PlatformTools.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

ScriptHarness::ScriptHarness(const TempHome &home)
    : m_home(home.path())
    , m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(u"HOME"_s, m_home);
    m_env.insert(u"USER"_s, u"tester"_s);
    // The bundle's tools directory goes in front of the inherited PATH, so a command found in both
    // resolves to the bundle's.
    m_env.insert(
        u"PATH"_s, QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/tools:"_s + m_env.value(u"PATH"_s));
    // Nothing of the machine running the tests leaks in.
    for (const QString &name : m_env.keys()) {
        // This runs in the constructor, so presets made later with setEnv() survive it. keys()
        // returns a separate list, so removing entries does not disturb the loop.
        if (name.startsWith(u"VL_"_s) || name == u"RSYNC"_s)
            m_env.remove(name);
    }
}

QString ScriptHarness::scriptPath()
{
    // The build's bundle, even while a test points the application at another one.
    return QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/velmora.sh"_s;
}

QString ScriptHarness::home() const
{
    return m_home;
}

QString ScriptHarness::velmoraDir() const
{
    return m_home + u"/.velmora"_s;
}

QString ScriptHarness::statePath(const QString &name) const
{
    return velmoraDir() + u"/state/"_s + name;
}

QProcessEnvironment ScriptHarness::environment() const
{
    return m_env;
}

bool ScriptHarness::installForApplication(ScopedEnvironment &environment) const
{
    const QString installed = velmoraDir() + u"/velmora.sh"_s;
    QDir().mkpath(velmoraDir());
    // QFile::copy() refuses to overwrite, so a script left by an earlier call has to go first.
    QFile::remove(installed);
    if (!QFile::copy(scriptPath(), installed))
        return false;
    for (const QString &name : m_env.keys()) {
        // Only the VL_ presets cross over, through ScopedEnvironment, which gives the test process
        // its earlier values back. HOME, USER and other variables of the harness stay behind.
        if (name.startsWith(u"VL_"_s))
            environment.set(name.toUtf8().constData(), m_env.value(name));
    }
    return true;
}

void ScriptHarness::setEnv(const QString &name, const QString &value)
{
    m_env.insert(name, value);
}

void ScriptHarness::unsetEnv(const QString &name)
{
    m_env.remove(name);
}

QString ScriptHarness::writeExecutable(const QString &relative, const QString &text)
{
    const QString path = m_home + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
        file.close();
    }
    // The execute bits let the file be started by path, as its "#!" line then picks the
    // interpreter.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadOther | QFileDevice::ExeOther);
    return path;
}

QString ScriptHarness::fakeTool(const QString &variable, const QString &body)
{
    // For example, "SCUTIL" gives fake-tools/scutil in the home and the preset VL_SCUTIL. A second
    // call with the same variable overwrites the first tool.
    const QString path = writeExecutable(u"fake-tools/"_s + variable.toLower(), u"#!/bin/bash\n"_s + body + u'\n');
    setEnv(u"VL_"_s + variable, path);
    return path;
}

void ScriptHarness::writeConfig(const QString &text)
{
    QDir().mkpath(velmoraDir());
    QFile file(velmoraDir() + u"/velmora.conf"_s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString ScriptHarness::markWorkingFolder(const QString &drivePath)
{
    const QString folder = drivePath + u"/VELM-Lab"_s;
    QDir().mkpath(folder);
    QFile marker(folder + u"/.tandrel-managed"_s);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write("marker_version=1\n");
    return folder;
}

// Empty for a file that cannot be opened, which looks the same as an empty file.
QString ScriptHarness::readFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

ScriptHarness::Result ScriptHarness::run(const QStringList &args, int timeoutMs) const
{
    return runBash(QStringList { scriptPath() } + args, timeoutMs);
}

void ScriptHarness::start(QProcess &process, const QStringList &args) const
{
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_home);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"/bin/bash"_s, QStringList { scriptPath() } + args);
}

ScriptHarness::Result ScriptHarness::eval(const QString &code, int timeoutMs) const
{
    // With `bash -c`, the argument after the code becomes $0 and the next one $1, here the
    // script's path. The shift drops that path before the test's code runs, and status 99 tells
    // that sourcing failed.
    return runBash(
        { u"-c"_s, u"source \"$1\" || exit 99\nshift\n"_s + code, u"velmora-test"_s, scriptPath() }, timeoutMs);
}

ScriptHarness::Result ScriptHarness::runSeparated(const QStringList &args, int timeoutMs) const
{
    return runBash(QStringList { scriptPath() } + args, timeoutMs, QProcess::SeparateChannels);
}

// A run that does not finish in time is killed and reaped, and its partial output is dropped:
// status stays -1 and output reads "timed out". A run ended by a signal also has status -1, but
// keeps its output. With merged channels, errors stays empty.
ScriptHarness::Result ScriptHarness::runBash(
    const QStringList &args, int timeoutMs, QProcess::ProcessChannelMode channels) const
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_home);
    process.setProcessChannelMode(channels);
    process.start(u"/bin/bash"_s, args);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = u"timed out"_s;
        return result;
    }
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString ScriptHarness::writeServicePlist() const
{
    QString env;
    const QProcessEnvironment presets = environment();
    for (const QString &name : presets.keys()) {
        // Values are escaped because a path may hold & or <, which would break the XML. Name and
        // value go in through one arg() call, so a "%1" inside a value is not replaced again.
        if (name == u"PATH"_s || name == u"RSYNC"_s || name.startsWith(u"VL_"_s) || name.startsWith(u"VELMORA_TEST_"_s))
            env += u"    <key>%1</key><string>%2</string>\n"_s.arg(name, presets.value(name).toHtmlEscaped());
    }
    const QString plist = m_home + u"/Library/LaunchAgents/com.velmora.service.plist"_s;
    QDir().mkpath(m_home + u"/Library/LaunchAgents"_s);
    QFile file(plist);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write((u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "  <key>Label</key><string>com.velmora.service</string>\n"
                "  <key>ProgramArguments</key><array><string>/bin/bash</string><string>"_s
        + scriptPath().toHtmlEscaped()
        + u"</string><string>watch</string></array>\n"
          "  <key>EnvironmentVariables</key><dict>\n"_s
        + env
        + u"  </dict>\n"
          "  <key>StandardOutPath</key><string>"_s
        + velmoraDir()
        + u"/velmora.launchd.log</string>\n"
          "  <key>StandardErrorPath</key><string>"_s
        + velmoraDir()
        + u"/velmora.launchd.log</string>\n"
          "  <key>RunAtLoad</key><false/>\n  <key>KeepAlive</key><false/>\n</dict>\n</plist>\n"_s)
                   .toUtf8());
    file.close();
    return plist;
}

void ScriptOnDriveTest::SetUp()
{
    // The fake answers "Lab" whatever it is asked, matching the VELM-Lab folder marked below.
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    if (m_drive.isAvailable())
        ScriptHarness::markWorkingFolder(m_drive.path());
}

QString ScriptOnDriveTest::base() const
{
    return m_drive.path() + u"/VELM-Lab"_s;
}

void ScriptOnDriveTest::configure(const QString &rules, const QString &extra)
{
    // The closing parenthesis follows `rules` directly, so the last rule should bring its own
    // newline. Rules "a\nb\n" give the lines RULES=(, a, b and ).
    m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\nRULES=(\n"_s + rules + u")\n"_s + extra);
}

int runLaunchctl(const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Launchctl), args);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitCode();
}

int serviceJobPid(const QString &launchctl)
{
    QProcess print;
    print.start(launchctl, { u"print"_s, u"gui/%1/com.velmora.service"_s.arg(::getuid()) });
    if (!print.waitForFinished(30000))
        return 0;
    // The first match counts: "pid = 4321" gives 4321. The word boundary keeps a longer word
    // ending in "pid" from matching.
    const QRegularExpressionMatch m
        = QRegularExpression(u"\\bpid = ([0-9]+)"_s).match(QString::fromUtf8(print.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

LoadedService::LoadedService(const QString &plist)
    : m_plist(plist)
{
    // The plist has RunAtLoad false, so loading alone starts nothing and the kickstart is needed.
    // Each step runs only if the one before succeeded, and the result is not updated if the job
    // ends later.
    m_running = !plist.isEmpty() && runLaunchctl({ u"load"_s, plist }) == 0
        && runLaunchctl({ u"kickstart"_s, u"-k"_s, u"gui/%1/com.velmora.service"_s.arg(::getuid()) }) == 0;
}

LoadedService::~LoadedService()
{
    // This does not ask m_running: a job that loaded but failed to kick-start must be unloaded
    // too.
    if (!m_plist.isEmpty())
        runLaunchctl({ u"unload"_s, m_plist });
}
