#pragma once

#include <optional>

#include <QString>

// Whether the whole text has the shape of an AWS Availability Zone id ("use1-az4", "apse4-az2b"),
// letter case ignored.
bool looksLikeAvailabilityZoneID(const QString &text);

// The AWS region that holds an Availability Zone identifier such as "use1-az4" (letter case
// ignored); none for a text of another shape or a zone prefix the table does not know.
std::optional<QString> canonicalRegion(const QString &availabilityZoneID);
