#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the build's velmora-tool, as a user would start it in the test's HOME: whether it
// ended within the time given (two minutes unless told), its exit code and both streams apart.
// One that has not ended by then is killed.
struct VelmoraToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline VelmoraToolRun runVelmoraTool(const QString &command, const QStringList &arguments, int waitMs = 120000)
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/bin/velmora-tool"),
        QStringList { command } + arguments);
    VelmoraToolRun run;
    run.finished = process.waitForFinished(waitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(-1);
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
