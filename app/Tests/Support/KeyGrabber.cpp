/*
 * Starts the grabber program, waits up to 20 seconds for its first line, and gives the key back by
 * killing it on destruction.
 */
#include "Support/KeyGrabber.h"

KeyGrabber::KeyGrabber(const QStringList &combination)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VELMORA_KEY_GRABBER_PROGRAM), combination);
    m_process.waitForReadyRead(20000);
    m_grabbed = m_process.readLine() == "grabbed\n";
}

KeyGrabber::~KeyGrabber()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool KeyGrabber::isGrabbed() const
{
    return m_grabbed;
}
