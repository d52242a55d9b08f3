/*
 * Turns an Availability Zone id into its region through a fixed table, and builds the S3 host name
 * and documentation address from text patterns.
 */
#include "Remotes/S3Checks.h"


#include "Foundation/ProductSettings.h"
#include "Remotes/AvailabilityZone.h"

using namespace Qt::StringLiterals;

namespace
{

struct ZonePrefix {
    const char16_t *prefix;
    const char16_t *region;
};

// Prefixes are lower case and compared whole, so "aps1" and "apse1" cannot be confused and the
// order of the rows does not matter.
constexpr ZonePrefix kZonePrefixes[] = {
    { u"use1", u"us-east-1" },
    { u"use2", u"us-east-2" },
    { u"usw1", u"us-west-1" },
    { u"usw2", u"us-west-2" },
    { u"cac1", u"ca-central-1" },
    { u"sae1", u"sa-east-1" },
    { u"euw1", u"eu-west-1" },
    { u"euw2", u"eu-west-2" },
    { u"euw3", u"eu-west-3" },
    { u"euc1", u"eu-central-1" },
    { u"euc2", u"eu-central-2" },
    { u"eun1", u"eu-north-1" },
    { u"eus1", u"eu-south-1" },
    { u"eus2", u"eu-south-2" },
    { u"aps1", u"ap-south-1" },
    { u"aps2", u"ap-south-2" },
    { u"apse1", u"ap-southeast-1" },
    { u"apse2", u"ap-southeast-2" },
    { u"apse3", u"ap-southeast-3" },
    { u"apse4", u"ap-southeast-4" },
    { u"apne1", u"ap-northeast-1" },
    { u"apne2", u"ap-northeast-2" },
    { u"apne3", u"ap-northeast-3" },
    { u"ape1", u"ap-east-1" },
    { u"afs1", u"af-south-1" },
    { u"mec1", u"me-central-1" },
    { u"mes1", u"me-south-1" },
    { u"ilc1", u"il-central-1" },
};

} // namespace

namespace S3Checks
{

std::optional<QString> canonicalRegion(const QString &availabilityZoneID)
{
    if (!looksLikeAvailabilityZoneID(availabilityZoneID))
        return std::nullopt;
    // The part before the first "-" selects the row: "use1-az4" gives "use1" and so us-east-1. A
    // well-formed id with a prefix not in the table ends in none.
    const QString prefix = availabilityZoneID.section(u'-', 0, 0).toLower();
    for (const ZonePrefix &zone : kZonePrefixes) {
        if (prefix == QStringView(zone.prefix))
            return QString::fromUtf16(zone.region);
    }
    return std::nullopt;
}

QString regionalHost(const QString &region)
{
    // A bare host without a scheme: eu-west-1 gives s3.eu-west-1.amazonaws.com.
    return u"s3.%1.amazonaws.com"_s.arg(region);
}

QString storageClassesAddress()
{
    // The path brings its own leading slash, so the configured address must end without one.
    return QString::fromUtf8(ProductSettings::kAwsDocsURL) + u"/AmazonS3/latest/userguide/storage-class-intro.html"_s;
}

} // namespace S3Checks
