/*
 * Makes one fetch from the engagement feed and prints what the store then holds as a single JSON
 * line. The loop waits for both the fetch callback and the store's cache, within a time limit, and
 * the thread pool is drained before printing. The summary is printed even when the fetch has not
 * answered, and only the exit status tells the two apart.
 */
#include "EngagementCommands.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include "Engagement/EngagementStore.h"

using namespace Qt::StringLiterals;

namespace
{

// The request's own timeout ends it well before this.
constexpr int kFetchLimitMs = 60000;

// An absent value becomes JSON null, so the key is present in every record.
nlohmann::json optionalText(const std::optional<QString> &text)
{
    return text ? nlohmann::json(text->toStdString()) : nlohmann::json(nullptr);
}

// One JSON line: the applied content and the active nudges, in display order.
QByteArray engagementSummary(const EngagementStore &store)
{
    nlohmann::json content = nlohmann::json::array();
    for (const LearningItem &item : store.content()) {
        content.push_back({ { "id", item.id.toStdString() }, { "kind", item.kind.toStdString() },
            { "category", item.category.toStdString() }, { "title", item.title.toStdString() },
            { "sort_order", item.sortOrder }, { "is_highlight", item.isHighlight },
            { "cta_action", optionalText(item.ctaAction) } });
    }
    nlohmann::json nudges = nlohmann::json::array();
    for (const Nudge &nudge : store.activeNudges()) {
        nudges.push_back({ { "id", nudge.id.toStdString() }, { "title", nudge.title.toStdString() },
            { "severity", nudge.severity.toStdString() }, { "cta_action", optionalText(nudge.ctaAction) } });
    }
    const nlohmann::json summary { { "content", std::move(content) }, { "active_nudges", std::move(nudges) },
        { "has_unseen_content", store.hasUnseenContent() } };
    // The dump stays on one line and keeps UTF-8 text unescaped. Invalid bytes become the
    // replacement character, where the default handler would throw.
    return QByteArray::fromStdString(summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n';
}

int engagement(const QStringList &arguments)
{
    // The whole list is compared, so a missing verb or an extra argument gets the usage line.
    if (arguments != QStringList { u"fetch"_s }) {
        printError(u"usage: velmora-tool engagement fetch"_s);
        return kUsageExit;
    }
    EngagementStore &store = EngagementStore::shared();
    bool done = false;
    store.fetch([&] { done = true; });
    QDeadlineTimer deadline(kFetchLimitMs);
    // This form of processEvents comes back even when no event arrives, so the deadline is tested
    // on each turn.
    while ((!done || !store.hasLoadedCache()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The cache writer runs on the pool: the file is whole before the process ends.
    QThreadPool::globalInstance()->waitForDone();
    printOut(engagementSummary(store));
    return done ? 0 : 1;
}

} // namespace

std::vector<ToolCommand> engagementCommands()
{
    return { { u"engagement"_s, u"engagement fetch"_s, engagement } };
}
