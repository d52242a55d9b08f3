/*
 * Brings the search index up to date with the shared store's scraps, queries it, and reaches the
 * note service from the command line. Both reindex and search go through runPass before they
 * print, and either ends with status 1 if the pass runs out of time. The work beneath is
 * asynchronous, so waitWithin processes events until a condition holds or its budget is spent, and
 * awaitResult uses it to turn a future into an optional.
 */
#include "JunkSearchCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include "Junk/JunkAssistant.h"
#include "Junk/JunkSearchEngine.h"
#include "Junk/JunkStore.h"
#include "ToolCommand.h"

using namespace Qt::StringLiterals;

namespace
{

// Recognition of a large picture may take a while on a loaded machine.
constexpr std::chrono::minutes kPassBudget { 5 };
// Applies to each wait by itself: the smart filter, the ping and the send.
constexpr std::chrono::seconds kNetworkBudget { 30 };

int searchUsage(const QString &reason)
{
    printError(u"junk: "_s + reason
        + u" (usage: velmora-tool junk reindex | search [--smart] [--filter <raw>] [--date <raw>] <query> | "
          "penwick ping|send <id>)"_s);
    return kUsageExit;
}

// The condition is tested before the deadline, so one that already holds succeeds whatever the
// budget. The loop processes events because the states waited for may change through events
// delivered to this thread.
bool waitWithin(const std::function<bool()> &done, std::chrono::milliseconds budget)
{
    const QDeadlineTimer deadline(budget);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Empty covers both a timeout and a future that finished without a result, as a cancelled one
// does. The count is checked first because result() must not be called on a future that holds
// none.
template <typename T> std::optional<T> awaitResult(QFuture<T> future)
{
    if (!waitWithin([&] { return future.isFinished(); }, kNetworkBudget) || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

// One pass of the index over the store's scraps, with the index file written.
bool runPass(JunkSearchEngine &engine)
{
    engine.reindex(JunkStore::shared().items());
    // The engine's own flags are awaited first, and only if they settle in time is the worker
    // waited for. Each step has the full budget rather than a share of it; for the worker that is
    // 5 minutes passed as 300000 milliseconds.
    const bool passed = waitWithin([&] { return !engine.embedderLoading() && !engine.indexing(); }, kPassBudget)
        && engine.waitForWorker(int(std::chrono::milliseconds(kPassBudget).count()));
    if (!passed)
        printError(u"junk: the index pass did not finish in time"_s);
    return passed;
}

// Keeps one scrap to one output line. Each break character becomes one space, so a CR LF pair
// leaves two.
QByteArray oneLine(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line.toUtf8();
}

// Null stands for a malformed id as well as for one that no scrap has; the caller reports both
// with the same message.
const JunkItem *findScrap(const QString &idText)
{
    const auto id = JunkItem::idFromText(idText);
    if (!id)
        return nullptr;
    for (const JunkItem &item : JunkStore::shared().items()) {
        if (item.id == *id)
            return &item;
    }
    return nullptr;
}

} // namespace

int junkReindex(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return searchUsage(u"reindex takes no arguments"_s);
    JunkSearchEngine &engine = JunkSearchEngine::shared();
    if (!runPass(engine))
        return 1;
    // The pass covers all scraps, but only pictures are printed, with the text the engine holds
    // for them.
    for (const JunkItem &item : JunkStore::shared().items()) {
        if (item.kind == JunkKind::Image)
            printOut(JunkItem::idText(item.id).toUtf8() + ' ' + oneLine(engine.enriched().value(item.id)) + '\n');
    }
    return 0;
}

int junkSearch(const QStringList &arguments)
{
    bool smart = false;
    JunkFilter filter = JunkFilter::All;
    JunkDateFilter date = JunkDateFilter::Any;
    std::optional<QString> query;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--smart"_s) {
            smart = true;
        } else if (argument == u"--filter"_s || argument == u"--date"_s) {
            // The index moves on to the value while argument still refers to the option, which is
            // why the branches below can go on testing its name.
            if (++i >= arguments.size())
                return searchUsage(argument + u" needs a value"_s);
            if (argument == u"--filter"_s) {
                const auto chosen = junkFilterFromRawValue(arguments.at(i));
                if (!chosen)
                    return searchUsage(u"not a category: "_s + arguments.at(i));
                filter = *chosen;
            } else {
                const auto chosen = junkDateFilterFromRawValue(arguments.at(i));
                if (!chosen)
                    return searchUsage(u"not a day filter: "_s + arguments.at(i));
                date = *chosen;
            }
        } else if (!query) {
            query = argument;
        } else {
            return searchUsage(u"search takes one query"_s);
        }
    }
    if (!query)
        return searchUsage(u"search needs a query"_s);
    if (smart) {
        // Two layers of optional are flattened here: no answer in time and an answer without a
        // filter both leave the query and the options as typed. Otherwise the terms replace the
        // query, while a category or day filter given on the command line is overridden only if
        // the answer has one of its own.
        if (const auto find = awaitResult(JunkSearchEngine::smartFilter(*query)).value_or(std::nullopt)) {
            filter = find->filter.value_or(filter);
            date = find->dateFilter.value_or(date);
            query = find->terms;
        }
    }
    JunkSearchEngine &engine = JunkSearchEngine::shared();
    if (!runPass(engine))
        return 1;
    // Read only after runPass, which waits for the embedder to finish loading. Without an
    // embedder, a --smart search still runs, but not by meaning.
    const bool byMeaning = smart && engine.embedder() != nullptr;
    for (const JunkItem &item : engine.matches(
             JunkStore::shared().items(), filter, date, *query, byMeaning, QDateTime::currentDateTime())) {
        printOut(JunkItem::idText(item.id).toUtf8() + ' ' + oneLine(engine.searchText(item)) + '\n');
    }
    return 0;
}

int junkPenwick(const QStringList &arguments)
{
    JunkAssistant &assistant = JunkAssistant::shared();
    if (arguments == QStringList { u"ping"_s }) {
        // The ping has to be started before the wait, which would end at once if none were under
        // way. A timeout returns 1 without printing either state.
        assistant.refresh(true);
        if (!waitWithin([&] { return !assistant.pinging(); }, kNetworkBudget))
            return 1;
        printOut(assistant.available() ? "available\n" : "unavailable\n");
        return assistant.available() ? 0 : 1;
    }
    if (arguments.size() == 2 && arguments.first() == u"send"_s) {
        const JunkItem *item = findScrap(arguments.at(1));
        if (!item) {
            printError(u"junk: no scrap with the id "_s + arguments.at(1));
            return 1;
        }
        // No answer within the budget counts as not sent.
        const bool sent = awaitResult(assistant.send(*item)).value_or(false);
        printOut(sent ? "sent\n" : "not sent\n");
        return sent ? 0 : 1;
    }
    return searchUsage(u"penwick takes ping or send <id>"_s);
}
