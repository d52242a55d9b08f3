/*
 * Maps actions to keywords and back through one table indexed by the enum's value. Table and enum
 * must therefore keep the same order and length.
 */
#include "Assistant/SimpleActionID.h"

using namespace Qt::StringLiterals;

namespace
{

// BackUp has the value 3 and so reads entry 3, "backUp".
constexpr std::array<const char16_t *, 14> kKeywords = {
    u"freeUpSpace",
    u"reviewApps",
    u"manageDrive",
    u"backUp",
    u"reclaimSnapshots",
    u"optimizeCloud",
    u"browseTier",
    u"whatsUsingSpace",
    u"cloudTransfers",
    u"usageHistory",
    u"viewActivity",
    u"editRules",
    u"connectDevice",
    u"allGood",
};

} // namespace

const std::array<SimpleActionID, 14> &allSimpleActions()
{
    static const std::array<SimpleActionID, 14> all = [] {
        std::array<SimpleActionID, 14> cases {};
        // The cast needs enum values running from 0 without gaps.
        for (std::size_t i = 0; i < cases.size(); ++i)
            cases[i] = static_cast<SimpleActionID>(i);
        return cases;
    }();
    return all;
}

QString rawKeyword(SimpleActionID action)
{
    // at() throws for a value outside the enum.
    return QString::fromUtf16(kKeywords.at(static_cast<std::size_t>(action)));
}

std::optional<SimpleActionID> simpleActionFromKeyword(const QString &keyword)
{
    for (SimpleActionID action : allSimpleActions()) {
        if (keyword == QStringView(kKeywords.at(static_cast<std::size_t>(action))))
            return action;
    }
    return std::nullopt;
}
