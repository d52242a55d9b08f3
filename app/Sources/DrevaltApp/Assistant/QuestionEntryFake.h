#pragma once

#include <memory>
#include <vector>

#include <QPromise>

#include "Assistant/QuestionEntry.h"

// Stands in for the question entry until it is built: every question gets one fixed built-in
// reply offering What's Using Space, and is recorded in NeighbourCallLog. A test may hold the
// replies and let them go in any order.
class QuestionEntryFake final : public QuestionEntry
{
public:
    static constexpr auto kReply =
        u"To see it, open the More menu (the \u2022\u2022\u2022 button, top right) \u2192 \u201cWhat's Using "
        u"Space\u201d. There you can sort by size, reveal items in Finder, and move or clean the biggest ones.";
    static constexpr auto kNote = u"Apple Intelligence is off or not available on this Mac";

    // The instance QuestionEntry::shared() hands out.
    static QuestionEntryFake &instance();

    QFuture<AssistantReply> ask(const QString &question) override;

    // While holding, replies wait for answerHeld(); letting go answers every held one, oldest first.
    void setHolding(bool holding);
    int heldCount() const;
    // Answers the held question at `index` (0 the oldest).
    void answerHeld(int index);

private:
    static AssistantReply reply();

    bool m_holding = false;
    std::vector<std::unique_ptr<QPromise<AssistantReply>>> m_held;
};
