#pragma once

#include <functional>
#include <memory>

#include <QFuture>
#include <QString>

#include "Platform/Result.h"

// The system's on-device language model: whether it can run here, and sessions on it. This
// system has no such model: the system check is false, the model reports the device as not
// eligible, and a session answers every prompt with an error.
namespace LanguageModel
{

// Why the default model is or is not available, as the system reports it.
enum class Availability { Available, DeviceNotEligible, AppleIntelligenceNotEnabled, ModelNotReady, OtherReason };

// True when the operating system offers an on-device model at all.
bool systemHasOnDeviceModel();

Availability defaultModelAvailability();

} // namespace LanguageModel

// One session on the default model: made with one instruction text and no tools, asked one
// prompt with default generation options. The reply is the text or the error's description.
class LanguageModelSession
{
public:
    virtual ~LanguageModelSession() = default;
    virtual QFuture<Result<QString, QString>> respond(const QString &prompt) = 0;
};

// Makes a new session with the given instructions.
using LanguageModelSessionFactory = std::function<std::unique_ptr<LanguageModelSession>(const QString &instructions)>;

namespace LanguageModel
{

// Sessions on the system's default model.
LanguageModelSessionFactory systemSessions();

} // namespace LanguageModel
