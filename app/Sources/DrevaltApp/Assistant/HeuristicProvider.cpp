/*
 * Answers the assistant's questions on the calling thread and returns futures that are already
 * finished, so callers can treat it like a provider that works in the background. The decisions
 * and texts come from HeuristicRules.
 */
#include "Assistant/HeuristicProvider.h"

#include "Assistant/HeuristicRules.h"

QFuture<Recommendation> HeuristicProvider::recommendation(const HomeSignals &home) const
{
    return QtFuture::makeReadyFuture(HeuristicRules::recommendation(home));
}

QFuture<std::optional<SimpleActionID>> HeuristicProvider::action(const QString &request) const
{
    return QtFuture::makeReadyFuture(HeuristicRules::keywordAction(request));
}

QFuture<SmartPlan> HeuristicProvider::smartPlan(const HomeSignals &home) const
{
    return QtFuture::makeReadyFuture(HeuristicRules::smartPlan(home));
}

QFuture<QString> HeuristicProvider::trendLine(const TrendFacts &facts) const
{
    return QtFuture::makeReadyFuture(HeuristicRules::trendLine(facts));
}

QFuture<QString> HeuristicProvider::friendlyStatus(const QString &status) const
{
    return QtFuture::makeReadyFuture(status);
}

QFuture<std::optional<QString>> HeuristicProvider::groundedAnswer(
    const QString &, const QString &, const QString &) const
{
    // The type is spelled out because makeReadyFuture() deduces the future's type from its
    // argument.
    return QtFuture::makeReadyFuture(std::optional<QString>());
}
