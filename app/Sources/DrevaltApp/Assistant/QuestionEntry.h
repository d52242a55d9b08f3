#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include "Assistant/AssistantServices.h"
#include "Assistant/SimpleActionID.h"

// One answer to a typed question, as the conversation shows it.
struct AssistantReply {
    // Who wrote the text: the on-device model live, or the built-in answers.
    enum class Source { Ai, Builtin };

    QString text;
    // The action offered as a button under the answer.
    std::optional<SimpleActionID> action;
    Source source = Source::Builtin;
    // For a built-in answer: why the model did not give it.
    std::optional<QString> note;
    // When the answer was made.
    QDateTime at;
};

// Where a question typed on the Home tab gets its answer: the on-device model first,
// grounded on the facts text and the knowledge index's passages, except for questions about
// the Mac itself; without a usable model answer the keyword router, a stored answer, an
// action's explanation or the out-of-scope reply, in that order. Every answer counts one ask
// in the assistant's memory. Each call answers once, whenever it finishes; several questions
// may be in flight and finish in any order. Main thread; index look-ups run on the pool.
class QuestionEntry
{
public:
    using Services = AssistantServices;

    static constexpr auto kModelOffNote = u"Apple Intelligence is off or not available on this Mac";
    static constexpr auto kNothingUsableNote = u"Apple Intelligence returned nothing usable";

    explicit QuestionEntry(Services services = {});
    virtual ~QuestionEntry();
    QuestionEntry(const QuestionEntry &) = delete;
    QuestionEntry &operator=(const QuestionEntry &) = delete;

    // `question` is trimmed and not empty. Builds the facts text at once, then answers.
    virtual QFuture<AssistantReply> ask(const QString &question);
    // Answers `question` from `facts`.
    QFuture<AssistantReply> askAssistant(const QString &question, const QString &facts);

    // How to reach an action, naming the Apps hot key as it is set now.
    QString howToText(SimpleActionID action) const;
    // The index's best passages for the question, best first, one a line; on the pool.
    QFuture<QString> knowledgeNotes(const QString &question) const;
    // The action whose intent the question matches closely; on the pool.
    QFuture<std::optional<SimpleActionID>> knowledgeAction(const QString &question) const;
    // Why the model did not answer, for a built-in reply.
    QString fallbackNote() const;

    static QString outOfScopeReply();

    static QuestionEntry &shared();

private:
    using Promise = std::shared_ptr<QPromise<AssistantReply>>;
    void answerBuiltIn(const Promise &promise, const QString &question);
    void finish(const Promise &promise, AssistantReply reply);

    AssistantSources m_sources;
    // Continuations of the look-ups resume on its thread.
    std::unique_ptr<QObject> m_context;
};
