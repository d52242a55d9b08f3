#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

// One privacy permission an application declares, found in its Info.plist usage descriptions
// or in the entitlements of its code signature. macOS may ask the user again for these after
// the bundle moves. Read from and written to JSON (app-move manifests keep a list of them).
struct TCCEntitlement {
    // Raw values infoPlistUsageDescription, codesignEntitlement and unknown. Only decoding
    // produces Unknown, for a source written by a newer version.
    enum class Source { InfoPlistUsageDescription, CodesignEntitlement, Unknown };

    QString key;
    QString displayName;
    Source source = Source::Unknown;

    static QString rawValue(Source source);
    // None for anything but the three raw values.
    static std::optional<Source> sourceFromRawValue(const QString &raw);

    // The usage-description keys present in <bundle>/Contents/Info.plist (any value, any
    // property-list format). Never fails: an unreadable or odd list gives none.
    static std::vector<TCCEntitlement> fromInfoPlist(const QString &bundlePath);
    // The signature's entitlements, as codesign prints them; a false Boolean does not count.
    // Blocks for up to kCodesignTimeoutSeconds (and the kill grace); never on the main thread.
    // Never fails: codesign that cannot start, runs too long, fails or prints nothing gives none.
    static std::vector<TCCEntitlement> fromCodesign(const QString &bundlePath);
    // Without repeats of one source and key, first occurrences in their order.
    static std::vector<TCCEntitlement> deduplicated(const std::vector<TCCEntitlement> &entitlements);

    static constexpr double kCodesignTimeoutSeconds = 5.0;
    static constexpr double kCodesignKillGraceSeconds = 0.1;

    friend bool operator==(const TCCEntitlement &, const TCCEntitlement &) = default;
};

size_t qHash(const TCCEntitlement &entitlement, size_t seed = 0) noexcept;

void to_json(nlohmann::json &json, const TCCEntitlement &entitlement);
// Throws nlohmann's errors for a missing key or a value that is not text.
void from_json(const nlohmann::json &json, TCCEntitlement &entitlement);

// The permissions of one bundle as the classifier reports them.
struct TCCEntitlementSummary {
    std::vector<TCCEntitlement> entitlements;

    // The display names without repeats, sorted, joined by ", "; empty for no entitlements.
    QString joinedDisplayNames() const;

    friend bool operator==(const TCCEntitlementSummary &, const TCCEntitlementSummary &) = default;
};
