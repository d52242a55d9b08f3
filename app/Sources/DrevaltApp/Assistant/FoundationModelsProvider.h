#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QString>

#include "Assistant/IntelligenceProvider.h"
#include "Junk/JunkFilterReply.h"
#include "Platform/LanguageModel.h"

// The provider on the system's on-device language model. It never trusts the model alone:
// every operation starts from the rule-based result, lets the model reword only the visible
// lines, passes each reply through the cleaners and checks, and falls back to the rule-based
// or the caller's own text whenever a request fails, stalls or gives something unusable.
// Each request is a new session used once.
class FoundationModelsProvider final : public IntelligenceProvider
{
public:
    struct Options {
        LanguageModelSessionFactory sessions = LanguageModel::systemSessions();
        // A reply that takes longer counts as a failed request.
        std::chrono::milliseconds replyTimeout { 60000 };
        // The personal-context sentence of the narration instructions; the assistant memory's.
        std::function<std::optional<QString>()> personalHint;
        // The machine-load warnings of the facts sentence; read afresh for each request.
        std::function<QString()> loadSummary;
    };

    FoundationModelsProvider();
    explicit FoundationModelsProvider(Options options);

    // The rule-based recommendation with its title and detail reworded; action and estimate kept.
    QFuture<Recommendation> recommendation(const HomeSignals &home) const override;
    // Keyword rules first, then the model, then the rules on its reply.
    QFuture<std::optional<SimpleActionID>> action(const QString &request) const override;
    // The rule-based plan with its title and subtitle reworded; steps and suggestions kept.
    QFuture<SmartPlan> smartPlan(const HomeSignals &home) const override;
    // The rule-based sentence; the model is not asked.
    QFuture<QString> trendLine(const TrendFacts &facts) const override;
    QFuture<QString> friendlyStatus(const QString &status) const override;
    // The model's answer checked against the facts, with one retry in a new session; absent
    // after two unusable attempts, with AssistantDebug telling why.
    QFuture<std::optional<QString>> groundedAnswer(
        const QString &question, const QString &facts, const QString &notes) const override;

    // The Junk search filter of a request; absent when the request fails. The caller checks
    // that the on-device model may be used.
    QFuture<std::optional<JunkFilterReply>> junkSearchFilter(const QString &request) const;
    // The model's summary of a finished care run, or `fallback` when it fails or is unusable.
    // Does not check whether the model may be used (careRunSummary() does).
    QFuture<QString> careSummary(const QString &facts, const QString &fallback) const;

private:
    std::shared_ptr<const Options> m_options;
};
