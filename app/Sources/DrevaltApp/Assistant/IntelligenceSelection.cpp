/*
 * Decides at each request whether the assistant uses the on-device model or the rule-based
 * provider, and words that state for the preferences. onDeviceModelUsable() is the common gate:
 * provider choice and care summary both go through it, and it reads the setting and the model
 * state anew instead of caching them. The preferences text takes the same three inputs separately,
 * because it has to tell the reasons apart where the gate needs only yes or no.
 */
#include "Assistant/IntelligenceSelection.h"

#include <QVariant>

#include "Assistant/FoundationModelsProvider.h"
#include "Assistant/HeuristicProvider.h"
#include "Platform/LanguageModel.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kUseAppleIntelligenceKey = u"UseAppleIntelligence";

} // namespace

std::unique_ptr<IntelligenceProvider> makeIntelligenceProvider()
{
    if (onDeviceModelUsable())
        return std::make_unique<FoundationModelsProvider>();
    return std::make_unique<HeuristicProvider>();
}

bool useAppleIntelligence(const UserDefaults &defaults)
{
    // The type is tested before the value, so a stored number 0 or the text "false" still counts
    // as on; only a real Bool false turns the setting off.
    const QVariant value = defaults.value(QString::fromUtf16(kUseAppleIntelligenceKey));
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

bool useAppleIntelligence()
{
    return useAppleIntelligence(UserDefaults::shared());
}

IntelligenceAvailability intelligenceAvailability()
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // here when a new availability is added.
    switch (LanguageModel::defaultModelAvailability()) {
    case LanguageModel::Availability::Available:
        return IntelligenceAvailability::Ready;
    case LanguageModel::Availability::DeviceNotEligible:
        return IntelligenceAvailability::DeviceNotEligible;
    case LanguageModel::Availability::ModelNotReady:
        return IntelligenceAvailability::NotReady;
    case LanguageModel::Availability::AppleIntelligenceNotEnabled:
    case LanguageModel::Availability::OtherReason:
        break;
    }
    return IntelligenceAvailability::NotEnabled;
}

bool onDeviceModelUsable()
{
    // The order matters: the model's state is asked for only once the system is known to have a
    // model and the setting is on.
    return LanguageModel::systemHasOnDeviceModel() && useAppleIntelligence()
        && LanguageModel::defaultModelAvailability() == LanguageModel::Availability::Available;
}

QString intelligenceAvailabilityText()
{
    const bool systemHasModel = LanguageModel::systemHasOnDeviceModel();
    // Without an on-device model the state is not queried; the value passed instead has no effect,
    // as the text function returns on the first flag.
    return intelligenceAvailabilityText(systemHasModel,
        systemHasModel ? intelligenceAvailability() : IntelligenceAvailability::DeviceNotEligible,
        useAppleIntelligence());
}

QString intelligenceAvailabilityText(bool systemHasModel, IntelligenceAvailability availability, bool settingOn)
{
    const QString unavailable =
        u"Apple Intelligence isn't available on this Mac, so Velmora uses its built-in "
        u"suggestions. Everything works the same — wording and tips are just a little simpler."_s;
    if (!systemHasModel)
        return unavailable;
    // The setting changes the text only in the Ready case; in the other states the reason the
    // model can't be used is shown even when the switch is off.
    switch (availability) {
    case IntelligenceAvailability::Ready:
        return settingOn ? u"Velmora uses Apple's on-device intelligence to phrase its suggestions and understand what "
                           u"you ask. Nothing about your storage ever leaves your Mac."_s
                         : u"Turned off — Velmora uses its built-in suggestions instead."_s;
    case IntelligenceAvailability::NotEnabled:
        return u"Apple Intelligence is turned off on this Mac. Turn it on in System Settings to let Quillo use it — "
               u"until then, Velmora uses its built-in suggestions."_s;
    case IntelligenceAvailability::NotReady:
        return u"Apple Intelligence is getting ready (it's downloading its on-device model). Velmora uses its "
               u"built-in suggestions until that finishes."_s;
    case IntelligenceAvailability::DeviceNotEligible:
        break;
    }
    return unavailable;
}

void openAppleIntelligenceSettings()
{
    SystemLog::write(u"[Assistant] Apple Intelligence settings are not available on this system; nothing opened."_s);
}

QFuture<QString> careRunSummary(const QString &facts, const QString &fallback)
{
    // The fallback comes back as an already finished future, so callers handle both paths alike.
    if (!onDeviceModelUsable())
        return QtFuture::makeReadyFuture(fallback);
    return FoundationModelsProvider().careSummary(facts, fallback);
}
