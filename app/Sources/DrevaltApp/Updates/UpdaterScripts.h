#pragma once

#include <QString>

#include "Platform/AtomicFile.h"
#include "Platform/Result.h"

// The bash helpers that replace the application's bundle after it has quit. The
// application never replaces its own bundle while it runs: it writes one of these
// for one installation, starts it detached and quits; the helper waits for the
// process to end, puts the new bundle in place and opens it again.
//
// The new bundle is copied beside the installed one (<DEST>.new), checked there and
// swapped in by rename through <DEST>.old, so a failure at any step leaves the
// installed bundle where it was.
namespace UpdaterScripts
{

// The system tools a helper runs, by absolute path.
struct Tools {
    QString hdiutil;
    QString ditto;
    QString spctl;
    QString xattr;
    QString open;

    // From PlatformTools.
    static Tools platform();
};

// The values of one installation from a disk image.
struct ImageInstall {
    QString logPath;
    qint64 parentPid = 0;
    QString imagePath;
    QString destination;
    // The application downloaded the image itself: delete it afterwards.
    bool deleteImage = false;
    // Assess the copy before it replaces the installed bundle. Only a downloaded image whose
    // digest matched the signed manifest, on a self-declared ad-hoc build, goes without.
    bool checkCopy = true;
};

// The values of one installation from an application on a mounted image.
struct MountedInstall {
    QString logPath;
    qint64 parentPid = 0;
    QString source;
    QString destination;
};

// The script texts; every path is one literal shell word.
QString imageInstallText(const ImageInstall &values, const Tools &tools);
QString mountedInstallText(const MountedInstall &values, const Tools &tools);

// A written helper: the script, and the log it will append to.
struct Written {
    QString scriptPath;
    QString logPath;
};

// Writes the helper for this process into the temporary folder (created 0700 when
// missing): the script 0700, atomically; the log path in /tmp. Fails when the folder or
// the file cannot be written.
Result<Written, FileError> writeUpdaterScript(const QString &imagePath, const QString &destination, bool downloaded,
    bool checkCopy);
Result<Written, FileError> writeMountUpdaterScript(const QString &source, const QString &destination);

// Starts bash with the script as its only argument, detached in a session of its own,
// with a copy of this process's environment and the null device for its standard
// input, output and error. Returns once it has started; the error's text otherwise.
Result<void, QString> launchUpdaterHelper(const QString &scriptPath);

} // namespace UpdaterScripts
