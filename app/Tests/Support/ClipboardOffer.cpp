/*
 * Runs the helper program as a child process and treats its "offering" line as the sign that it
 * holds the clipboard. The constructor blocks until that line, the child's exit or 20 seconds; the
 * destructor ends the child, frozen or not.
 */
#include "Support/ClipboardOffer.h"

#include <signal.h>

#include <QTest>

#include "Support/HomeProcesses.h"

ClipboardOffer::ClipboardOffer(const QStringList &parts)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VELMORA_CLIPBOARD_OFFER_PROGRAM), parts);
    QByteArray said;
    m_offering = QTest::qWaitFor(
                     [&] {
                         // Output may come in pieces, so it is gathered before the search.
                         said += m_process.readAllStandardOutput();
                         return said.contains("offering\n") || m_process.state() == QProcess::NotRunning;
                     },
                     20000)
        && said.contains("offering\n");
}

ClipboardOffer::~ClipboardOffer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    HomeProcesses::signalChild(m_process, SIGCONT);
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool ClipboardOffer::isOffering() const
{
    return m_offering;
}

void ClipboardOffer::freeze()
{
    HomeProcesses::signalChild(m_process, SIGSTOP);
}
