/*
 * Reduces the fetcher's three answers to one status, then gives that status its title and symbol
 * name. The fetcher overload only reads the answers and hands them to the boolean one, so the
 * precedence is decided in a single place.
 */
#include "Preferences/UpdateStatus.h"

#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace UpdateStatusRules
{

UpdateStatus of(bool updateRequired, bool updateAvailable, bool hasManifest)
{
    if (updateRequired)
        return UpdateStatus::BelowMinimum;
    if (updateAvailable)
        return UpdateStatus::UpdateAvailable;
    // Asked only after both flags: with updateRequired set and no manifest, the result is still
    // BelowMinimum.
    if (!hasManifest)
        return UpdateStatus::Unknown;
    return UpdateStatus::Current;
}

UpdateStatus of(const ManifestFetcherV2 &fetcher)
{
    return of(fetcher.updateRequired(), fetcher.updateAvailable(), fetcher.manifest().has_value());
}

QString title(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::BelowMinimum:
        return u"Your version is below the supported minimum"_s;
    case UpdateStatus::UpdateAvailable:
        return u"Update available"_s;
    case UpdateStatus::Unknown:
        return u"Update status unknown"_s;
    case UpdateStatus::Current:
        return u"You're on the latest version"_s;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about an unhandled enumerator.
    return {};
}

QString symbol(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::BelowMinimum:
        return u"exclamationmark.octagon.fill"_s;
    case UpdateStatus::UpdateAvailable:
        return u"arrow.down.circle.fill"_s;
    case UpdateStatus::Unknown:
        return u"questionmark.circle"_s;
    case UpdateStatus::Current:
        return u"checkmark.seal.fill"_s;
    }
    return {};
}

} // namespace UpdateStatusRules
