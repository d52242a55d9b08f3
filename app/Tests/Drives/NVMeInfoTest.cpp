// The nvme-info record: what the strict reader takes and refuses, the encoding back and the
// status line under the card.
#include "Drives/NVMeInfo.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// The record as the script prints it, pretty and with its line break.
const QString kFull = uR"({
  "mount_path": "/mnt/My Drive",
  "mounted": true,
  "marker_ok": true,
  "filesystem": "ext4",
  "volume_uuid": "0A1B-2C3D",
  "device": "loop7",
  "free_gb": 500,
  "total_gb": 1000,
  "marker_initialized": "2026-01-02T03:04:05Z",
  "marker_host": "Lab",
  "fstab_pin": false,
  "internal_free_gb": 40,
  "internal_total_gb": 250
}
)"_s;

// The decoded twin of kFull: a value changed in one must be changed in the other. The fstab pin is
// not set because its default already equals the false in the text.
NVMeInfo fullRecord()
{
    NVMeInfo info;
    info.mount_path = u"/mnt/My Drive"_s;
    info.mounted = true;
    info.marker_ok = true;
    info.filesystem = u"ext4"_s;
    info.volume_uuid = u"0A1B-2C3D"_s;
    info.device = u"loop7"_s;
    info.free_gb = 500;
    info.total_gb = 1000;
    info.marker_initialized = u"2026-01-02T03:04:05Z"_s;
    info.marker_host = u"Lab"_s;
    info.internal_free_gb = 40;
    info.internal_total_gb = 250;
    return info;
}

// kFull with one member's value replaced (`value` empty: the member left out).
QString with(const QString &key, const QString &value)
{
    // Works on lines, so it depends on kFull having one member per line, indented by two blanks.
    // `value` is pasted in as raw JSON: a string has to bring its own quotes, and null or 40.5
    // goes in bare. A key that is not found leaves the text unchanged.
    QStringList lines = kFull.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(u"  \""_s + key + u"\":"_s))
            continue;
        // Only the last member has no comma after it; in kFull that is internal_total_gb.
        const bool last = !lines[i].endsWith(u',');
        // When the last member goes, the line before it must lose its comma. Otherwise the text
        // would be broken JSON and would fail for that reason, not for the missing key.
        if (value.isEmpty()) {
            lines.removeAt(i);
            if (last)
                lines[i - 1].chop(1);
        } else {
            lines[i] = u"  \""_s + key + u"\": "_s + value + (last ? QString() : u","_s);
        }
        // The opening quote is part of the match, so "free_gb" never hits "internal_free_gb", and
        // the first hit is the only one.
        break;
    }
    return lines.join(u'\n');
}

