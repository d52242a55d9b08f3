#pragma once

#include <optional>

#include <QString>

#include "Assistant/CareRecords.h"

// The fixed instruction texts and facts sentences the on-device provider sends the model.
namespace ModelInstructions
{

// For rewording the recommendation and the care plan; the personal hint, when there is one,
// follows after one space.
QString narration(const std::optional<QString> &personalHint);
// Every action keyword in case order is offered.
QString classifier();
QString statusRewrite();
QString groundedAnswer();
QString junkFilter();
QString careSummary();

// "Facts: the startup disk …": the signals in words, without figures; `loadSummary` (the
// machine-load warnings) follows "right now" when it is not empty.
QString storageFacts(const HomeSignals &home, const QString &loadSummary);

// What the action does, as the narration prompt names the chosen next step.
QString nextStepPhrase(SimpleActionID action);

} // namespace ModelInstructions
