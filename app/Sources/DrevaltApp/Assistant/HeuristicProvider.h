#pragma once

#include "Assistant/IntelligenceProvider.h"

// Fixed rules and texts only: the provider every machine without a usable on-device model gets.
class HeuristicProvider final : public IntelligenceProvider
{
public:
    QFuture<Recommendation> recommendation(const HomeSignals &home) const override;
    QFuture<std::optional<SimpleActionID>> action(const QString &request) const override;
    QFuture<SmartPlan> smartPlan(const HomeSignals &home) const override;
    QFuture<QString> trendLine(const TrendFacts &facts) const override;
    // The status text unchanged.
    QFuture<QString> friendlyStatus(const QString &status) const override;
    // Always absent; the diagnostic note is left alone.
    QFuture<std::optional<QString>> groundedAnswer(
        const QString &question, const QString &facts, const QString &notes) const override;
};
