#include "Remotes/AvailabilityZone.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

bool looksLikeAvailabilityZoneID(const QString &text)
{
    // Anchored at both ends of the whole text ("$" would also take a trailing line feed).
    static const QRegularExpression kZone(QRegularExpression::anchoredPattern(u"[a-z][a-z0-9]+-az[0-9][a-z]?"_s),
        QRegularExpression::CaseInsensitiveOption);
    return kZone.match(text).hasMatch();
}

std::optional<QString> canonicalRegion(const QString &availabilityZoneID)
{
    static const QHash<QString, QString> kRegions {
        { u"use1"_s, u"us-east-1"_s },
        { u"use2"_s, u"us-east-2"_s },
        { u"usw1"_s, u"us-west-1"_s },
        { u"usw2"_s, u"us-west-2"_s },
        { u"cac1"_s, u"ca-central-1"_s },
        { u"sae1"_s, u"sa-east-1"_s },
        { u"euw1"_s, u"eu-west-1"_s },
        { u"euw2"_s, u"eu-west-2"_s },
        { u"euw3"_s, u"eu-west-3"_s },
        { u"euc1"_s, u"eu-central-1"_s },
        { u"euc2"_s, u"eu-central-2"_s },
        { u"eun1"_s, u"eu-north-1"_s },
        { u"eus1"_s, u"eu-south-1"_s },
        { u"eus2"_s, u"eu-south-2"_s },
        { u"aps1"_s, u"ap-south-1"_s },
        { u"aps2"_s, u"ap-south-2"_s },
        { u"apse1"_s, u"ap-southeast-1"_s },
        { u"apse2"_s, u"ap-southeast-2"_s },
        { u"apse3"_s, u"ap-southeast-3"_s },
        { u"apse4"_s, u"ap-southeast-4"_s },
        { u"apne1"_s, u"ap-northeast-1"_s },
        { u"apne2"_s, u"ap-northeast-2"_s },
        { u"apne3"_s, u"ap-northeast-3"_s },
        { u"ape1"_s, u"ap-east-1"_s },
        { u"afs1"_s, u"af-south-1"_s },
        { u"mec1"_s, u"me-central-1"_s },
        { u"mes1"_s, u"me-south-1"_s },
        { u"ilc1"_s, u"il-central-1"_s },
    };
    if (!looksLikeAvailabilityZoneID(availabilityZoneID))
        return std::nullopt;
    const QString prefix = availabilityZoneID.left(availabilityZoneID.indexOf(u'-')).toLower();
    const auto found = kRegions.constFind(prefix);
    if (found == kRegions.cend())
        return std::nullopt;
    return *found;
}