// The two drive sizes are the only members that may be null or absent, and both come out as an
// unset value. Unknown keys are skipped, even with nested content.
TEST(NVMeInfoTest, DecodesTheScriptsRecordAndTakesNullOrMissingDriveSizes)
{
    NVMeInfo noSizes = fullRecord();
    noSizes.free_gb.reset();
    noSizes.total_gb.reset();
    NVMeInfo noFree = fullRecord();
    noFree.free_gb.reset();
    // The unknown key is slipped in right after the opening brace, which is why the text is cut at
    // its first character.
    const struct {
        const char *name;
        QString output;
        NVMeInfo expected;
    } cases[] = {
        { "as printed", kFull, fullRecord() },
        { "compact, no line break", QString::fromUtf8(fullRecord().encode()), fullRecord() },
        { "sizes null",
            with(u"free_gb"_s, u"null"_s).replace(u"\"total_gb\": 1000"_s, u"\"total_gb\": null"_s),
            noSizes },
        { "free size missing", with(u"free_gb"_s, {}), noFree },
        { "unknown key", kFull.left(1) + u"\"extra\": [1, {\"a\": 2}], "_s + kFull.mid(1), fullRecord() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NVMeInfo> info = NVMeInfo::decode(c.output);
        ASSERT_TRUE(info.has_value()) << c.output.toStdString();
        EXPECT_EQ(*info, c.expected);
    }
}

// Each case spoils one thing in a text that is otherwise accepted, so a pass points to a single
// rule of the reader.
TEST(NVMeInfoTest, AnythingButExactlyOneWellTypedObjectFails)
{
    // Integers are judged as written: 250.0 is refused although its value is whole.
    // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit number can hold.
    // Null is refused for a text member, unlike for the drive sizes.
    const struct {
        const char *name;
        QString output;
    } cases[] = {
        { "empty", QString() },
        { "warning line before the object", u"[2026-01-02 03:04:05] WARN: drive slow\n"_s + kFull },
        { "text after the object", kFull + u"done\n"_s },
        { "two objects", kFull + kFull },
        { "an array of the object", u"["_s + kFull + u"]"_s },
        { "fraction in internal_free_gb", with(u"internal_free_gb"_s, u"40.5"_s) },
        { "whole number written as a fraction", with(u"internal_total_gb"_s, u"250.0"_s) },
        { "fraction in free_gb", with(u"free_gb"_s, u"1.25"_s) },
        { "integer as a string", with(u"total_gb"_s, u"\"1000\""_s) },
        { "boolean as a string", with(u"mounted"_s, u"\"true\""_s) },
        { "boolean as a number", with(u"fstab_pin"_s, u"0"_s) },
        { "text as null", with(u"device"_s, u"null"_s) },
        { "required key missing", with(u"marker_host"_s, {}) },
        { "internal size missing", with(u"internal_free_gb"_s, {}) },
        { "integer beyond 64 bits", with(u"internal_total_gb"_s, u"18446744073709551616"_s) },
        { "not JSON", u"mounted=true\n"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal gives no record at all, never one that is partly filled.
        EXPECT_FALSE(NVMeInfo::decode(c.output).has_value()) << c.output.toStdString();
    }
}

TEST(NVMeInfoTest, EncodesTheThirteenKeysAndLeavesAbsentSizesOut)
{
    NVMeInfo info = fullRecord();
    // Compared as bytes, so the order of the keys and the lack of blanks are fixed too, not just
    // the values.
    EXPECT_EQ(info.encode(),
        R"({"mount_path":"/mnt/My Drive","mounted":true,"marker_ok":true,"filesystem":"ext4","volume_uuid":"0A1B-2C3D",)"
        R"("device":"loop7","free_gb":500,"total_gb":1000,"marker_initialized":"2026-01-02T03:04:05Z","marker_host":"Lab",)"
        R"("fstab_pin":false,"internal_free_gb":40,"internal_total_gb":250})");
    info.free_gb.reset();
    info.total_gb.reset();
    const QByteArray bare = info.encode();
    // The opening quote belongs to the search: without it, free_gb would also be found inside
    // internal_free_gb, which must stay.
    EXPECT_FALSE(bare.contains("\"free_gb\"") || bare.contains("\"total_gb\"")) << bare.toStdString();
    EXPECT_TRUE(bare.contains("\"internal_free_gb\":40"));
    // The shortened text has to be readable again, and the sizes left out must come back unset and
    // not as 0.
    EXPECT_EQ(NVMeInfo::decode(QString::fromUtf8(bare)), info);
}

// The summary is chosen in the order mount, marker, volume UUID, and the first one lacking decides
// the text.
TEST(NVMeInfoTest, SummaryFollowsMountAndMarker)
{
    ScopedEnvironment environment;
    // The marker's folder is built from this name: the apostrophe and the ".local" ending are
    // dropped and blanks become hyphens, giving VELM-Anns-Mac-Pro.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Ann's Mac Pro.local"_s);
    NVMeInfo verified = fullRecord();
    NVMeInfo unmarked = fullRecord();
    unmarked.marker_ok = false;
    // Only the mount flag changes here; marker and UUID stay good, so the case shows that neither
    // can override a missing mount.
    NVMeInfo unplugged = fullRecord();
    unplugged.mounted = false;
    NVMeInfo noUUID = fullRecord();
    noUUID.volume_uuid.clear();
    const struct {
        const char *name;
        NVMeInfo info;
        QString summary;
    } cases[] = {
        { "verified",
            verified,
            u"UUID matches; marker file present at /mnt/My Drive/VELM-Anns-Mac-Pro/.tandrel-managed"_s },
        { "marker missing", unmarked, u"Disk at /mnt/My Drive is not the prepped NVMe"_s },
        // A UUID that could not be read cannot be said to match.
        { "no volume UUID",
            noUUID,
            u"Marker file present at /mnt/My Drive/VELM-Anns-Mac-Pro/.tandrel-managed; the volume UUID could not be read"_s },
        // Even with a marker reported: not mounted wins.
        { "not mounted", unplugged, u"Plug in the drive or click Remount in the menu bar app"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.summary(), c.summary);
    }
}

} // namespace
