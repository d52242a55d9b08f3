#pragma once

#include <QByteArray>
#include <QList>

// Splits a byte stream into lines at each line feed (0x0A) and nothing else: a carriage return
// stays in its line, and bytes after the last line feed wait for the next chunk. A final line
// that never gets its line feed is never returned.
class NDJSONLineBuffer
{
public:
    static constexpr char kNewline = '\n';

    // The lines the chunk completes, in order, each without its line feed (possibly empty).
    QList<QByteArray> append(const QByteArray &chunk);

    // The bytes still waiting for their line feed.
    const QByteArray &pending() const
    {
        return m_buffer;
    }

private:
    QByteArray m_buffer;
};
