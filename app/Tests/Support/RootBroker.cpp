/*
 * Passes command lines between two processes through files in a shared folder. The script from
 * pkexec() drops a request and polls for its result, while a background thread scans the folder,
 * runs each line and writes the output and then the exit code. The thread lives from construction
 * to destruction, and the mutex guards the list of lines it shares with callers.
 */
#include "Support/RootBroker.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>

#include "Foundation/ShellQuote.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

// The thread starts in the initializer list and uses the other members at once, so m_thread must
// stay declared last.
RootBroker::RootBroker(const QString &folder)
    : m_folder(folder)
    , m_thread([this] { serve(); })
{
}

RootBroker::~RootBroker()
{
    // The flag is read only between scans, so the join waits for requests already listed to be
    // run.
    m_stop = true;
    m_thread.join();
}

QStringList RootBroker::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QByteArray RootBroker::pkexec(const QString &folder)
{
    // "$3" is the line, after /bin/sh and -c. It is written under a .tmp name and renamed, so the
    // broker cannot read half a request; the shell's process id keeps concurrent requests apart.
    return QStringLiteral("#!/bin/sh\nd=%1\nn=$$\nprintf '%s' \"$3\" > \"$d/req.$n.tmp\" && mv \"$d/req.$n.tmp\" "
                          "\"$d/req.$n\"\nwhile [ ! -e \"$d/done.$n\" ]; do sleep 0.02; done\ncat \"$d/out.$n\"\n"
                          "exit \"$(cat \"$d/done.$n\")\"\n")
        .arg(shellQuote(folder))
        .toUtf8();
}

void RootBroker::serve()
{
    while (!m_stop) {
        const QStringList requests = QDir(m_folder).entryList({ u"req.*"_s }, QDir::Files);
        for (const QString &request : requests) {
            if (request.endsWith(u".tmp"_s))
                continue;
            const QString n = request.mid(4);
            QFile file(m_folder + u'/' + request);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString line = QString::fromUtf8(file.readAll());
            file.close();
            // Removed before the line runs, so the next scan does not run it again.
            QFile::remove(file.fileName());
            {
                std::lock_guard lock(m_mutex);
                m_lines << line;
            }
            const QString out = m_folder + u"/out."_s + n;
            // The line is quoted as one argument to an inner shell, so the redirection covers the
            // output of all its commands, not just the last.
            const int status = std::system(
                (u"/bin/sh -c "_s + shellQuote(line) + u" > "_s + shellQuote(out) + u" 2>&1"_s).toUtf8().constData());
            ::chmod(QFile::encodeName(out).constData(), 0644);
            // Written last, because the waiting script reads the output as soon as this file
            // exists.
            TreeFiles::writeFile(m_folder + u"/done."_s + n, QByteArray::number(WEXITSTATUS(status)), 0644);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
