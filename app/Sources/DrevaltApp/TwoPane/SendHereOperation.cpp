#include "TwoPane/SendHereOperation.h"

#include "Foundation/RawValueTable.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{
constexpr RawValueRow<SendHereOperation> kSendHereRaws[] = {
    { SendHereOperation::CopyOverwrite, u"copy_overwrite" },
    { SendHereOperation::CopyMerge, u"copy_merge" },
    { SendHereOperation::MoveOverwrite, u"move_overwrite" },
    { SendHereOperation::MoveMerge, u"move_merge" },
};
} // namespace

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
    if (stored.typeId() != QMetaType::QString)
        return SendHereOperation::CopyMerge;
    return SendHereOperations::fromRaw(stored.toString()).value_or(SendHereOperation::CopyMerge);
}

void saveSendHereDefault(SendHereOperation operation)
{
    UserDefaults::shared().setValue(
        QString::fromUtf16(SendHereOperationDefaults::kKey), SendHereOperations::rawValue(operation));
}
