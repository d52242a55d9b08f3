/*
 * Carries out the junk commands that need a live event loop: watching the clipboard, copying a
 * scrap to it and trying the hotkeys. Each parses one optional seconds argument, connects its
 * printing callbacks, starts the shared object and then turns the loop until time, a signal or a
 * condition ends it. Lines are flushed as they are printed, so another program can follow them.
 * The watch and copy paths close by passing the store to finishJunkStore once it is open.
 */
#include "JunkClipboardCommands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include "Junk/ClipboardCapture.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkFeatureGate.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkStore.h"
#include "JunkCommands.h"
#include "Platform/AppLifecycle.h"
#include "Platform/Pasteboard.h"
#include "ToolCommand.h"

using namespace Qt::StringLiterals;

namespace
{

int clipboardUsage(const QString &reason)
{
    printError(u"junk: "_s + reason
        + u" (usage: velmora-tool junk watch [--seconds N] | copy <id> [--hold N] | hotkeys [--seconds N])"_s);
    return kUsageExit;
}

// `--<name> N` as the only option; `fallback` when absent, none when malformed.
std::optional<int> secondsOption(const QStringList &arguments, const QString &name, int fallback)
{
    if (arguments.isEmpty())
        return fallback;
    bool ok = false;
    // `--seconds 5` gives 5. A lone `5`, a wrong name or text that is no number leaves `ok` false,
    // and `--seconds -1` parses but is refused as negative.
    const int seconds = arguments.size() == 2 && arguments.first() == name ? arguments.at(1).toInt(&ok) : -1;
    return ok && seconds >= 0 ? std::optional<int>(seconds) : std::nullopt;
}

// Turns the event loop for `seconds` (0: until a stop signal), or until SIGTERM, SIGINT or
// SIGHUP, or until `done` says so.
void runFor(int seconds, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    AppLifecycle lifecycle;
    // A stop signal ends only this loop, so the caller can still stop its watcher and finish the
    // store.
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &loop, &QEventLoop::quit);
    if (seconds > 0)
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
    // The condition has no signal of its own, so it is polled ten times a second. Without one, the
    // timer never starts.
    QTimer check;
    if (done) {
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        check.start(100);
    }
    loop.exec();
}

} // namespace

bool isJunkClipboardCommand(const QStringList &arguments)
{
    static const QStringList verbs = { u"watch"_s, u"copy"_s, u"hotkeys"_s };
    // The list still holds the program name at index 0, so the verb is at index 2. The size test
    // comes first because at() requires a valid index.
    return arguments.size() >= 3 && arguments.at(1) == u"junk"_s && verbs.contains(arguments.at(2));
}

int junkWatch(const QStringList &arguments)
{
    const std::optional<int> seconds = secondsOption(arguments, u"--seconds"_s, 0);
    if (!seconds)
        return clipboardUsage(u"watch takes only --seconds <whole seconds>"_s);
    if (!junkInEffect()) {
        printError(u"junk: Zozi Zore is switched off"_s);
        return 1;
    }
    if (!ClipboardCapture::shared().enabled()) {
        printError(u"junk: clipboard capture is switched off"_s);
        return 1;
    }
    JunkStore &store = JunkStore::shared();
    // Scraps already stored count as known, so only later ones are printed. An id stays here after
    // its scrap is removed, and a change to a known scrap prints nothing.
    QSet<QUuid> known;
    for (const JunkItem &item : store.items())
        known.insert(item.id);
    QObject::connect(&store, &JunkStore::itemsChanged, &store, [&] {
        for (const JunkItem &item : store.items()) {
            if (!known.contains(item.id)) {
                known.insert(item.id);
                printOut("added " + junkItemLine(item) + '\n');
            }
        }
        std::fflush(stdout);
    });
    JunkClipboardWatcher &watcher = JunkClipboardWatcher::shared();
    // Connected before the watcher starts, so the first change it sees is printed as well.
    QObject::connect(&watcher, &JunkClipboardWatcher::changeSeen, &watcher, [](qint64 count) {
        printOut("change " + QByteArray::number(count) + '\n');
        std::fflush(stdout);
    });
    watcher.start();
    // "watching" is printed only once the watcher runs, so a reader can take that line as the sign
    // to begin.
    if (!watcher.isRunning())
        return 1;
    printOut("watching\n");
    std::fflush(stdout);
    runFor(*seconds);
    watcher.stop();
    return finishJunkStore(store);
}

