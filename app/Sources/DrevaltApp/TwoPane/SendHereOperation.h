#pragma once

#include <optional>

#include <QString>

#include "Cloud/SyncJob.h"

// How a send-here combines the selected items into the destination; stored as its raw text.
enum class SendHereOperation { CopyOverwrite, CopyMerge, MoveOverwrite, MoveMerge };

namespace SendHereOperations
{
QString rawValue(SendHereOperation operation);
std::optional<SendHereOperation> fromRaw(const QString &raw);
// The four, in the order the sheet lists them.
const std::array<SendHereOperation, 4> &all();
QString title(SendHereOperation operation);
QString icon(SendHereOperation operation);
QString description(SendHereOperation operation);
JobMode jobMode(SendHereOperation operation);
SyncJob::PostSuccessAction postSuccessAction(SendHereOperation operation);
// Overwrite operations make the destination match the source: extras there go.
bool isOverwrite(SendHereOperation operation);
bool isMove(SendHereOperation operation);
} // namespace SendHereOperations

// The stored default ("VLSendHereOperationDefault"), copy_merge when none or unknown.
SendHereOperation storedSendHereDefault();
void saveSendHereDefault(SendHereOperation operation);

namespace SendHereOperationDefaults
{
inline constexpr const char16_t *kKey = u"VLSendHereOperationDefault";
}
