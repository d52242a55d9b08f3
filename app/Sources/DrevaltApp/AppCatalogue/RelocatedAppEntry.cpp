/*
 * Builds the registry's view of a moved application from its manifest, copying most fields and
 * filling in a missing completion time or tier.
 */
#include "AppCatalogue/RelocatedAppEntry.h"

#include <algorithm>

#include "AppCatalogue/AppMoveManifest.h"

RelocatedAppEntry RelocatedAppEntry::fromManifest(const AppMoveManifest &manifest)
{
    RelocatedAppEntry entry;
    entry.id = manifest.id;
    entry.bundleID = manifest.bundleID;
    entry.displayName = manifest.displayName;
    entry.originalPath = manifest.originalPath;
    entry.nvmePath = manifest.nvmePath;
    entry.sizeKB = manifest.srcSizeKB;
    entry.relocatedAt = manifest.completedAt.value_or(manifest.startedAt);
    entry.tier = manifest.tierAtMove.value_or(1);
    entry.updateFramework = manifest.updateFramework;
    // No list, or an empty one, leaves the flag false. A single entry without an action sets it,
    // however many others have one.
    if (manifest.externalModifications) {
        const auto &list = *manifest.externalModifications;
        entry.hasUnresolvedExternalModification = std::any_of(list.begin(), list.end(), [](const ExternalModification &m) {
            return !m.actionTaken.has_value();
        });
    }
    return entry;
}
