// Starts a program inside a test's network namespace, under the process's environment as set.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "TestNetwork.h"

inline void startInNamespace(QProcess &process, const ruzoda::p2p::test::NetNamespace &ns, const QStringList &argv)
{
    std::vector<std::string> inner;
    for (const QString &argument : argv)
        inner.push_back(argument.toStdString());
    const std::vector<std::string> command = ns.exec(inner);
    QStringList rest;
    for (size_t n = 1; n < command.size(); ++n)
        rest.append(QString::fromStdString(command[n]));
    process.start(QString::fromStdString(command[0]), rest);
    EXPECT_TRUE(process.waitForStarted());
}
