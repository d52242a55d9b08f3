#include "Junk/JunkTTL.h"

#include <array>
#include <cmath>

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

struct Row {
    const char16_t *raw;
    double seconds;
    const char16_t *label;
    const char16_t *amount;
    JunkTTL::Group group;
};

using G = JunkTTL::Group;
constexpr std::array<Row, 23> kRows { {
    { u"m5", 300, u"5 min", u"5", G::Minutes },
    { u"m15", 900, u"15 min", u"15", G::Minutes },
    { u"m30", 1800, u"30 min", u"30", G::Minutes },
    { u"m45", 2700, u"45 min", u"45", G::Minutes },
    { u"h1", 3600, u"1 hour", u"1", G::Hours },
    { u"h2", 7200, u"2 hours", u"2", G::Hours },
    { u"h3", 10800, u"3 hours", u"3", G::Hours },
    { u"h6", 21600, u"6 hours", u"6", G::Hours },
    { u"h12", 43200, u"12 hours", u"12", G::Hours },
    { u"d1", 86400, u"1 day", u"1", G::Days },
    { u"d2", 172800, u"2 days", u"2", G::Days },
    { u"d3", 259200, u"3 days", u"3", G::Days },
    { u"d4", 345600, u"4 days", u"4", G::Days },
    { u"d5", 432000, u"5 days", u"5", G::Days },
    { u"d6", 518400, u"6 days", u"6", G::Days },
    { u"w1", 604800, u"1 week", u"1", G::Weeks },
    { u"w2", 1209600, u"2 weeks", u"2", G::Weeks },
    { u"w3", 1814400, u"3 weeks", u"3", G::Weeks },
    { u"w4", 2419200, u"4 weeks", u"4", G::Weeks },
    { u"mo1", 2592000, u"1 month", u"1", G::Months },
    { u"mo2", 5184000, u"2 months", u"2", G::Months },
    { u"mo3", 7776000, u"3 months", u"3", G::Months },
    { u"mo6", 15552000, u"6 months", u"6", G::Months },
} };

const Row &rowOf(JunkTTL ttl)
{
    return kRows[ttl.preset()];
}

} // namespace

const QList<JunkTTL> &JunkTTL::allCases()
{
    static const QList<JunkTTL> all = [] {
        QList<JunkTTL> list;
        for (std::size_t i = 0; i < kRows.size(); ++i)
            list.append(JunkTTL(Preset(i)));
        return list;
    }();
    return all;
}

std::optional<JunkTTL> JunkTTL::fromRawValue(const QString &raw)
{
    for (const JunkTTL ttl : allCases()) {
        if (raw == QStringView(rowOf(ttl).raw))
            return ttl;
    }
    return std::nullopt;
}

QList<JunkTTL> JunkTTL::cases(Group group)
{
    QList<JunkTTL> list;
    for (const JunkTTL ttl : allCases()) {
        if (ttl.group() == group)
            list.append(ttl);
    }
    return list;
}

JunkTTL JunkTTL::nearest(double seconds)
{
    JunkTTL best = m5;
    if (std::isnan(seconds))
        return best;
    for (const JunkTTL ttl : allCases()) {
        if (std::abs(ttl.seconds() - seconds) < std::abs(best.seconds() - seconds))
            best = ttl;
    }
    return best;
}

JunkTTL JunkTTL::defaultLifetime()
{
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(kDefaultKey));
    if (stored.typeId() == QMetaType::QString) {
        if (const std::optional<JunkTTL> ttl = fromRawValue(stored.toString()))
            return *ttl;
    }
    return d1;
}

QString JunkTTL::groupRawValue(Group group)
{
    switch (group) {
    case Group::Minutes:
        return u"Minutes"_s;
    case Group::Hours:
        return u"Hours"_s;
    case Group::Days:
        return u"Days"_s;
    case Group::Weeks:
        return u"Weeks"_s;
    case Group::Months:
        return u"Months"_s;
    }
    return {};
}

const QList<JunkTTL::Group> &JunkTTL::allGroups()
{
    static const QList<Group> groups { Group::Minutes, Group::Hours, Group::Days, Group::Weeks, Group::Months };
    return groups;
}

QString JunkTTL::rawValue() const
{
    return QString::fromUtf16(rowOf(*this).raw);
}

double JunkTTL::seconds() const
{
    return rowOf(*this).seconds;
}

QString JunkTTL::label() const
{
    return QString::fromUtf16(rowOf(*this).label);
}

QString JunkTTL::amountLabel() const
{
    return QString::fromUtf16(rowOf(*this).amount);
}

JunkTTL::Group JunkTTL::group() const
{
    return rowOf(*this).group;
}
