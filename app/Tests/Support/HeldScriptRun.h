#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

// A stand-in ~/.velmora/velmora.sh for tests that need a free-space run or a cloud
// optimisation in progress: it prints "held", then holds until release(), then exits with
// `status`. The runners run it as they run the service's script.
class HeldScriptRun
{
public:
    explicit HeldScriptRun(const QString &home, int status = 0)
        : m_fifo(home + QStringLiteral("/.velmora/held-run"))
    {
        QDir().mkpath(home + QStringLiteral("/.velmora"));
        ::mkfifo(QFile::encodeName(m_fifo).constData(), 0600);
        QFile script(home + QStringLiteral("/.velmora/velmora.sh"));
        if (script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            script.write(QStringLiteral("#!/bin/bash\necho held\nread -r _ < '%1'\nexit %2\n").arg(m_fifo).arg(status).toUtf8());
    }
    HeldScriptRun(const HeldScriptRun &) = delete;
    HeldScriptRun &operator=(const HeldScriptRun &) = delete;

    // Lets the waiting script end; false when none was waiting within `timeoutMs`.
    bool release(int timeoutMs = 30000) const
    {
        int fd = -1;
        // Opening without a reader fails at once rather than blocking: wait for the script's read.
        const bool opened = QTest::qWaitFor([&] {
            fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        }, timeoutMs);
        if (!opened)
            return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return written;
    }

private:
    QString m_fifo;
};
