#pragma once

#include <QString>

class ManifestFetcherV2;

// The status row of the updates pane: the first rule that holds wins, in the order of the
// enumeration.
enum class UpdateStatus {
    BelowMinimum, // the running build is below the supported minimum
    UpdateAvailable,
    Unknown, // no manifest was ever accepted
    Current,
};

namespace UpdateStatusRules
{

UpdateStatus of(bool updateRequired, bool updateAvailable, bool hasManifest);
UpdateStatus of(const ManifestFetcherV2 &fetcher);
QString title(UpdateStatus status);
QString symbol(UpdateStatus status);

} // namespace UpdateStatusRules
