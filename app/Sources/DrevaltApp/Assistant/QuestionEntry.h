#pragma once

#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QString>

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

// Where a question typed on the Home tab gets its answer. The entry gathers the facts it
// needs itself. Each call answers once, whenever it finishes; several questions may be in
// flight and finish in any order. Main thread.
class QuestionEntry
{
public:
    virtual ~QuestionEntry() = default;
    // `question` is trimmed and not empty.
    virtual QFuture<AssistantReply> ask(const QString &question) = 0;

    static QuestionEntry &shared();
};
