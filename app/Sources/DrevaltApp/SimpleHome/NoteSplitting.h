#pragma once

#include <QString>
#include <QStringList>

// How the care note is cut into the lines its view shows. Plain text in, plain text out.
namespace NoteSplitting
{

// The non-empty pieces between line breaks (LF, VT, FF, CR, NEL, LS, PS; CR LF counts once).
QStringList splitAtLineBreaks(const QString &text);
// Sentences: a ".", "!" or "?" ends one only before a space, a line feed or the end, and a
// "." before spaces and a lower-case word ends none (the abbreviation of "3 min. ago"); each
// trimmed of spaces, tabs and line breaks, empty ones dropped.
QStringList splitSentences(const QString &text);
// The note's lines when it has two or more, else its sentences.
QStringList splitNoteLines(const QString &text);

// Spaces and tabs off both ends.
QString trimHorizontal(const QString &text);

} // namespace NoteSplitting
