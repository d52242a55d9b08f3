/*
 * Restarts the application through a detached bash script that reopens the bundle after this
 * process has been asked to quit. relaunchApplication() creates the folder, writes the script
 * built by text(), starts it and then schedules the quit. If writing or starting fails,
 * openBundleAndQuitNow() takes over without a script or a log entry in relaunch.log.
 */
#include "Preferences/RelaunchScript.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include "Platform/AtomicFile.h"
#include "Foundation/Relauncher.h"
#include "Foundation/ShellQuote.h"
#include "Platform/UniqueFd.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// Well under the script's one-second sleep: the quit is requested about 0.9 s before the bundle is
// opened.
constexpr int kRelaunchQuitDelayMs = 100;

// Creates `path` (never an existing file or link), writes the whole script and syncs it before
// anything runs it; a partial file is removed.
bool writeRelaunchScript(const QString &path, const QByteArray &script)
{
    const QByteArray name = QFile::encodeName(path);
    UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd.valid())
        return false;
    // The umask may have taken bits away; the owner needs all three.
    const bool written =
        ::fchmod(fd.get(), 0700) == 0 && AtomicFile::writeAll(fd.get(), script) && ::fsync(fd.get()) == 0;
    if (!written)
        ::unlink(name.constData());
    return written;
}

void openBundleAndQuitNow(const QString &bundle)
{
    QProcess::startDetached(PlatformTools::path(Tool::Open), { bundle });
    Relauncher::requestQuit();
}

} // namespace

namespace RelaunchScript
{

QString logPath()
{
    return QDir::homePath() + u"/.velmora/state/relaunch.log"_s;
}

QByteArray text(const QString &bundlePath, const QString &logPath, const QString &scriptPath, const QString &openPath)
{
    const QString bundle = shellQuote(bundlePath);
    const QString log = shellQuote(logPath);
    const QString trimmed = shellQuote(logPath + u".tmp"_s);
    QString script;
    script += u"#!/bin/bash\n"_s;
    script += u"sleep 1\n"_s;
    script += u"mkdir -p \"$(dirname %1)\" 2>/dev/null || true\n"_s.arg(log);
    // The trimmed copy goes to a second file because redirecting tail into the log itself would
    // empty it before it is read. Trimming comes before the new record, so 200 kept lines become
    // 201. The arguments are substituted in a single pass, so a "%1" within a path stays as it is.
    script += u"if [ -f %1 ]; then\n  tail -n %2 %1 > %3 2>/dev/null && mv %3 %1 2>/dev/null\nfi\n"_s.arg(
        log, QString::number(kKeptLogLines), trimmed);
    // The bundle path is one quoted word after the date's output: printf prints it as it is.
    script += u"printf '[%s] relaunching %s\\n' \"$(date)\" %1 >> %2 2>/dev/null || true\n"_s.arg(bundle, log);
    script += shellQuote(openPath) + u' ' + bundle + u'\n';
    script += u"rm -f %1 2>/dev/null || true\n"_s.arg(shellQuote(scriptPath));
    return script.toUtf8();
}

} // namespace RelaunchScript

void relaunchApplication()
{
    const QString bundle = PlatformPaths::bundlePath();
    const QString folder = PlatformPaths::temporaryFolder();
    const QString script =
        folder + u"/vl-relaunch-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".sh"_s;
    // The folder must exist before the script can be created in it; if that fails, the write is
    // not attempted.
    if (!AtomicFile::createFolders(folder, 0700).ok()
        || !writeRelaunchScript(
            script, RelaunchScript::text(bundle, RelaunchScript::logPath(), script, PlatformTools::path(Tool::Open)))) {
        SystemLog::write(u"Relaunch: could not write the restart script in "_s + folder);
        openBundleAndQuitNow(bundle);
        return;
    }
    QProcess bash;
    bash.setProgram(PlatformTools::path(Tool::Bash));
    bash.setArguments({ script });
    // The script outlives this process, so it gets the null device instead of inheriting the
    // application's standard streams.
    bash.setStandardInputFile(QProcess::nullDevice());
    bash.setStandardOutputFile(QProcess::nullDevice());
    bash.setStandardErrorFile(QProcess::nullDevice());
    if (!bash.startDetached()) {
        SystemLog::write(u"Relaunch: could not start the restart script: "_s + bash.errorString());
        // The script deletes itself as its last step, which never happens if bash did not start.
        QFile::remove(script);
        openBundleAndQuitNow(bundle);
        return;
    }
    // Returns at once; the timer fires only if the calling thread's event loop keeps running.
    QTimer::singleShot(kRelaunchQuitDelayMs, [] { Relauncher::requestQuit(); });
}
