#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include <QString>

#include "Assistant/CareRecords.h"

// The fixed rules behind every recommendation, care plan, trend sentence and keyword
// routing: the whole behaviour of the rule-based provider, and the base and fallback of the
// on-device one. All pure.
namespace HeuristicRules
{

Recommendation recommendation(const HomeSignals &home);

// Keyword rules over the lower-cased text (substrings, no word boundaries); none when
// nothing fits.
std::optional<SimpleActionID> keywordAction(const QString &text);

SmartPlan smartPlan(const HomeSignals &home);

// "I'll …" naming what the steps do, or "Give your Mac a quick tidy-up.".
QString planSentence(const std::vector<CareStep> &steps);

QString trendLine(const TrendFacts &facts);

// True when `text` contains any of `words`, as literal substrings.
bool containsAny(QStringView text, std::initializer_list<const char16_t *> words);

} // namespace HeuristicRules
