/*
 * Runs the junk subcommands against the shared scrap store. The registered handler, junkCommand,
 * passes its words to junkSubcommand, which picks a function by the first word and hands it the
 * rest. The handlers defined here check their arguments before they open the store, then read or
 * change it and let finishJunkStore wait for the file work, so a timeout becomes exit status 1.
 * Watching, copying, hot keys, indexing, search and penwick go to functions declared in the two
 * other junk headers.
 */
#include "JunkCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "Platform/InternetDate.h"
#include "Junk/JunkStore.h"
#include "JunkClipboardCommands.h"
#include "JunkSearchCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Used both for the registered command and at the end of each usage error, so a new subcommand
// needs an entry here as well as a branch in junkSubcommand.
constexpr auto kJunkUsage =
    "junk list | add-text <text> [--ttl <raw>] [--pinned] | add-image <file> | remove <id> | "
    "purge [--now <date>] | watch [--seconds N] | copy <id> [--hold N] | hotkeys [--seconds N] | "
    "reindex | search [--smart] [--filter <raw>] [--date <raw>] <query> | penwick ping|send <id>"_L1;
// Generous: the worker may share a loaded disk.
constexpr std::chrono::seconds kSettle { 60 };

// One line: what is wrong, then how the command reads.
int junkUsage(const QString &reason)
{
    printError(u"junk: "_s + reason + u" (usage: velmora-tool "_s + kJunkUsage + u')');
    return kUsageExit;
}

int junkList(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return junkUsage(u"list takes no arguments"_s);
    JunkStore &store = JunkStore::shared();
    for (const JunkItem &item : store.items())
        printOut(junkItemLine(item) + '\n');
    return finishJunkStore(store);
}

// Options and text may come in any order: the first argument that is not an option is the text,
// and a second one is a usage error. Success is reported only after three checks: the file work
// ended, the save had no error, and the scrap was not left out of the file.
int addText(const QStringList &arguments)
{
    std::optional<QString> text;
    JunkTTL ttl = JunkTTL::defaultLifetime();
    bool pinned = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--pinned"_s) {
            pinned = true;
        } else if (argument == u"--ttl"_s) {
            if (i + 1 >= arguments.size())
                return junkUsage(u"--ttl needs a lifetime"_s);
            // Stepping i here consumes the value, so the loop does not take it for the text, and
            // the message below can quote the refused value with the same index.
            const std::optional<JunkTTL> chosen = JunkTTL::fromRawValue(arguments.at(++i));
            if (!chosen)
                return junkUsage(u"not a lifetime: "_s + arguments.at(i));
            ttl = *chosen;
        } else if (!text) {
            text = argument;
        } else {
            return junkUsage(u"add-text takes one text"_s);
        }
    }
    // Tests whether a text was given, not whether it has content: an empty argument still counts
    // as the text.
    if (!text)
        return junkUsage(u"add-text needs a text"_s);
    JunkStore &store = JunkStore::shared();
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = JunkKind::Text;
    item.plainText = *text;
    item.source = JunkSource::Manual;
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.setTTL(ttl);
    item.pinned = pinned;
    store.add(item);
    // This wait has to come first, because the two checks below ask how the save went, and that is
    // known only once it has ended.
    if (const int unfinished = finishJunkStore(store))
        return unfinished;
    // A scrap that never reached the file is gone at the next start: it was not added.
    if (const std::optional<QString> error = store.lastSaveError()) {
        printError(u"junk: the scrap was not saved: "_s + *error);
        return 1;
    }
    if (store.leftOutOfFile(item.id)) {
        printError(u"junk: the scrap was not kept: the scraps store is full with pinned or newer scraps. Unpin or "
                   "remove some, then add it again."_s);
        return 1;
    }
    printOut("added " + junkItemLine(item) + '\n');
    return 0;
}

