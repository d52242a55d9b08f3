/*
 * Turns the service script's job file into a DriveTransferJobState and translates phases between
 * their texts and the enum. The path runs from readJobFile through decode, which starts from the
 * defaults and overwrites a field only when the JSON holds a usable value. The phase stays stored
 * as text, so a text outside the table survives decoding and is turned into Idle only by
 * parsedPhase.
 */
#include "Drives/DriveTransferJob.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

namespace
{

// Both directions of the translation search this table, so a phase without a row would be written
// as "idle" by rawValue and never be recognised by parseDriveTransferPhase.
constexpr std::array<std::pair<DriveTransferPhase, const char16_t *>, 10> kPhases { {
    { DriveTransferPhase::Idle, u"idle" },
    { DriveTransferPhase::Preflighting, u"preflighting" },
    { DriveTransferPhase::Copying, u"copying" },
    { DriveTransferPhase::Verifying, u"verifying" },
    { DriveTransferPhase::Copied, u"copied" },
    { DriveTransferPhase::Switching, u"switching" },
    { DriveTransferPhase::Done, u"done" },
    { DriveTransferPhase::Failed, u"failed" },
    { DriveTransferPhase::Paused, u"paused" },
    { DriveTransferPhase::WaitingForDrive, u"waitingForDrive" },
} };

// The job file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kReadLimit = 1024 * 1024;

void readText(const nlohmann::json &object, const char *key, QString &field)
{
    const auto found = object.find(key);
    // The type is tested first because get<std::string>() throws on any other type, which would
    // lose the whole job instead of one field.
    if (found != object.end() && found->is_string())
        field = QString::fromStdString(found->get<std::string>());
}

// Whole numbers only: 12.5 or a text keeps the default, as a value out of range does.
template <typename Integer> void readInteger(const nlohmann::json &object, const char *key, Integer &field)
{
    const auto found = object.find(key);
    if (found == object.end())
        return;
    // The parser stores non-negative whole numbers as unsigned, and is_number_integer() is true
    // for those as well, so this test must come first. For an int field, 3000000000 lands here,
    // exceeds 2147483647 and leaves the default in place. Only negative numbers reach the second
    // branch.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<Integer>::max()))
            field = Integer(value);
    } else if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if (value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max())
            field = Integer(value);
    }
}

} // namespace

QString rawValue(DriveTransferPhase phase)
{
    for (const auto &[value, text] : kPhases) {
        if (value == phase)
            return QString::fromUtf16(text);
    }
    return u"idle"_s;
}

std::optional<DriveTransferPhase> parseDriveTransferPhase(const QString &text)
{
    // The match is exact, including case: "copying" gives Copying, "Copying" gives none.
    for (const auto &[value, raw] : kPhases) {
        if (text == QStringView(raw))
            return value;
    }
    return std::nullopt;
}

bool holdsMoves(DriveTransferPhase phase)
{
    // Listing each phase without a default label lets the compiler warn when a new one is not
    // sorted here. Copied and Paused hold the drive too, since the switch or a resume can still
    // follow.
    switch (phase) {
    case DriveTransferPhase::Preflighting:
    case DriveTransferPhase::Copying:
    case DriveTransferPhase::Verifying:
    case DriveTransferPhase::Copied:
    case DriveTransferPhase::Switching:
    case DriveTransferPhase::Paused:
    case DriveTransferPhase::WaitingForDrive:
        return true;
    case DriveTransferPhase::Idle:
    case DriveTransferPhase::Done:
    case DriveTransferPhase::Failed:
        return false;
    }
    return false;
}

std::optional<DriveTransferJobState> DriveTransferJobState::decode(const QByteArray &json)
{
    // With exceptions turned off, a broken text parses to a discarded value, which is not an
    // object and so leaves by the same return as an array or a number would.
    const nlohmann::json object = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    DriveTransferJobState s;
    readText(object, "kind", s.kind);
    // For kind and phase an empty text in the file counts as missing, because the model compares
    // both with fixed words. The other texts may be empty.
    if (s.kind.isEmpty())
        s.kind = u"transfer"_s;
    readText(object, "phase", s.phase);
    if (s.phase.isEmpty())
        s.phase = u"idle"_s;
    readText(object, "sourceRoot", s.sourceRoot);
    readText(object, "destRoot", s.destRoot);
    readText(object, "velmName", s.velmName);
    readText(object, "sourceWorking", s.sourceWorking);
    readText(object, "destWorking", s.destWorking);
    readText(object, "sourceVolumeUUID", s.sourceVolumeUUID);
    readText(object, "destVolumeUUID", s.destVolumeUUID);
    readInteger(object, "bytesDone", s.bytesDone);
    readInteger(object, "bytesTotal", s.bytesTotal);
    readInteger(object, "percent", s.percent);
    readText(object, "rate", s.rate);
    readInteger(object, "etaSeconds", s.etaSeconds);
    readText(object, "currentFile", s.currentFile);
    readText(object, "startedAt", s.startedAt);
    readText(object, "updatedAt", s.updatedAt);
    readText(object, "lastError", s.lastError);
    readInteger(object, "resumeCount", s.resumeCount);
    return s;
}

QString DriveTransferJobState::jobFilePath()
{
    return stateURL(u"transfer-job.json"_s);
}

std::optional<DriveTransferJobState> DriveTransferJobState::readJobFile()
{
    // A failed read and a text that is not an object both come back as none, so a caller can't
    // tell a missing file from a damaged one.
    const Result<QByteArray, FileError> read = StoreFileReader::read(jobFilePath(), kReadLimit);
    if (!read)
        return std::nullopt;
    return decode(read.value());
}

DriveTransferPhase DriveTransferJobState::parsedPhase() const
{
    // For example "cancelling" becomes Idle here, so holdsMoves is false for it although the phase
    // field still reads "cancelling".
    return parseDriveTransferPhase(phase).value_or(DriveTransferPhase::Idle);
}
