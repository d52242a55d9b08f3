/*
 * Reads the drive report from JSON, writes it back as JSON and words the status line. decode()
 * parses the text and then reads each key through one JsonRecordReader; failures gather in the
 * reader, and a single check at the end decides between a whole record and none. encode() writes
 * the same key names, so a key renamed in one must be renamed in the other. summary() works from
 * the record's fields alone.
 */
#include "Drives/NVMeInfo.h"

#include <nlohmann/json.hpp>

#include "Foundation/PerMacFolder.h"
#include "Updates/JsonRecordReader.h"

using namespace Qt::StringLiterals;
using Presence = JsonRecordReader::Presence;

std::optional<NVMeInfo> NVMeInfo::decode(const QString &output)
{
    const QByteArray bytes = output.toUtf8();
    // The last argument turns exceptions off: broken text comes back as a discarded value, which
    // the next check turns into no record.
    const nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(value, QString(), error);
    NVMeInfo info;
    // A key that cannot be read leaves its slot at the default; that default never gets out,
    // because reader.failed() drops the whole record below.
    const auto text = [&](const char *key, QString &slot) {
        if (std::optional<QString> found = reader.text(key, Presence::Required))
            slot = *found;
    };
    const auto flag = [&](const char *key, bool &slot) {
        if (std::optional<bool> found = reader.boolean(key, Presence::Required))
            slot = *found;
    };
    text("mount_path", info.mount_path);
    flag("mounted", info.mounted);
    flag("marker_ok", info.marker_ok);
    text("filesystem", info.filesystem);
    text("volume_uuid", info.volume_uuid);
    text("device", info.device);
    // Assigned as they come, without value_or: an absent size stays absent instead of turning into
    // 0, which would read as a full drive.
    info.free_gb = reader.integer("free_gb", Presence::Optional);
    info.total_gb = reader.integer("total_gb", Presence::Optional);
    info.free_bytes = reader.integer("free_bytes", Presence::Optional);
    info.total_bytes = reader.integer("total_bytes", Presence::Optional);
    text("marker_initialized", info.marker_initialized);
    text("marker_host", info.marker_host);
    flag("fstab_pin", info.fstab_pin);
    info.internal_free_gb = reader.integer("internal_free_gb", Presence::Required).value_or(0);
    info.internal_total_gb = reader.integer("internal_total_gb", Presence::Required).value_or(0);
    if (reader.failed())
        return std::nullopt;
    return info;
}

QByteArray NVMeInfo::encode() const
{
    nlohmann::ordered_json object;
    object["mount_path"] = mount_path.toStdString();
    object["mounted"] = mounted;
    object["marker_ok"] = marker_ok;
    object["filesystem"] = filesystem.toStdString();
    object["volume_uuid"] = volume_uuid.toStdString();
    object["device"] = device.toStdString();
    if (free_gb)
        object["free_gb"] = *free_gb;
    if (total_gb)
        object["total_gb"] = *total_gb;
    if (free_bytes)
        object["free_bytes"] = *free_bytes;
    if (total_bytes)
        object["total_bytes"] = *total_bytes;
    object["marker_initialized"] = marker_initialized.toStdString();
    object["marker_host"] = marker_host.toStdString();
    object["fstab_pin"] = fstab_pin;
    object["internal_free_gb"] = internal_free_gb;
    object["internal_total_gb"] = internal_total_gb;
    // An indent of -1 gives one compact line, and the replace handler puts a substitute character
    // for invalid UTF-8 where the default would throw.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString NVMeInfo::summary() const
{
    // Tested first, so an unmounted drive gets the plug-in hint even when marker_ok is set.
    if (!mounted)
        return u"Plug in the drive or click Remount in the menu bar app"_s;
    // Only a UUID that was read can be said to match.
    if (marker_ok && volume_uuid.isEmpty())
        return u"Marker file present at "_s + perMacFolder(mount_path)
            + u"/.tandrel-managed; the volume UUID could not be read"_s;
    if (marker_ok)
        return u"UUID matches; marker file present at "_s + perMacFolder(mount_path) + u"/.tandrel-managed"_s;
    // Reached only for a mounted drive whose marker_ok is false; the mount path is shown as it was
    // read.
    return u"Disk at "_s + mount_path + u" is not the prepped NVMe"_s;
}
