/*
 * Measures and cuts text by grapheme cluster, walking Qt's boundary finder forward for the length
 * and the prefix and backward for the tail.
 */
#include "Foundation/UserPerceivedLength.h"

#include <QTextBoundaryFinder>

qsizetype userPerceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and answers -1 past the last boundary, so empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString lastUserPerceived(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // Code units bound the clusters from above: a short text is whole without a walk.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype taken = 0;
    qsizetype start = text.size();
    while (taken < count) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
        // The start of the text is reached, so all of it is returned.
        if (previous == 0)
            break;
        ++taken;
    }
    return text.mid(start);
}

QString userPerceivedPrefix(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // A count of zero or less never enters the loop and gives an empty string.
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}
