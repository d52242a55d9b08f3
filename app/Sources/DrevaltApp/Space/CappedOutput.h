#pragma once

#include <QString>
#include <QStringView>

// A console's text: appended chunks, cut from the front to the last `cap` user-perceived
// characters (grapheme clusters) after each append. Counting is incremental, so a long run
// of small chunks costs what its text costs, not the cap once per chunk.
class CappedOutput
{
public:
    static constexpr qsizetype kDefaultCap = 32000;

    explicit CappedOutput(qsizetype cap = kDefaultCap);

    void append(QStringView chunk);
    void clear();
    const QString &text() const
    {
        return m_text;
    }
    qsizetype characterCount() const
    {
        return m_clusters;
    }

private:
    void trimToCap();

    QString m_text;
    qsizetype m_clusters = 0;
    qsizetype m_cap;
};
