#pragma once

#include <optional>

#include <QFuture>
#include <QString>
#include <QStringView>

#include "Assistant/KnowledgeIndex.h"
#include "Assistant/SimpleActionID.h"

class AssistantSources;

// A built-in reply: its text and the action offered under it.
struct RoutedReply {
    QString text;
    std::optional<SimpleActionID> action;

    bool operator==(const RoutedReply &) const = default;
};

// Answers a typed question without a language model: fixed, ordered keyword rules over the
// lower-cased question (literal substrings, no word boundaries; the first rule that fires
// wins), the live answers about the Mac and its work, then the manual's digest. Main thread.
class QuestionRouter
{
public:
    explicit QuestionRouter(const AssistantSources &sources);

    // `question` as typed; none when no rule and no manual section fits.
    std::optional<RoutedReply> routeQuestion(const QString &question) const;
    // The live answers, for the lowered question.
    std::optional<RoutedReply> statusAnswer(QStringView q) const;
    // The action offered with a manual digest.
    static std::optional<SimpleActionID> manualAnswerAction(QStringView q);
    // A stored question-and-answer pair close enough to quote; looked up on the thread pool.
    QFuture<std::optional<KnowledgeIndex::Answer>> storedAnswer(const QString &question) const;
    // An action by intent on the thread pool, else the provider's; the future finishes on the
    // thread of `context`.
    QFuture<std::optional<SimpleActionID>> resolveAction(const QString &question, QObject *context) const;

private:
    const AssistantSources &m_sources;
};
