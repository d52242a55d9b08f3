#include "Inspector/NDJSONLineBuffer.h"

QList<QByteArray> NDJSONLineBuffer::append(const QByteArray &chunk)
{
    m_buffer.append(chunk);
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf(kNewline); end >= 0; end = m_buffer.indexOf(kNewline, start)) {
        lines.append(m_buffer.mid(start, end - start));
        start = end + 1;
    }
    // One removal per chunk, so a chunk of many lines costs one pass.
    m_buffer.remove(0, start);
    return lines;
}
