#pragma once

#include <optional>

#include <QFuture>
#include <QString>

#include "Assistant/CareRecords.h"

// The one seam through which the assistant reaches language intelligence. No operation
// fails: each future always finishes with a usable value (an absent action or answer means
// none fits). Callers choose a provider afresh at each use (makeIntelligenceProvider()).
class IntelligenceProvider
{
public:
    virtual ~IntelligenceProvider() = default;

    virtual QFuture<Recommendation> recommendation(const HomeSignals &home) const = 0;
    virtual QFuture<std::optional<SimpleActionID>> action(const QString &request) const = 0;
    virtual QFuture<SmartPlan> smartPlan(const HomeSignals &home) const = 0;
    virtual QFuture<QString> trendLine(const TrendFacts &facts) const = 0;
    virtual QFuture<QString> friendlyStatus(const QString &status) const = 0;
    virtual QFuture<std::optional<QString>> groundedAnswer(
        const QString &question, const QString &facts, const QString &notes) const = 0;
};
