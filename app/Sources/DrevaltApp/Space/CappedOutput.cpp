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
    if (m_clusters <= m_cap)
        return;
    const qsizetype excess = m_clusters - m_cap;
    m_text.remove(0, cappedOffsetAfterClusters(m_text, excess));
    m_clusters = m_cap;
}
