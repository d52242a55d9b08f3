#include "SimpleHome/NoteSplitting.h"

namespace NoteSplitting
{

namespace
{

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

void appendTrimmed(QStringList &into, const QString &piece)
{
    const QString trimmed = trimHorizontal(piece);
    if (!trimmed.isEmpty())
        into << trimmed;
}

// A sentence also sheds the line breaks around it: the break that ended the one before is
// no part of the next, and a sentence of breaks alone is empty.
void appendSentence(QStringList &into, const QString &piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && (isHorizontalSpace(piece[begin]) || isLineBreak(piece[begin])))
        ++begin;
    while (end > begin && (isHorizontalSpace(piece[end - 1]) || isLineBreak(piece[end - 1])))
        --end;
    if (end > begin)
        into << piece.mid(begin, end - begin);
}

// Spaces, then a word in lower case: what follows the stop of an abbreviation ("3 min. ago"),
// never the start of a new sentence.
bool followedByLowerCaseWord(const QString &text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i > from && i < text.size() && text[i].isLower();
}

} // namespace

QString trimHorizontal(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QStringList splitAtLineBreaks(const QString &text)
{
    QStringList pieces;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isLineBreak(c)) {
            current += c;
            continue;
        }
        // A CR LF pair is one break.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (!current.isEmpty())
            pieces << current;
        current.clear();
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

QStringList splitSentences(const QString &text)
{
    QStringList sentences;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        current += c;
        if (c != u'.' && c != u'!' && c != u'?')
            continue;
        const bool atEnd = i + 1 == text.size();
        if (!atEnd && c == u'.' && followedByLowerCaseWord(text, i + 1))
            continue;
        if (atEnd || text[i + 1] == u' ' || text[i + 1] == u'\n') {
            appendSentence(sentences, current);
            current.clear();
        }
    }
    appendSentence(sentences, current);
    return sentences;
}

QStringList splitNoteLines(const QString &text)
{
    QStringList lines;
    for (const QString &piece : splitAtLineBreaks(text))
        appendTrimmed(lines, piece);
    if (lines.size() < 2)
        return splitSentences(text);
    return lines;
}

} // namespace NoteSplitting
