#include "Platform/LanguageModel.h"

using namespace Qt::StringLiterals;

namespace
{

class UnavailableSession final : public LanguageModelSession
{
public:
    QFuture<Result<QString, QString>> respond(const QString &) override
    {
        return QtFuture::makeReadyFuture(
            Result<QString, QString>::failure(u"The on-device language model is not available on this system."_s));
    }
};

} // namespace

namespace LanguageModel
{

bool systemHasOnDeviceModel()
{
    return false;
}

Availability defaultModelAvailability()
{
    return Availability::DeviceNotEligible;
}

LanguageModelSessionFactory systemSessions()
{
    return [](const QString &) -> std::unique_ptr<LanguageModelSession> {
        return std::make_unique<UnavailableSession>();
    };
}

} // namespace LanguageModel
