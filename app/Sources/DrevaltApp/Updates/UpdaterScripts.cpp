/*
 * Composes two bash helpers as text, writes one of them to disk and starts it. The write functions
 * gather the values of one installation, the text functions join shared fragments around them, and
 * launchUpdaterHelper runs the path that came back. The fragments depend on each other through
 * shell names: DEST must be set before the waitForParent text, which defines NEW and OLD, and
 * replaceSteps needs those two as well as SRC and a give_up function. Moving a fragment can
 * therefore break the script although the C++ still compiles.
 */
#include "Updates/UpdaterScripts.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include "Foundation/ShellQuote.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

// A random UUID without braces, which keeps the script and log names of separate runs apart.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Waits at most 30 seconds for the application to end, then half a second more.
QString waitForParent(qint64 pid)
{
    const QString number = QString::number(pid);
    // `kill -0` sends no signal and only tests whether the process can be reached, so the loop
    // ends once it is gone. The limit comes from 150 rounds of 0.2 seconds, which is 30 seconds.
    // The recovery rename runs only when nothing at all is at $DEST and $OLD is a real directory.
    // It has to come before replaceSteps, which deletes $OLD and would otherwise destroy the one
    // remaining bundle.
    return u"i=0\n"
           "while [ \"$i\" -lt 150 ]; do\n"
           "    kill -0 "_s
        + number
        + u" 2>/dev/null || break\n"
          "    sleep 0.2\n"
          "    i=$((i + 1))\n"
          "done\n"
          "sleep 0.5\n"
          "\n"
          "# An earlier run that stopped between its two renames left the bundle at .old.\n"
          "NEW=\"$DEST.new\"\n"
          "OLD=\"$DEST.old\"\n"
          "if [ ! -e \"$DEST\" ] && [ ! -L \"$DEST\" ] && [ -d \"$OLD\" ] && [ ! -L \"$OLD\" ]; then\n"
          "    mv \"$OLD\" \"$DEST\"\n"
          "fi\n"
          "\n"_s;
}

// Copies $SRC to $NEW, checks the copy and swaps it in through $OLD. `giveUp` ends the
// script after a failure ($NEW is already gone then); `copyFailed` is the copy's own line.
QString replaceSteps(const UpdaterScripts::Tools &tools, bool checkCopy, const QString &copyFailed)
{
    // The result of `rm -rf` is not looked at; the tests after it decide. `-e` follows links and
    // is false for a dangling one, hence the extra `-L`. The path must be empty before the copy
    // because ditto merges into an existing directory, which would mix old files into the new
    // bundle.
    QString text = u"rm -rf \"$NEW\"\n"
                   "if [ -e \"$NEW\" ] || [ -L \"$NEW\" ]; then\n"
                   "    printf '%s\\n' \"Couldn't clear $NEW; $DEST was kept.\"\n"
                   "    give_up\n"
                   "fi\n"
                   "if ! "_s
        + shellQuote(tools.ditto)
        + u" \"$SRC\" \"$NEW\"; then\n"
          "    printf '%s\\n' "_s
        + copyFailed
        + u"\n"
          "    rm -rf \"$NEW\"\n"
          "    give_up\n"
          "fi\n"_s;
    // This runs after the copy and before $DEST is touched, so a refused copy costs nothing but
    // $NEW.
    if (checkCopy)
        text += u"# The copy is what gets installed: it must pass the check itself, whatever\n"
                "# happened to the image or volume since the application looked at it.\n"
                "if ! "_s
            + shellQuote(tools.spctl)
            + u" --assess --type execute \"$NEW\"; then\n"
              "    printf '%s\\n' \"Refused the copy at $NEW: it did not pass the signature check; $DEST was kept.\"\n"
              "    rm -rf \"$NEW\"\n"
              "    give_up\n"
              "fi\n"_s;
    // $OLD must be gone first, because `mv` onto an existing directory would put the bundle inside
    // it. When nothing is installed at $DEST the first rename is skipped, and the swap goes on. If
    // the second rename fails, $OLD is moved back and $NEW removed. $OLD is deleted last, once the
    // new bundle is in place, so until then a copy of the previous one remains on disk.
    text += u"rm -rf \"$OLD\"\n"
            "if [ -e \"$OLD\" ] || [ -L \"$OLD\" ] \\\n"
            "    || { { [ -e \"$DEST\" ] || [ -L \"$DEST\" ]; } && ! mv \"$DEST\" \"$OLD\"; }; then\n"
            "    printf '%s\\n' \"Couldn't move $DEST aside; it was kept.\"\n"
            "    rm -rf \"$NEW\"\n"
            "    give_up\n"
            "fi\n"
            "if ! mv \"$NEW\" \"$DEST\"; then\n"
            "    printf '%s\\n' \"Couldn't move $NEW into place; $DEST was restored.\"\n"
            "    [ -e \"$OLD\" ] && mv \"$OLD\" \"$DEST\"\n"
            "    rm -rf \"$NEW\"\n"
            "    give_up\n"
            "fi\n"
            "rm -rf \"$OLD\"\n"_s;
    return text;
}

