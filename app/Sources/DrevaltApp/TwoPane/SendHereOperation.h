#pragma once

#include <optional>

#include <QString>

// How a send-here combines the selected items into the destination; stored as its raw text.
enum class SendHereOperation { CopyOverwrite, CopyMerge, MoveOverwrite, MoveMerge };

namespace SendHereOperations
{
QString rawValue(SendHereOperation operation);
std::optional<SendHereOperation> fromRaw(const QString &raw);
} // namespace SendHereOperations

// The stored default ("VLSendHereOperationDefault"), copy_merge when none or unknown.
SendHereOperation storedSendHereDefault();
void saveSendHereDefault(SendHereOperation operation);

namespace SendHereOperationDefaults
{
inline constexpr const char16_t *kKey = u"VLSendHereOperationDefault";
}
