#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A command as typed in the user's terminal: this process's environment, output and errors
// together, a minute at most.
struct TypedCommand {
    int status = -1;
    QString output;

    static TypedCommand run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return { process.exitCode(), QString::fromUtf8(process.readAll()) };
    }
};
