#pragma once

#include <optional>

#include <QString>

// The checks of an S3 account's stored settings that catch the usual saving mistakes.
namespace S3Checks
{

// The AWS region holding an Availability Zone id such as use1-az4 (letter case aside); none
// for anything that is not such an id or whose prefix no region is known for.
std::optional<QString> canonicalRegion(const QString &availabilityZoneID);
// The host name of Amazon S3's regional endpoint for `region`.
QString regionalHost(const QString &region);
// The AWS page on S3 storage classes, on the documentation host the build names.
QString storageClassesAddress();

} // namespace S3Checks
