/*
 * Finds a document's version by scanning its opening lines for a prefix and returning the trimmed
 * rest of the first match.
 */
#include "Setup/LegalDocumentVersion.h"

#include <QList>

#include "Foundation/BlankTrim.h"
#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kLinesLookedAt = 20;
constexpr QLatin1StringView kPrefix = "version:"_L1;

} // namespace

std::optional<QString> parseLegalDocumentVersion(const QByteArray &bytes)
{
    const std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text)
        return std::nullopt;
    int seen = 0;
    // Only zero-length lines are skipped; one holding just blanks still uses up one of the 20.
    for (QStringView line : QStringView(*text).split(u'\n', Qt::SkipEmptyParts)) {
        if (seen++ == kLinesLookedAt)
            break;
        const QStringView trimmed = trimBlanksAndTabs(line);
        // "  Version: 1.2.0 " gives "1.2.0". A bare "version:" gives an empty string, not nothing,
        // so the caller's fallback version isn't used.
        if (trimmed.size() >= kPrefix.size()
            && trimmed.first(kPrefix.size()).compare(kPrefix, Qt::CaseInsensitive) == 0)
            return trimBlanksAndTabs(trimmed.sliced(kPrefix.size())).toString();
    }
    return std::nullopt;
}
