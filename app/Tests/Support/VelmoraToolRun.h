#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the build's velmora-tool, as a user would start it in the test's HOME: whether it
// ended within two minutes, its exit code and both streams apart.
struct VelmoraToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline VelmoraToolRun runVelmoraTool(const QString &command, const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/bin/velmora-tool"),
        QStringList { command } + arguments);
    VelmoraToolRun run;
    run.finished = process.waitForFinished(120000);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
