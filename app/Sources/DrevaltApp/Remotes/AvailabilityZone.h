#pragma once

#include <QString>

// Whether the whole text has the shape of an AWS Availability Zone id ("use1-az4", "apse4-az2b"),
// letter case ignored.
bool looksLikeAvailabilityZoneID(const QString &text);
