/*
 * Converts reclaim categories to their script names and back through one table, whose order must
 * match the enumeration.
 */
#include "Assistant/CareRecords.h"

#include <array>

using namespace Qt::StringLiterals;

namespace
{

constexpr std::array<const char16_t *, 3> kCategoryNames = { u"devcaches", u"syslog", u"trash" };

} // namespace

QString rawValue(ReclaimCategory category)
{
    // A value outside the table makes at() throw std::out_of_range.
    return QString::fromUtf16(kCategoryNames.at(static_cast<std::size_t>(category)));
}

std::optional<ReclaimCategory> reclaimCategoryFromRaw(const QString &raw)
{
    for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
        if (raw == QStringView(kCategoryNames.at(i)))
            return static_cast<ReclaimCategory>(i);
    }
    return std::nullopt;
}
