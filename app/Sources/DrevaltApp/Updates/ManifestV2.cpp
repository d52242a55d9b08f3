#include "Updates/ManifestV2.h"

#include "Updates/JsonRecordReader.h"
#include "Updates/ManifestJson.h"

using namespace Qt::StringLiterals;

namespace
{

using Presence = JsonRecordReader::Presence;

// The four members are required, so false and 0 are fillers for a failed read and not default
// settings.
ManifestV2::TelemetryToggles decodeTelemetry(JsonRecordReader reader)
{
    ManifestV2::TelemetryToggles toggles;
    toggles.crash = reader.boolean("crash", Presence::Required).value_or(false);
    toggles.perf = reader.boolean("perf", Presence::Required).value_or(false);
    toggles.events = reader.boolean("events", Presence::Required).value_or(false);
    toggles.perfSampleMinutes = reader.integer("perf_sample_minutes", Presence::Required).value_or(0);
    return toggles;
}

ManifestV2::Behaviour decodeBehaviour(JsonRecordReader reader)
{
    ManifestV2::Behaviour behaviour;
    behaviour.autoCheckUpdates = reader.boolean("auto_check_updates", Presence::Required).value_or(false);
    behaviour.autoCheckUpdatesIntervalHours =
        reader.integer("auto_check_updates_interval_hours", Presence::Required).value_or(0);
    // On a null pointer the telemetry member keeps its defaults from the header, and the nested
    // reader is not built.
    if (const nlohmann::json *telemetry = reader.object("telemetry", Presence::Required))
        behaviour.telemetry = decodeTelemetry(reader.nested(*telemetry, reader.pathOf(u"telemetry"_s)));
    if (const nlohmann::json *flags = reader.object("feature_flags", Presence::Required)) {
        const QString flagsPath = reader.pathOf(u"feature_flags"_s);
        // Flag names are not known in advance, so the object is walked instead of being read by
        // name. The first value that is not a boolean ends the walk.
        for (const auto &[name, value] : flags->items()) {
            const QString flag = QString::fromStdString(name);
            const std::optional<bool> on = JsonRecordReader::booleanValue(value);
            if (!on) {
                // The flag's name is added to the path by hand: for a flag called beta the
                // reported path ends in ".beta".
                reader.fail(flagsPath + u'.' + flag, u"expected a boolean, found "_s + ManifestJson::typeName(value));
                break;
            }
            behaviour.featureFlags[flag] = *on;
        }
    }
    // Stays optional in the record, so a missing limit can be told from a limit of 0.
    behaviour.maxDevices = reader.integer("max_devices", Presence::Optional);
    return behaviour;
}

ManifestV2::Support decodeSupport(JsonRecordReader reader)
{
    ManifestV2::Support support;
    support.email = reader.text("email", Presence::Required).value_or(QString());
    support.docsURL = reader.url("docs_url", Presence::Optional);
    support.statusURL = reader.url("status_url", Presence::Optional);
    return support;
}

// A null `targets` gives nullopt, while an empty array skips the loop and gives an empty list.
// Callers depend on that difference, so the two must not be merged.
std::optional<QList<ManifestV2::DebugTargetEntry>> decodeDebugTargets(
    JsonRecordReader &reader, const nlohmann::json *targets)
{
    if (!targets)
        return std::nullopt;
    QList<ManifestV2::DebugTargetEntry> entries;
    const QString path = reader.pathOf(u"debug_targets"_s);
    // The failure test runs before each entry, so entries after a recorded fault are not read.
    for (std::size_t i = 0; i < targets->size() && !reader.failed(); ++i) {
        const nlohmann::json &element = (*targets)[i];
        // Positions count from zero: the third entry is reported as the array's path followed by
        // "[2]".
        const QString elementPath = path + u"[%1]"_s.arg(i);
        if (!element.is_object()) {
            reader.fail(elementPath, u"expected an object, found "_s + ManifestJson::typeName(element));
            break;
        }
        JsonRecordReader entryReader = reader.nested(element, elementPath);
        ManifestV2::DebugTargetEntry entry;
        entry.applicationID = entryReader.text("application_id", Presence::Required).value_or(QString());
        entry.pinCiphertext = entryReader.text("pin_ciphertext", Presence::Required).value_or(QString());
        entry.pinNonce = entryReader.text("pin_nonce", Presence::Required).value_or(QString());
        entries.append(entry);
    }
    return entries;
}

} // namespace

Result<ManifestV2, ManifestDecodeError> ManifestV2::decode(const QByteArray &body)
{
    using Failure = Result<ManifestV2, ManifestDecodeError>;
    const Result<ManifestJson::Parsed, QString> parsed = ManifestJson::parseObject(body);
    if (!parsed)
        return Failure::failure({ parsed.error() });
    // Declared before the reader that is built on it and read again after the last member, so it
    // has to outlive the reader.
    std::optional<QString> error;
    JsonRecordReader reader(parsed.value().value, QString(), error);
    ManifestV2 manifest;
    manifest.version = reader.text("version", Presence::Required).value_or(QString());
    manifest.build = reader.integer("build", Presence::Optional);
    manifest.releasedAt = reader.text("released_at", Presence::Optional);
    manifest.minSupportedAppVersion = reader.text("min_supported_app_version", Presence::Optional);
    manifest.deprecatedBelow = reader.text("deprecated_below", Presence::Optional);
    manifest.downloadURL = reader.url("download_url", Presence::Optional);
    manifest.releaseNotesURL = reader.url("release_notes_url", Presence::Optional);
    manifest.sha256 = reader.text("sha256", Presence::Optional);
    if (const nlohmann::json *behaviour = reader.object("behaviour", Presence::Required))
        manifest.behaviour = decodeBehaviour(reader.nested(*behaviour, u"behaviour"_s));
    if (const nlohmann::json *support = reader.object("support", Presence::Required))
        manifest.support = decodeSupport(reader.nested(*support, u"support"_s));
    manifest.debugTargets = decodeDebugTargets(reader, reader.array("debug_targets", Presence::Optional));
    manifest.issuedAt = reader.text("issued_at", Presence::Optional);
    manifest.expiresAt = reader.text("expires_at", Presence::Optional);
    manifest.signature = reader.text("signature", Presence::Optional);
    // This must stay behind the last read, since a fault in any member, even the signature,
    // rejects the body.
    if (error)
        return Failure::failure({ *error });
    return manifest;
}
