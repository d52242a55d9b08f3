/*
 * Trims and checks text typed into account fields, with no state kept between calls. One trimming
 * loop serves both public trims and takes the character test as a parameter, so the two differ
 * only in whether line breaks count as blank. Splitting "user@host" uses the wider trim on the
 * whole text and the narrower one on each half.
 */
#include "Remotes/AccountFormRules.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

bool isFormSpace(QChar c)
{
    // A tab is a control character, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isFormWhiteSpace(QChar c)
{
    return isFormSpace(c) || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

template<typename Test>
QString trimmedWhere(const QString &text, Test test)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && test(text.at(start)))
        ++start;
    // Stopping at start makes an all-blank text come out empty.
    while (end > start && test(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace AccountFormRules
{

QString trimSpaces(const QString &text)
{
    return trimmedWhere(text, isFormSpace);
}

QString trimWhiteSpace(const QString &text)
{
    return trimmedWhere(text, isFormWhiteSpace);
}

bool isWholeNumber(const QString &text)
{
    qsizetype digits = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        digits = 1;
    // digits is the index of the first digit, so an empty text (0 of 0) and a lone "-" (1 of 1)
    // end here.
    if (digits == text.size())
        return false;
    for (qsizetype i = digits; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    bool fits = false;
    // toLongLong takes only the sign and ASCII digits checked above, and says when it overflows.
    (void)text.toLongLong(&fits, 10);
    return fits;
}

std::optional<std::pair<QString, QString>> userAtHostParts(const QString &text)
{
    const QString trimmed = trimWhiteSpace(text);
    if (trimmed.isEmpty() || !trimmed.contains(u'@'))
        return std::nullopt;
    const QStringList pieces = trimmed.split(u'@');
    // "a@b@c" gives three pieces and is refused, since either "@" could be the separator.
    if (pieces.size() != 2)
        return std::nullopt;
    const QString user = trimSpaces(pieces.at(0));
    const QString host = trimSpaces(pieces.at(1));
    if (user.isEmpty() || host.isEmpty())
        return std::nullopt;
    return std::pair { user, host };
}

} // namespace AccountFormRules