// Error output is dropped, and the scripts do not use `set -e`, so a failure here, such as the
// attribute not being present, does not stop the relaunch.
QString stripQuarantine(const UpdaterScripts::Tools &tools)
{
    return shellQuote(tools.xattr) + u" -r -d com.apple.quarantine \"$DEST\" 2>/dev/null\n"_s;
}

} // namespace

namespace UpdaterScripts
{

Tools Tools::platform()
{
    return Tools {
        .hdiutil = PlatformTools::path(Tool::Hdiutil),
        .ditto = PlatformTools::path(Tool::Ditto),
        .spctl = PlatformTools::path(Tool::Spctl),
        .xattr = PlatformTools::path(Tool::Xattr),
        .open = PlatformTools::path(Tool::Open),
    };
}

// Paths enter the script once, quoted, as assignments at the top, and later steps use the
// variables. DEST is assigned before the waitForParent text because that text builds NEW and OLD
// from it. A failed attach leaves with a plain `exit 1`, while failures from the search for the
// bundle onwards go through give_up, which detaches the image first.
QString imageInstallText(const ImageInstall &values, const Tools &tools)
{
    const QString hdiutil = shellQuote(tools.hdiutil);
    // The mount point is read from a here-document and not from a pipe, since a piped loop would
    // run in a subshell and lose MOUNT. A line holding "/dev/disk4s1", a tab, "Apple_HFS", a tab
    // and "/Volumes/Velmora" gives "/Volumes/Velmora", because everything up to the last tab is
    // cut. When several lines match, the last one wins. MOUNT starts out empty because `set -u`
    // would stop the script at an unset name.
    QString text = u"#!/bin/bash\n"
                   "# Velmora auto-update helper: runs after the parent application quits,\n"
                   "# mounts the downloaded image, replaces the installed bundle, ejects the\n"
                   "# image and relaunches.\n"
                   "set -u\n"
                   "\n"
                   "LOG="_s
        + shellQuote(values.logPath) + u"\nDMG="_s + shellQuote(values.imagePath) + u"\nDEST="_s
        + shellQuote(values.destination)
        + u"\n"
          "MOUNT=\"\"\n"
          "\n"
          "exec >>\"$LOG\" 2>&1\n"
          "echo \"[$(date)] Updater started, parent PID "_s
        + QString::number(values.parentPid) + u"\"\n\n"_s + waitForParent(values.parentPid)
        + u"detach_image() {\n"
          "    "_s
        + hdiutil
        + u" detach \"$MOUNT\" -force\n"
          "}\n"
          "give_up() {\n"
          "    detach_image\n"
          "    exit 1\n"
          "}\n"
          "\n"
          "OUT=$("_s
        + hdiutil
        + u" attach -nobrowse -noautoopen \"$DMG\" 2>&1)\n"
          "if [ $? -ne 0 ]; then\n"
          "    echo \"hdiutil attach failed:\"\n"
          "    printf '%s\\n' \"$OUT\"\n"
          "    exit 1\n"
          "fi\n"
          "printf '%s\\n' \"$OUT\"\n"
          "\n"
          "# The last line naming /Volumes/, its last tab-separated field, leading blanks dropped.\n"
          "TAB=$(printf '\\t')\n"
          "while IFS= read -r line; do\n"
          "    case \"$line\" in\n"
          "    */Volumes/*) MOUNT=\"${line##*\"$TAB\"}\" ;;\n"
          "    esac\n"
          "done <<EOF_HDIUTIL\n"
          "$OUT\n"
          "EOF_HDIUTIL\n"
          "MOUNT=\"${MOUNT#\"${MOUNT%%[![:blank:]]*}\"}\"\n"
          "if [ -z \"$MOUNT\" ] || [ ! -d \"$MOUNT\" ]; then\n"
          "    echo \"Couldn't find mount point in hdiutil output.\"\n"
          "    exit 1\n"
          "fi\n"
          "printf '%s\\n' \"Mounted at $MOUNT\"\n"
          "\n"
          "SRC=$(find \"$MOUNT\" -mindepth 1 -maxdepth 2 -type d -name '*.app' -print -quit 2>/dev/null)\n"
          "if [ -z \"$SRC\" ]; then\n"
          "    echo \"No .app found inside DMG.\"\n"
          "    give_up\n"
          "fi\n"
          "printf '%s\\n' \"Source app: $SRC\"\n"
          "\n"_s
        + replaceSteps(tools, values.checkCopy, u"\"ditto failed copying $SRC to $DEST.\""_s)
        + u"printf '%s\\n' \"Replaced $DEST\"\n"
          "\n"_s
        + stripQuarantine(tools)
        + u"printf '%s\\n' \"Quarantine attributes stripped from $DEST\"\n"
          "\n"
          "detach_image\n"_s;
    // Reached only after the bundle was replaced and the image detached, so a run that gave up
    // earlier leaves the image on disk.
    if (values.deleteImage)
        text += u"rm -f \"$DMG\"\n"_s;
    else
        text += u"echo \"Keeping user-supplied DMG\"\n"_s;
    text += u"\n"_s + shellQuote(tools.open)
        + u" \"$DEST\"\n"
          "echo \"[$(date)] Updater finished, relaunched\"\n"
          "exit 0\n"_s;
    return text;
}

// This script mounts nothing, so its give_up only exits. It still has to be defined ahead of the
// replaceSteps text, which calls it. The copy check is passed as true here and cannot be switched
// off through the values.
QString mountedInstallText(const MountedInstall &values, const Tools &tools)
{
    return u"#!/bin/bash\n"
           "set -u\n"
           "\n"
           "LOG="_s
        + shellQuote(values.logPath) + u"\nSRC="_s + shellQuote(values.source) + u"\nDEST="_s
        + shellQuote(values.destination)
        + u"\n"
          "\n"
          "exec >>\"$LOG\" 2>&1\n"
          "echo \"[$(date)] DMG-mount updater started, parent PID "_s
        + QString::number(values.parentPid) + u"\"\n\n"_s + waitForParent(values.parentPid)
        + u"give_up() {\n"
          "    exit 1\n"
          "}\n"
          "\n"
          "# A link is not taken: only a real bundle on the volume.\n"
          "if [ ! -d \"$SRC\" ] || [ -L \"$SRC\" ]; then\n"
          "    printf '%s\\n' \"source app missing at $SRC\"\n"
          "    exit 1\n"
          "fi\n"
          "\n"_s
        + replaceSteps(tools, true, u"\"ditto failed\""_s) + u"\n"_s + stripQuarantine(tools) + u"\n"_s
        + shellQuote(tools.open)
        + u" \"$DEST\"\n"
          "printf '%s\\n' \"[$(date)] relaunched $DEST\"\n"
          "exit 0\n"_s;
}

namespace
{

// Folder first, then file; the error of whichever step fails is passed on. The log path is not
// used for writing here and is only handed back beside the script's path.
Result<Written, FileError> writeScript(const QString &logPath, const QString &text)
{
    const QString folder = PlatformPaths::temporaryFolder();
    if (auto created = AtomicFile::createFolders(folder, 0700); !created)
        return Result<Written, FileError>::failure(created.error());
    const QString scriptPath = folder + u"/velmora-updater-"_s + newUuid() + u".sh"_s;
    AtomicFile::Options options;
    // Owner-only permissions, matching those requested for the folder.
    options.mode = 0700;
    if (auto written = AtomicFile::write(scriptPath, text.toUtf8(), options); !written)
        return Result<Written, FileError>::failure(written.error());
    return Written { scriptPath, logPath };
}

// Only picks a name. The log itself comes into being when the script redirects its output to it.
QString newLogPath()
{
    return u"/tmp/velmora-updater-"_s + newUuid() + u".log"_s;
}

} // namespace

Result<Written, FileError> writeUpdaterScript(
    const QString &imagePath, const QString &destination, bool downloaded, bool checkCopy)
{
    ImageInstall values;
    values.logPath = newLogPath();
    // The helper waits for this process, so the script has to be written by the application that
    // is about to quit.
    values.parentPid = QCoreApplication::applicationPid();
    values.imagePath = imagePath;
    values.destination = destination;
    values.deleteImage = downloaded;
    values.checkCopy = checkCopy;
    // The log path goes into the script text and into the result, and both must be the same for
    // the caller to find the log.
    return writeScript(values.logPath, imageInstallText(values, Tools::platform()));
}

// Takes no flags: there is no image file to delete, and the copy is always assessed.
Result<Written, FileError> writeMountUpdaterScript(const QString &source, const QString &destination)
{
    MountedInstall values;
    values.logPath = newLogPath();
    values.parentPid = QCoreApplication::applicationPid();
    values.source = source;
    values.destination = destination;
    return writeScript(values.logPath, mountedInstallText(values, Tools::platform()));
}

Result<void, QString> launchUpdaterHelper(const QString &scriptPath)
{
    // startDetached gives the child a session of its own, so it outlives this process and
    // its terminal; the environment is this process's.
    QProcess helper;
    helper.setProgram(PlatformTools::path(Tool::Bash));
    helper.setArguments({ scriptPath });
    // The script redirects its own output to the log near its start, so anything bash prints
    // before that line is dropped.
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Success means that bash was started, not that the update worked. What happens afterwards
    // shows up in the helper's log.
    if (!helper.startDetached())
        return Result<void, QString>::failure(helper.errorString());
    return {};
}

} // namespace UpdaterScripts