int junkCopy(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return clipboardUsage(u"copy needs a scrap id"_s);
    const std::optional<QUuid> id = JunkItem::idFromText(arguments.first());
    if (!id)
        return clipboardUsage(u"not a scrap id: "_s + arguments.first());
    // 0 means no hold here, but runFor takes 0 as no time limit, which is why the call below is
    // made only for a positive value.
    const std::optional<int> hold = secondsOption(arguments.mid(1), u"--hold"_s, 0);
    if (!hold)
        return clipboardUsage(u"copy takes only --hold <whole seconds>"_s);
    if (!Pasteboard::isWatchable()) {
        printError(u"junk: the clipboard is not available on this system"_s);
        return 1;
    }
    JunkStore &store = JunkStore::shared();
    for (const JunkItem &item : store.items()) {
        if (item.id != *id)
            continue;
        copyScrapToPasteboard(item);
        // Read right after the copy, this count is the mark for our own write. If it is 7 and a
        // later check reads 8, the clipboard has changed since and the hold ends.
        const qint64 written = Pasteboard::changeCount();
        printOut("copied " + JunkItem::idText(item.id).toUtf8() + '\n');
        std::fflush(stdout);
        // X11 serves the clipboard from its owner: stay until the time is up or another
        // program has taken it.
        if (*hold > 0)
            runFor(*hold, [written] { return Pasteboard::changeCount() != written; });
        return finishJunkStore(store);
    }
    printError(u"junk: no scrap has the id "_s + JunkItem::idText(*id));
    // The result is not needed: an unknown id exits with 1 however the store finishes.
    finishJunkStore(store);
    return 1;
}

int junkHotKeys(const QStringList &arguments)
{
    const std::optional<int> seconds = secondsOption(arguments, u"--seconds"_s, 0);
    if (!seconds)
        return clipboardUsage(u"hotkeys takes only --seconds <whole seconds>"_s);
    // Makes a callback that prints one fixed word. It captures the pointer by copy, and the string
    // literals passed below last as long as the program.
    auto said = [](const char *action) {
        return [action] {
            printOut(QByteArray(action) + '\n');
            std::fflush(stdout);
        };
    };
    GlobalHotKey &apps = GlobalHotKey::shared();
    apps.setTrigger(said("apps"));
    apps.installHandler();
    JunkHotKeys &junk = JunkHotKeys::shared();
    junk.setAction(JunkHotKeys::Action::Open, said("open"));
    junk.setAction(JunkHotKeys::Action::Capture, said("capture"));
    junk.setAction(JunkHotKeys::Action::NewNote, said("new note"));
    junk.setAction(JunkHotKeys::Action::TogglePosition, said("toggle position"));
    junk.installHandler();
    // Registration comes after the actions and handlers, so a key pressed at once already has its
    // line to print.
    apps.reregister();
    junk.registerAll();
    // True while every enabled shortcut is registered. One that is switched off does not count
    // against it, but an enabled one that could not be registered turns the exit status to 1.
    bool all = !apps.enabled() || apps.isRegistered();
    if (apps.isRegistered())
        printOut("registered " + apps.currentPreset().label.toUtf8() + " (apps)\n");
    for (JunkHotKeys::Action action : JunkHotKeys::kActions) {
        if (junk.isRegistered(action))
            printOut(
                "registered " + junk.preset(action).label.toUtf8() + " id=" + QByteArray::number(int(action)) + '\n');
        else if (junk.enabled(action))
            all = false;
    }
    std::fflush(stdout);
    // With a failed registration and no time given, the command returns at once instead of waiting
    // for a signal. With `--seconds 10` it still runs, so the shortcuts that did register can be
    // tried.
    if (*seconds > 0 || all)
        runFor(*seconds);
    return all ? 0 : 1;
}
