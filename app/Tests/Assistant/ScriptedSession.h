/*
 * Stands in for the language model in tests. A ScriptedSessions object and the sessions its
 * factory makes share one State, so a script continues from one session to the next. A request
 * takes the next step from the front of the queue, and a lock in the State lets sessions on other
 * threads run while a test reads the counts.
 */
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <QString>

#include "Platform/LanguageModel.h"

// Sessions that answer from a script, one step per request, and remember what they were
// asked. A step is a reply, an error, or a stall (a reply that never comes). Requests beyond
// the script fail.
class ScriptedSessions
{
public:
    struct Step {
        enum class Kind { Reply, Error, Stall } kind = Kind::Reply;
        QString text;
    };
    struct Request {
        QString instructions;
        QString prompt;
    };

    static Step reply(const QString &text)
    {
        return { Step::Kind::Reply, text };
    }
    static Step error(const QString &description)
    {
        return { Step::Kind::Error, description };
    }
    static Step stall()
    {
        return { Step::Kind::Stall, {} };
    }

    explicit ScriptedSessions(std::vector<Step> steps)
        : m_state(std::make_shared<State>())
    {
        m_state->steps.assign(steps.begin(), steps.end());
    }

    LanguageModelSessionFactory factory() const
    {
        // Captures the shared state and not this object, so the factory and its sessions keep
        // working after the ScriptedSessions is gone.
        return [state = m_state](const QString &instructions) -> std::unique_ptr<LanguageModelSession> {
            return std::make_unique<Session>(state, instructions);
        };
    }

    // Returns a copy made under the lock, so the caller can walk it while sessions add more.
    std::vector<Request> requests() const
    {
        const std::lock_guard guard(m_state->lock);
        return m_state->requests;
    }
    int sessionsMade() const
    {
        const std::lock_guard guard(m_state->lock);
        return m_state->sessions;
    }

private:
    struct State {
        std::mutex lock;
        std::deque<Step> steps;
        std::vector<Request> requests;
        int sessions = 0;
        // Stalled replies stay pending until the script goes away.
        std::vector<std::shared_ptr<QPromise<Result<QString, QString>>>> stalled;
    };

    class Session final : public LanguageModelSession
    {
    public:
        Session(std::shared_ptr<State> state, QString instructions)
            : m_state(std::move(state))
            , m_instructions(std::move(instructions))
        {
            const std::lock_guard guard(m_state->lock);
            ++m_state->sessions;
        }

        QFuture<Result<QString, QString>> respond(const QString &prompt) override
        {
            using Reply = Result<QString, QString>;
            const std::lock_guard guard(m_state->lock);
            // Recorded before the script is checked, so requests beyond its end show up in
            // requests() too.
            m_state->requests.push_back({ m_instructions, prompt });
            if (m_state->steps.empty())
                return QtFuture::makeReadyFuture(Reply::failure(QStringLiteral("script exhausted")));
            // Copied, because pop_front() destroys the element that front() refers to.
            const Step step = m_state->steps.front();
            m_state->steps.pop_front();
            switch (step.kind) {
            case Step::Kind::Reply:
                return QtFuture::makeReadyFuture(Reply(step.text));
            case Step::Kind::Error:
                return QtFuture::makeReadyFuture(Reply::failure(step.text));
            case Step::Kind::Stall:
                break;
            }
            auto promise = std::make_shared<QPromise<Reply>>();
            promise->start();
            // Kept in the shared state because a QPromise destroyed before it finishes cancels its
            // future, and the caller would see an end instead of a stall.
            m_state->stalled.push_back(promise);
            return promise->future();
        }

    private:
        std::shared_ptr<State> m_state;
        QString m_instructions;
    };

    std::shared_ptr<State> m_state;
};
