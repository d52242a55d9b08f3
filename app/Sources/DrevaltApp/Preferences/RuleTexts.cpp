/*
 * Derives the Rules pane's badge tint, row title, size note and provider symbol from a rule or a
 * name. The functions are independent of each other and keep no state beyond constant tables,
 * where the first matching entry wins.
 */
#include "Preferences/RuleTexts.h"

#include <limits>

#include "CleanupRules/RuleRow.h"
#include "Foundation/BlankTrim.h"
#include "Platform/ByteCountFormatter.h"
#include "Preferences/PreferencesModel.h"

using namespace Qt::StringLiterals;

namespace RuleTexts
{

RuleTint ruleActionColor(const RuleRow &row)
{
    if (row.action == u"archive_old"_s || row.action == u"archive_big"_s)
        return RuleTint::Blue;
    if (row.action == u"delete_old"_s)
        return RuleTint::Red;
    if (row.action == u"app_cache_clean"_s)
        return RuleTint::Purple;
    return RuleTint::Secondary;
}

QString shortRulePath(const QString &path, const QString &home)
{
    if (!path.startsWith(home))
        return path;
    const QString rest = path.sliced(home.size());
    struct Shortening {
        QString prefix;
        QString replacement;
    };
    // With home "/h", "/h/Library/Caches/x" becomes "Caches/x" and "/h/Library/Application
    // Support/x" just "x". The prefixes end in a slash, so the folder itself does not match:
    // "/h/Library/Caches" becomes "Library/Caches".
    static const Shortening kShortenings[] = {
        { u"/Library/Application Support/"_s, QString() },
        { u"/Library/Developer/Xcode/"_s, u"Xcode/"_s },
        { u"/Library/Caches/"_s, u"Caches/"_s },
        { u"/Library/Logs/"_s, u"Logs/"_s },
    };
    for (const Shortening &s : kShortenings) {
        if (rest.startsWith(s.prefix))
            return s.replacement + rest.sliced(s.prefix.size());
    }
    return rest.startsWith(u'/') ? rest.sliced(1) : rest;
}

std::optional<QString> largeFileThresholdText(const RuleRow &row)
{
    if (row.action != u"archive_big"_s)
        return std::nullopt;
    const std::optional<qint64> megabytes = PreferencesModel::parseInteger(trimBlanksAndTabs(row.extras).toString());
    constexpr qint64 kBytesPerMegabyte = 1000000;
    // Dividing the limit keeps the multiplication below from overflowing: 9223372036854 is the
    // largest count accepted. An extras of 500 gives 500000000 bytes.
    if (!megabytes || *megabytes <= 0 || *megabytes > std::numeric_limits<qint64>::max() / kBytesPerMegabyte)
        return std::nullopt;
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.smallestUnit = ByteCountFormatter::Unit::MB;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return u"Only files larger than "_s + formatter.string(*megabytes * kBytesPerMegabyte);
}

QString cloudProviderSymbol(const QString &name)
{
    const QString lower = name.toLower();
    struct Match {
        QString needle;
        QString symbol;
    };
    // Order matters: "dropbox" also contains "box", so the shorter needle has to come after it.
    static const Match kMatches[] = {
        { u"icloud"_s, u"icloud"_s },
        { u"google"_s, u"g.circle"_s },
        { u"onedrive"_s, u"cloud"_s },
        { u"dropbox"_s, u"shippingbox"_s },
        { u"box"_s, u"tray"_s },
    };
    for (const Match &m : kMatches) {
        if (lower.contains(m.needle))
            return m.symbol;
    }
    return u"cloud"_s;
}

} // namespace RuleTexts
