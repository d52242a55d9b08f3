/*
 * Gives each question the same canned reply, at once or, while holding, from a queue of open
 * promises that answerHeld() completes one at a time. It also defines QuestionEntry::shared(), so
 * code asking through the shared entry reaches this object.
 */
#include "Assistant/QuestionEntryFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

QuestionEntry &QuestionEntry::shared()
{
    return QuestionEntryFake::instance();
}

QuestionEntryFake &QuestionEntryFake::instance()
{
    static QuestionEntryFake fake;
    return fake;
}

AssistantReply QuestionEntryFake::reply()
{
    return { QString::fromUtf16(kReply),
        SimpleActionID::WhatsUsingSpace,
        AssistantReply::Source::Builtin,
        QString::fromUtf16(kNote),
        QDateTime::currentDateTime() };
}

QFuture<AssistantReply> QuestionEntryFake::ask(const QString &question)
{
    NeighbourCallLog::record(u"QuestionEntry.ask("_s + question + u')');
    auto promise = std::make_unique<QPromise<AssistantReply>>();
    QFuture<AssistantReply> future = promise->future();
    promise->start();
    if (m_holding) {
        m_held.push_back(std::move(promise));
        return future;
    }
    promise->addResult(reply());
    promise->finish();
    return future;
}

void QuestionEntryFake::setHolding(bool holding)
{
    m_holding = holding;
    // m_holding is already false here, so a question asked while the queue drains is answered at
    // once and does not join it.
    while (!holding && !m_held.empty())
        answerHeld(0);
}

int QuestionEntryFake::heldCount() const
{
    return int(m_held.size());
}

void QuestionEntryFake::answerHeld(int index)
{
    if (index < 0 || index >= heldCount())
        return;
    // Leaves the queue before finishing, because a continuation run by finish() may call back and
    // change m_held.
    std::unique_ptr<QPromise<AssistantReply>> promise = std::move(m_held[std::size_t(index)]);
    m_held.erase(m_held.begin() + index);
    promise->addResult(reply());
    promise->finish();
}
