#pragma once

#include <QString>

// `text` with an invisible break opportunity (U+200B) inside every run of more than `run`
// characters without a blank, so that a word-wrapped label wraps a long unbroken name, path
// or identifier instead of cutting it off at its edge.
inline QString breakableText(const QString &text, int run = 24)
{
    QString out;
    out.reserve(text.size() + text.size() / run);
    int sinceBreak = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            sinceBreak = 0;
        } else if (++sinceBreak > run) {
            out += QChar(0x200B);
            sinceBreak = 1;
        }
        out += c;
    }
    return out;
}
