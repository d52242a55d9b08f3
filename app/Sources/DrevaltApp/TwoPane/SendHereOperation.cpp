/*
 * Maps each send-here operation to its texts, icon, job mode and follow-up step, and keeps the
 * user's default choice in the settings. The display data and the job mode come from one table
 * indexed by the enum value, the stored strings from another that is searched in both directions.
 * An operation becomes a job through two answers that belong together: jobMode() for the transfer
 * and postSuccessAction() for what follows it.
 */
#include "TwoPane/SendHereOperation.h"

#include <array>

#include "Foundation/RawValueTable.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{
// These strings are what the settings hold. If one is changed, a choice saved under the old string
// is no longer recognised and reads as CopyMerge.
constexpr RawValueRow<SendHereOperation> kSendHereRaws[] = {
    { SendHereOperation::CopyOverwrite, u"copy_overwrite" },
    { SendHereOperation::CopyMerge, u"copy_merge" },
    { SendHereOperation::MoveOverwrite, u"move_overwrite" },
    { SendHereOperation::MoveMerge, u"move_merge" },
};
struct SendHereLook {
    SendHereOperation operation;
    const char16_t *title;
    const char16_t *icon;
    const char16_t *description;
    JobMode mode;
};
// Each row's position must equal the integer value of its operation, as sendHereLook() indexes the
// table without comparing the operation field. A row out of place would show one operation's text
// and run another's mode.
constexpr SendHereLook kSendHereLooks[] = {
    { SendHereOperation::CopyOverwrite, u"Copy (Overwrite)", u"doc.on.doc.fill",
        u"Make the destination folder an exact copy of the source. Any files that exist only at the destination will be deleted. Source stays put.",
        JobMode::SyncOneWay },
    { SendHereOperation::CopyMerge, u"Copy (Merge)", u"doc.on.doc",
        u"Add the source files into the destination, overwriting any with the same name. Extras already at the destination are kept. Source stays put.",
        JobMode::Copy },
    { SendHereOperation::MoveOverwrite, u"Move (Overwrite)", u"arrow.up.right.square.fill",
        u"Make the destination folder an exact copy of the source, then remove the source. Any files that exist only at the destination will be deleted.",
        JobMode::SyncOneWay },
    { SendHereOperation::MoveMerge, u"Move (Merge)", u"arrow.up.right.square",
        u"Add the source files into the destination, overwriting any with the same name, then remove the source. Extras already at the destination are kept.",
        JobMode::Move },
};

const SendHereLook &sendHereLook(SendHereOperation operation)
{
    // There is no range check, so the operation must be one of the four in the table.
    return kSendHereLooks[int(operation)];
}
} // namespace

const std::array<SendHereOperation, 4> &SendHereOperations::all()
{
    // A static local, so the returned reference stays valid after the call.
    static const std::array<SendHereOperation, 4> operations { SendHereOperation::CopyOverwrite,
        SendHereOperation::CopyMerge, SendHereOperation::MoveOverwrite, SendHereOperation::MoveMerge };
    return operations;
}

QString SendHereOperations::title(SendHereOperation operation)
{
    return QString::fromUtf16(sendHereLook(operation).title);
}

QString SendHereOperations::icon(SendHereOperation operation)
{
    return QString::fromUtf16(sendHereLook(operation).icon);
}

QString SendHereOperations::description(SendHereOperation operation)
{
    return QString::fromUtf16(sendHereLook(operation).description);
}

// Both overwrite operations give SyncOneWay, so the mode alone does not tell a copy from a move;
// postSuccessAction() makes that difference.
JobMode SendHereOperations::jobMode(SendHereOperation operation)
{
    return sendHereLook(operation).mode;
}

SyncJob::PostSuccessAction SendHereOperations::postSuccessAction(SendHereOperation operation)
{
    // A one-way sync leaves its source: the move's removal comes after the job has completed.
    return operation == SendHereOperation::MoveOverwrite ? SyncJob::PostSuccessAction::PurgeSource
                                                         : SyncJob::PostSuccessAction::None;
}

bool SendHereOperations::isOverwrite(SendHereOperation operation)
{
    return operation == SendHereOperation::CopyOverwrite || operation == SendHereOperation::MoveOverwrite;
}

bool SendHereOperations::isMove(SendHereOperation operation)
{
    return operation == SendHereOperation::MoveOverwrite || operation == SendHereOperation::MoveMerge;
}

QString SendHereOperations::rawValue(SendHereOperation operation)
{
    return rawValueOf<SendHereOperation>(kSendHereRaws, operation);
}

std::optional<SendHereOperation> SendHereOperations::fromRaw(const QString &raw)
{
    return caseOfRawValue<SendHereOperation>(kSendHereRaws, raw);
}

SendHereOperation storedSendHereDefault()
{
    const QVariant stored = UserDefaults::shared().value(QString::fromUtf16(SendHereOperationDefaults::kKey));
    // A missing value has no string type either, so it falls back here together with values of
    // another type instead of being converted to text.
    if (stored.typeId() != QMetaType::QString)
        return SendHereOperation::CopyMerge;
    // A string that matches no row also gives CopyMerge, which keeps extra files at the
    // destination.
    return SendHereOperations::fromRaw(stored.toString()).value_or(SendHereOperation::CopyMerge);
}

// Saves the raw string, not the enum's number, because storedSendHereDefault() accepts only a
// string.
void saveSendHereDefault(SendHereOperation operation)
{
    UserDefaults::shared().setValue(
        QString::fromUtf16(SendHereOperationDefaults::kKey), SendHereOperations::rawValue(operation));
}
