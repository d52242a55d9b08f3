/*
 * Narrows a view from both ends without copying, so the result is valid only while the caller's
 * text lives.
 */
#include "Foundation/BlankTrim.h"

namespace
{

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QStringView trimBlanksAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrTab(text[start]))
        ++start;
    while (end > start && isBlankOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}