// The store takes the picture asynchronously and answers through a callback, so this function
// processes events until the answer or the deadline comes. The id is made here rather than by the
// store, which lets the new scrap be found in the list afterwards.
int addImage(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return junkUsage(u"add-image takes one file"_s);
    const std::optional<Picture> picture = Picture::load(arguments.first());
    if (!picture) {
        printError(u"junk: not a picture this system reads: "_s + arguments.first());
        return 1;
    }
    JunkStore &store = JunkStore::shared();
    const QUuid id = QUuid::createUuid();
    // Has three states: empty while no answer has come, false when the store reports failure, true
    // when the picture is stored. The test after the loop treats empty and false alike, so a
    // timeout also ends in status 1.
    std::optional<bool> added;
    store.addImage(store.mediaDir(),
        id,
        *picture,
        QString(),
        JunkStore::kThumbMax,
        JunkSource::Manual,
        JunkTTL::defaultLifetime(),
        false,
        std::nullopt,
        std::nullopt,
        [&](bool result) { added = result; });
    const QDeadlineTimer deadline(kSettle);
    while (!added && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (added != true) {
        printError(u"junk: the picture was not stored"_s);
        finishJunkStore(store);
        return 1;
    }
    // The callback brings only a bool, so the finished scrap is looked up by its id to print its
    // line.
    for (const JunkItem &item : store.items()) {
        if (item.id == id)
            printOut("added " + junkItemLine(item) + '\n');
    }
    return finishJunkStore(store);
}

// An id that is well formed but unknown is not an error: it gets its own message, and the exit
// status still depends only on the file work. A malformed id is a usage error.
int junkRemove(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return junkUsage(u"remove takes one id"_s);
    const std::optional<QUuid> id = JunkItem::idFromText(arguments.first());
    if (!id)
        return junkUsage(u"not a scrap id: "_s + arguments.first());
    JunkStore &store = JunkStore::shared();
    // The count tells whether anything was removed: 5 scraps before and 4 after means the id was
    // found, 5 and 5 means it was not.
    const qsizetype before = store.items().size();
    store.remove(*id);
    if (store.items().size() < before)
        printOut("removed " + JunkItem::idText(*id).toUtf8() + '\n');
    else
        printOut("no scrap has the id " + JunkItem::idText(*id).toUtf8() + '\n');
    return finishJunkStore(store);
}

int junkPurge(const QStringList &arguments)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Either no arguments or exactly the pair is accepted. A lone --now, or anything after the
    // date, falls to the usage error below.
    if (arguments.size() == 2 && arguments.first() == u"--now"_s) {
        const std::optional<QDateTime> given = InternetDate::parse(arguments.at(1));
        if (!given)
            return junkUsage(u"not a date: "_s + arguments.at(1));
        now = *given;
    } else if (!arguments.isEmpty()) {
        return junkUsage(u"purge takes only --now <date>"_s);
    }
    JunkStore &store = JunkStore::shared();
    // A copy of the list from before the purge, since scraps that the purge takes out could no
    // longer be read from the store for the report.
    const QList<JunkItem> before = store.items();
    store.purgeExpired(now);
    for (const JunkItem &item : before) {
        if (item.expiresAt <= now)
            printOut("expired " + JunkItem::idText(item.id).toUtf8() + '\n');
    }
    return finishJunkStore(store);
}

int junkSubcommand(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return junkUsage(u"a subcommand is needed"_s);
    const QString subcommand = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (subcommand == u"list"_s)
        return junkList(rest);
    if (subcommand == u"add-text"_s)
        return addText(rest);
    if (subcommand == u"add-image"_s)
        return addImage(rest);
    if (subcommand == u"remove"_s)
        return junkRemove(rest);
    if (subcommand == u"purge"_s)
        return junkPurge(rest);
    if (subcommand == u"watch"_s)
        return junkWatch(rest);
    if (subcommand == u"copy"_s)
        return junkCopy(rest);
    if (subcommand == u"hotkeys"_s)
        return junkHotKeys(rest);
    if (subcommand == u"reindex"_s)
        return junkReindex(rest);
    if (subcommand == u"search"_s)
        return junkSearch(rest);
    if (subcommand == u"penwick"_s)
        return junkPenwick(rest);
    return junkUsage(u"unknown subcommand "_s + subcommand);
}

// The status is fixed before the last flush, whose outcome does not change it. The flush also
// follows usage errors and the subcommands that live in other files.
int junkCommand(const QStringList &arguments)
{
    const int status = junkSubcommand(arguments);
    // The store starts file work of its own when it opens (the sweep of temporaries that killed
    // saves left): the process ends once that is done, never while its worker still runs.
    JunkStore::flushSharedNow();
    return status;
}

} // namespace

int finishJunkStore(JunkStore &store)
{
    if (!store.flushNow(kSettle)) {
        printError(u"junk: the store's file work did not finish in time"_s);
        return 1;
    }
    return 0;
}

// A scrap without a line form still gets a placeholder with its id, so the listing keeps one entry
// for each scrap.
QByteArray junkItemLine(const JunkItem &item)
{
    return item.toLine().value_or(QByteArray("<no JSON form> ") + JunkItem::idText(item.id).toUtf8());
}

std::vector<ToolCommand> junkCommands()
{
    std::vector<ToolCommand> commands;
    commands.push_back({ u"junk"_s, QString(kJunkUsage), junkCommand });
    return commands;
}
