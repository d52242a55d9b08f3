#include "Service/ScriptHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

ScriptHarness::ScriptHarness(const TempHome &home)
    : m_home(home.path())
    , m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(u"HOME"_s, m_home);
    m_env.insert(u"USER"_s, u"tester"_s);
    // The bundle's own tools come first, ahead of any of the same name on the machine.
    m_env.insert(
        u"PATH"_s, QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/tools:"_s + m_env.value(u"PATH"_s));
    // Nothing of the machine running the tests leaks in.
    for (const QString &name : m_env.keys()) {
        // keys() returns a separate list, so removing entries doesn't disturb the loop. Tests add
        // their own VL_ variables afterwards.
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
        // Closed before it can be run: the text must be on disk, and some systems refuse to
        // execute a file still open for writing.
        file.close();
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadOther | QFileDevice::ExeOther);
    return path;
}

QString ScriptHarness::fakeTool(const QString &variable, const QString &body)
{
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

// A missing file and an empty one both give an empty string.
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

ScriptHarness::Result ScriptHarness::eval(const QString &code, int timeoutMs) const
{
    // bash takes "velmora-test" as $0 and the script's path as $1; the shift then leaves the code
    // with no arguments. Status 99 marks a script that failed to load.
    return runBash(
        { u"-c"_s, u"source \"$1\" || exit 99\nshift\n"_s + code, u"velmora-test"_s, scriptPath() }, timeoutMs);
}

ScriptHarness::Result ScriptHarness::runBash(const QStringList &args, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_home);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"/bin/bash"_s, args);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        process.waitForFinished();
        result.output = u"timed out"_s;
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // A process ended by a signal has no exit code of its own and gives -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
