#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include "Support/ScriptHarness.h"

// A tool stand-in that holds its calls from the Nth on until the test lets them go, so that
// a test can pull a drive or start a rival at one exact point of a run. Every call then
// runs the real tool. A held call gives up waiting after 30 s, so a failing test cannot hang.
class ScriptGate
{
public:
    ScriptGate(ScriptHarness &script, const QString &variable, const QString &realTool, int firstHeldCall = 1)
        : m_dir(script.home() + QStringLiteral("/gate-") + variable.toLower())
    {
        QDir().mkpath(m_dir);
        script.fakeTool(variable,
            QStringLiteral("gate='%1'\n"
                           ": >\"$gate/arrived.$$.$RANDOM\"\n"
                           "n=$(ls \"$gate\" | grep -c '^arrived\\.')\n"
                           "if [ \"$n\" -ge %2 ]; then\n"
                           "    : >\"$gate/held.$$.$RANDOM\"\n"
                           "    i=0\n"
                           "    while [ ! -e \"$gate/go\" ] && [ \"$i\" -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n"
                           "fi\n"
                           "exec %3 \"$@\"")
                .arg(m_dir)
                .arg(firstHeldCall)
                .arg(realTool));
    }

    // Whether `count` calls are being held within the time.
    bool waitHeld(int count = 1, int ms = 30000) const
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (QDir(m_dir).entryList({ QStringLiteral("held.*") }, QDir::Files).size() >= count)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    void release() const
    {
        QFile go(m_dir + QStringLiteral("/go"));
        go.open(QIODevice::WriteOnly);
    }

private:
    QString m_dir;
};
