/*
 * Prints new move-log lines by remembering the id of the last one printed, and processes events
 * until the rsync probe reports back.
 */
#include "MoverLogPrinter.h"

#include <cstdio>

#include <QCoreApplication>

#include "Foundation/RsyncSupport.h"
#include "Relocation/MoverLog.h"
#include "ToolCommand.h"

MoverLogPrinter::MoverLogPrinter()
{
    QObject::connect(&MoverLog::shared(), &MoverLog::linesChanged, &MoverLog::shared(), [this] { flush(); });
}

void MoverLogPrinter::flush()
{
    const auto &lines = MoverLog::shared().lines();
    std::size_t start = 0;
    if (m_last) {
        // With five lines and the last printed one at index 2, start becomes 3. If that line is no
        // longer in the log, start stays 0 and the whole log is printed.
        for (std::size_t i = lines.size(); i > 0; --i) {
            if (lines[i - 1].id == *m_last) {
                start = i;
                break;
            }
        }
    }
    for (std::size_t i = start; i < lines.size(); ++i)
        printOut(MoverLog::formatLine(lines[i]).toUtf8() + '\n');
    if (!lines.empty())
        m_last = lines.back().id;
    std::fflush(stdout);
}

void awaitRsyncProbe()
{
    bool done = false;
    RsyncSupport::refresh([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
