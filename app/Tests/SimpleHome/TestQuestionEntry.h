#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QPromise>
#include <QStringList>

#include "Assistant/QuestionEntry.h"

// A question entry that keeps every question until the test answers it, in any order.
class HeldQuestionEntry final : public QuestionEntry
{
public:
    QFuture<AssistantReply> ask(const QString &question) override
    {
        asked << question;
        auto promise = std::make_unique<QPromise<AssistantReply>>();
        promise->start();
        QFuture<AssistantReply> future = promise->future();
        m_waiting.push_back(std::move(promise));
        return future;
    }

    // Answers the `index`th question asked (0 the first).
    void answer(std::size_t index, const AssistantReply &reply)
    {
        ASSERT_LT(index, m_waiting.size());
        ASSERT_TRUE(m_waiting[index]) << "answered already";
        m_waiting[index]->addResult(reply);
        m_waiting[index]->finish();
        m_waiting[index].reset();
    }
    void answerLast(const AssistantReply &reply)
    {
        answer(m_waiting.size() - 1, reply);
    }

    QStringList asked;

private:
    std::vector<std::unique_ptr<QPromise<AssistantReply>>> m_waiting;
};
