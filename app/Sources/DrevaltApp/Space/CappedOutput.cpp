#include "Space/CappedOutput.h"

#include <QTextBoundaryFinder>

namespace
{

// Units of text before a chunk that decide whether its first character joins the last one
// (combining marks, joiners, paired flags).
constexpr qsizetype kJoinContext = 32;

// The offset of the `count`-th cluster boundary after the start of `text` (a boundary
// itself); the text's size when it has fewer clusters.
qsizetype cappedOffsetAfterClusters(const QString &text, qsizetype count)
{
    // Boundaries near the end of a window can move once more text follows; look at a prefix
    // with room to spare and widen it until the answer lies well inside.
    for (qsizetype window = count + 64;; window *= 2) {
        const bool whole = window >= text.size();
        const QString part = whole ? text : text.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype seen = 0;
        qsizetype at = 0;
        while (seen < count) {
            at = finder.toNextBoundary();
            if (at < 0)
                return text.size();
            ++seen;
        }
        if (whole || at + kJoinContext < part.size())
            return at;
    }
}

// Plain ASCII without carriage returns: one character per unit, each a cluster of its own.
bool isPlainAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    return true;
}

} // namespace

CappedOutput::CappedOutput(qsizetype cap)
    : m_cap(cap)
{
}

void CappedOutput::clear()
{
    m_text.clear();
    m_clusters = 0;
}

void CappedOutput::append(QStringView chunk)
{
    if (chunk.isEmpty())
        return;
    // The common case, a log in plain ASCII, needs no boundary analysis: after an ASCII
    // character other than a carriage return, an ASCII character always starts a new cluster.
    if (isPlainAscii(chunk) && (m_text.isEmpty() || isPlainAscii(QStringView(m_text).right(1)))) {
        m_text += chunk;
        m_clusters += chunk.size();
        trimToCap();
        return;
    }
    const qsizetype context = std::min(m_text.size(), kJoinContext);
    const QString window = m_text.right(context) + chunk.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(context);
    // A chunk whose first character extends the last cluster adds no cluster for it.
    qsizetype added = (context > 0 && !finder.isAtBoundary()) ? -1 : 0;
    while (finder.toNextBoundary() > 0)
        ++added;
    m_text += chunk;
    m_clusters += std::max<qsizetype>(added, 0);
    trimToCap();
}

void CappedOutput::trimToCap()
{
    if (m_clusters <= m_cap)
        return;
    const qsizetype excess = m_clusters - m_cap;
    // A plain ASCII front (with the character after it) is cut by count.
    const bool plainFront = excess < m_text.size() && isPlainAscii(QStringView(m_text).left(excess + 1));
    m_text.remove(0, plainFront ? excess : cappedOffsetAfterClusters(m_text, excess));
    m_clusters = m_cap;
}
