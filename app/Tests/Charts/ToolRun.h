#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

// One run of a real program with variables laid over this test's environment: its exit status
// (-1 when it crashed or did not end within a minute) and both streams apart.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString &program, const QStringList &args, const QProcessEnvironment &extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A row of a table of runs: the arguments and what the program must answer.
struct RunCase {
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
};

// A snapper configuration that exists nowhere, standing for a system without snapper.
inline QString absentSnapperConfig()
{
    return QStringLiteral("velmora-absent-") + QUuid::createUuid().toString(QUuid::Id128);
}

inline void expectRun(const ToolRun &run, const RunCase &c)
{
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}
