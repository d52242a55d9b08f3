/*
 * Drives cloud accounts, transfers, the browser sign-in, the mounted cloud volume and the
 * file-provider route from the command line. Each command checks its arguments, calls the
 * application's managers and waits: in awaitFinished for a future, in an event loop for work that
 * reports by signal or callback. Account settings and credentials arrive as JSON on standard input
 * and are checked whole before anything is created from them. The commands that keep a volume, a
 * route or a server alive stay in the application's event loop and take down what they started
 * before they leave it.
 */
#include "CloudCommands.h"

#include <cstdio>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include "Cloud/CloudLaunch.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/CloudRoots.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Cloud/RcloneAuth.h"
#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/RecordJson.h"
#include "Platform/AppLifecycle.h"
#include "Platform/PlatformTexts.h"
#include "Platform/UserDefaults.h"
#include "RelocationCommands.h"
#include "Remotes/ConnectionDiagnosis.h"
#include "Remotes/CredentialSaver.h"

using namespace Qt::StringLiterals;

namespace
{

// The exit status of a child a signal ended, as shells report it.
constexpr int kSignalExitBase = 128;

// Runs the event loop until the future finishes, asleep between events: the account script's
// replies come through it. (processEvents with a time limit never sleeps, and a spinning
// main thread takes a core from the very children it waits for.)
template <typename T> T awaitFinished(QFuture<T> future)
{
    // A finished future needs no loop at all. One that finishes after the second test below still
    // ends the loop, because the watcher delivers the finish as an event, which waits until the
    // loop runs.
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    // A future of void has no value to return, so for it the wait is the whole effect.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// The text is escaped before the line end is added, so control bytes inside it cannot pass for the
// end of the line.
void printEscapedLine(const QString &text)
{
    printOut(escapeControlBytes(text.toUtf8()) + '\n');
}

// One line of tab-separated fields, each with its control bytes escaped.
void printFields(const QStringList &fields)
{
    QByteArray line;
    for (const QString &field : fields)
        line += (line.isEmpty() ? QByteArray() : QByteArray("\t")) + escapeControlBytes(field.toUtf8());
    printOut(line + '\n');
}

// The output goes to standard output for a failed run as well; only the exit status tells the two
// apart.
int printRunResult(const RcloneRunResult &result)
{
    if (!result.output.isEmpty())
        printOut(result.output.toUtf8() + '\n');
    return result.ok ? 0 : 1;
}

// Reads until the end of input, so it holds the command until the writer closes its side. An input
// that cannot be opened counts as empty.
QByteArray readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return input.readAll();
}

// A JSON object of settings, or an array of [key, value] pairs kept in their order.
std::optional<RcloneClient::Pairs> pairsOf(const QByteArray &text)
{
    const nlohmann::json parsed = RecordJson::parse(text);
    RcloneClient::Pairs pairs;
    if (parsed.is_object()) {
        // An object yields its settings sorted by key, because the JSON library keeps them that
        // way: {"b":"1","a":"2"} gives a, then b. Where the order matters the caller sends
        // [["b","1"],["a","2"]], which stays as written. In both forms one value that is not a
        // text rejects the whole input.
        for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
            if (!it->is_string())
                return std::nullopt;
            pairs.append({ QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()) });
        }
        return pairs;
    }
    if (!parsed.is_array())
        return std::nullopt;
    for (const nlohmann::json &pair : parsed) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return std::nullopt;
        pairs.append({ QString::fromStdString(pair[0].get<std::string>()), QString::fromStdString(pair[1].get<std::string>()) });
    }
    return pairs;
}

int rcloneCommand(const QStringList &args)
{
    if (args.value(0) == u"locate"_s && args.size() == 1) {
        const std::optional<QString> found = RcloneClient::locateRclone();
        if (!found) {
            printError(PlatformTexts::rcloneInstallText());
            return 1;
        }
        printEscapedLine(*found);
        return 0;
    }
    // The settings are read only once the verb and the number of arguments fit, so a mistyped
    // command answers without waiting for input.
    if (args.value(0) == u"config-create"_s && args.size() == 3) {
        const std::optional<RcloneClient::Pairs> pairs = pairsOf(readStandardInput());
        if (!pairs) {
            printError(u"velmora-tool: the settings on standard input are not a JSON object of texts"_s);
            return kUsageExit;
        }
        return printRunResult(awaitFinished(RcloneClient::configCreate(args[1], args[2], *pairs)));
    }
    printError(u"usage: velmora-tool rclone locate | rclone config-create <name> <type> < settings.json"_s);
    return kUsageExit;
}

// The test as the accounts window explains it: an S3 Express endpoint is never tested, and a
// failure of a known kind is put in plain words with the raw error at its end.
int explainedTest(RemoteManager &manager, const QString &name)
{
    awaitFinished(manager.refreshAccounts());
    // Stays empty when no account has this name; the endpoint question is then skipped and the
    // test itself reports on the name.
    QString type;
    for (const Remote &remote : manager.remotes()) {
        if (remote.name == name)
            type = remote.type;
    }
    ConnectionDiagnosis::Outcome outcome;
    std::optional<QString> endpoint;
    // Only s3 accounts are asked for their endpoint, since it decides nothing for other types. The
    // answer is needed before the test, because an Express endpoint replaces the test.
    if (type == u"s3"_s)
        endpoint = awaitFinished(RcloneClient::remoteConfigValue(name, u"endpoint"_s));
    if (endpoint && ConnectionDiagnosis::isExpressEndpoint(*endpoint)) {
        outcome = ConnectionDiagnosis::expressOutcome(*endpoint);
    } else {
        const auto [ok, message] = awaitFinished(manager.testRemote(name));
        outcome = ConnectionDiagnosis::diagnose(type, { ok, message });
    }
    // Line by line, so the paragraphs read as paragraphs; every other control byte is escaped.
    for (const QString &line : outcome.message.split(u'\n'))
        printEscapedLine(line);
    return outcome.ok ? 0 : 1;
}

// Exit status of remotes add when its standard input does not describe an account.
constexpr int kBadInputExit = 2;

// What standard input says about the account to add. Each part may be missing from the JSON: the
// lists then stay empty, and without a display name addRemote uses the trimmed account name.
struct NewAccount {
    RcloneClient::Pairs parameters;
    QList<CredentialSaver::VaultEntry> vaultEntries;
    std::optional<QString> displayName;
};

// {"parameters": settings as `pairsOf` takes them, "vaultEntries": [{"field", "value"}…],
// "displayName": optional}; or why not, in one line.
Result<NewAccount, QString> newAccountOf(const QByteArray &text)
{
    using Read = Result<NewAccount, QString>;
    const nlohmann::json parsed = RecordJson::parse(text);
    if (!parsed.is_object())
        return Read::failure(u"standard input is not a JSON object"_s);
    NewAccount account;
    if (const auto found = parsed.find("parameters"); found != parsed.end()) {
        // Turned back into text because pairsOf takes text; a list of pairs keeps its order on the
        // way.
        const std::optional<RcloneClient::Pairs> pairs = pairsOf(QByteArray::fromStdString(found->dump()));
        if (!pairs)
            return Read::failure(u"\"parameters\" is not an object or a list of [key, value] texts"_s);
        account.parameters = *pairs;
    }
    if (const auto found = parsed.find("vaultEntries"); found != parsed.end()) {
        if (!found->is_array())
            return Read::failure(u"\"vaultEntries\" is not a list"_s);
        for (const nlohmann::json &entry : *found) {
            // An entry that is no object gets end iterators here, since find belongs to objects.
            // The condition below tests for the object and for both iterators before it
            // dereferences them, so its order must stay.
            const auto field = entry.is_object() ? entry.find("field") : entry.end();
            const auto value = entry.is_object() ? entry.find("value") : entry.end();
            if (!entry.is_object() || field == entry.end() || value == entry.end() || !field->is_string()
                || !value->is_string())
                return Read::failure(u"each vault entry needs a text \"field\" and \"value\""_s);
            account.vaultEntries.append(
                { QString::fromStdString(field->get<std::string>()), QString::fromStdString(value->get<std::string>()) });
        }
    }
    if (const auto found = parsed.find("displayName"); found != parsed.end()) {
        if (!found->is_string())
            return Read::failure(u"\"displayName\" is not a text"_s);
        account.displayName = QString::fromStdString(found->get<std::string>());
    }
    return account;
}

// remotes add <type> <name> [--warn <id>]…; the secrets come on standard input only.
int addRemote(const QStringList &args)
{
    // The verb is already cut off, so the type is args[0], the name args[1], and the options start
    // at 2. They are read in pairs: after "s3 work", "--warn a --warn b" gives a at i = 2 and b at
    // i = 4. A --warn without an id, or any other word in its place, ends in the usage line before
    // standard input is read.
    QStringList warnings;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (args[i] != u"--warn"_s || i + 1 >= args.size()) {
            printError(u"usage: velmora-tool remotes add <type> <name> [--warn <id>]… < account.json"_s);
            return kUsageExit;
        }
        warnings.append(args[i + 1]);
    }
    const Result<NewAccount, QString> account = newAccountOf(readStandardInput());
    if (!account) {
        printError(u"velmora-tool: "_s + account.error());
        return kBadInputExit;
    }
    const NewAccount &read = account.value();
    // The command line gives the type before the name, while save takes the name first. The name
    // is passed as typed; only the display name made from it is trimmed.
    const CredentialSaver::SaveResult saved = awaitFinished(CredentialSaver::save(
        args[1], args[0], read.parameters, read.vaultEntries, read.displayName.value_or(args[1].trimmed()), warnings));
    printEscapedLine(saved.ok ? u"ok"_s : saved.error.value_or(QString()));
    return saved.ok ? 0 : 1;
}

// Dispatches on the verb together with the number of arguments. Listing verbs refresh the manager
// first and print what it then holds, and they exit 0 for an empty list as well.
int remotes(const QStringList &args)
{
    RemoteManager &manager = RemoteManager::shared();
    const QString verb = args.value(0);
    if (verb == u"list"_s && args.size() == 1) {
        awaitFinished(manager.refresh());
        for (const Remote &remote : manager.remotes())
            printFields({ remote.name, remote.type });
        return 0;
    }
    if (verb == u"types"_s && args.size() == 1) {
        awaitFinished(manager.refresh());
        for (const RemoteType &type : manager.availableTypes())
            printFields({ type.id, type.name, type.icon, type.oauth ? u"oauth"_s : u"-"_s });
        return 0;
    }
    if (verb == u"test"_s && args.size() == 2) {
        const auto [ok, message] = awaitFinished(manager.testRemote(args[1]));
        printEscapedLine(message);
        return ok ? 0 : 1;
    }
    if (verb == u"test"_s && args.size() == 3 && args[2] == u"--explain"_s)
        return explainedTest(manager, args[1]);
    if (verb == u"remove"_s && args.size() == 2) {
        awaitFinished(manager.removeRemote(args[1]));
        // Success is read off the manager's list after the removal and not from a reply, so a name
        // the list does not hold counts as gone.
        const bool gone = std::none_of(manager.remotes().cbegin(), manager.remotes().cend(), [&args](const Remote &r) {
            return r.name == args[1];
        });
        return gone ? 0 : 1;
    }
    if (verb == u"add"_s && args.size() >= 3)
        return addRemote(args.mid(1));
    if (verb == u"folders"_s && (args.size() == 2 || args.size() == 3)) {
        for (const QString &folder : awaitFinished(manager.listFolders(args[1], args.value(2))))
            printEscapedLine(folder);
        return 0;
    }
    printError(u"usage: velmora-tool remotes list | types | test <name> [--explain] | remove <name> | add <type> <name> [--warn <id>]… | folders <name> [path]"_s);
    return kUsageExit;
}

// Builds a job from its JSON, or gives null when the text is no object, the mode is unknown, or
// the source or destination is missing. The remaining settings are optional and keep the job's own
// defaults: with "transfers": 8 and no "checkers", only the first number changes.
std::shared_ptr<SyncJob> jobFrom(const QByteArray &text)
{
    const nlohmann::json object = RecordJson::parse(text);
    if (!object.is_object())
        return nullptr;
    const std::optional<JobMode> mode = jobModeFromRaw(RecordJson::string(object, "mode").value_or(QString()));
    const std::optional<QString> source = RecordJson::string(object, "source");
    const std::optional<QString> destination = RecordJson::string(object, "destination");
    if (!mode || !source || !destination)
        return nullptr;
    auto job = std::make_shared<SyncJob>(*mode, *source, *destination);
    job->bandwidthLimit = RecordJson::string(object, "bandwidthLimit");
    job->transfers = RecordJson::int64(object, "transfers").value_or(job->transfers);
    job->checkers = RecordJson::int64(object, "checkers").value_or(job->checkers);
    // Each key is paired with the address of the job's flag it sets. Only a JSON boolean is
    // accepted; the text "true" leaves the flag as it was.
    for (const auto &[key, flag] : { std::pair { "dryRun", &job->dryRun }, std::pair { "bisyncResync", &job->bisyncResync } }) {
        if (const nlohmann::json *value = RecordJson::field(object, key); value && value->is_boolean())
            *flag = value->get<bool>();
    }
    return job;
}

int transferCommand(const QStringList &args)
{
    if (args.size() != 1) {
        printError(u"usage: velmora-tool transfer <job.json>"_s);
        return kUsageExit;
    }
    QFile file(args[0]);
    // A file that cannot be opened and one that holds no usable job both end as null, and so share
    // one message.
    const std::shared_ptr<SyncJob> job = file.open(QIODevice::ReadOnly) ? jobFrom(file.readAll()) : nullptr;
    if (!job) {
        printError(u"velmora-tool: "_s + args[0] + u" is not a readable job (mode, source, destination)"_s);
        return kUsageExit;
    }
    // The command line as the application builds it: the accounts known (their types choose
    // --checksum; the catalogue of types plays no part), the program's flags asked. The two
    // questions go out together.
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    // Started here but awaited only after the accounts, so the two waits overlap. Without rclone a
    // ready future takes its place, and the code below needs no second case.
    const QFuture<bool> probed = rclone ? RcloneClient::probePartialSuffix(*rclone) : QtFuture::makeReadyFuture(false);
    awaitFinished(RemoteManager::shared().refreshAccounts());
    awaitFinished(probed);
    // Empty while the child runs, so it is both the flag for the wait and the status to return. A
    // child ended by signal 15 gives 128 + 15 = 143; a normal exit passes its own status through.
    std::optional<int> exitStatus;
    QObject owner;
    const auto started = RcloneClient::startTransfer(
        *job,
        [](const JobProgress &p) {
            printEscapedLine(u"progress bytes=%1 total=%2 files=%3/%4 errors=%5"_s.arg(p.bytesTransferred)
                                 .arg(p.bytesTotal)
                                 .arg(p.filesTransferred)
                                 .arg(p.filesTotal)
                                 .arg(p.errors));
        },
        [](const QString &line) { printEscapedLine(line); },
        [&exitStatus](int status, bool signalled) { exitStatus = signalled ? kSignalExitBase + status : status; },
        &owner);
    if (!started) {
        printError(message(started.error()));
        return 1;
    }
    // The callbacks that print progress and set the status need events to be processed, and
    // without a time limit this call sleeps between them.
    while (!exitStatus)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::fflush(stdout);
    return *exitStatus;
}

int cloudRoots(const QStringList &args)
{
    if (!args.isEmpty()) {
        printError(u"usage: velmora-tool cloud-roots"_s);
        return kUsageExit;
    }
    CloudRoots &roots = CloudRoots::shared();
    awaitFinished(roots.refresh());
    // No refresh time means that no refresh has succeeded, which exits 1. A refresh that found no
    // roots prints nothing and exits 0.
    if (!roots.lastRefresh())
        return 1;
    for (const CloudRoot &root : roots.roots())
        printFields({ root.label, root.path });
    return 0;
}

// The step as one line: its case and its payload.
QString stepLine(const RcloneAuth::Step &step)
{
    using Kind = RcloneAuth::Step::Kind;
    switch (step.kind) {
    case Kind::Idle:
        return u"idle"_s;
    case Kind::Starting:
        return u"starting"_s;
    case Kind::OpeningBrowser:
        return u"openingBrowser "_s + step.address.toString(QUrl::FullyEncoded);
    case Kind::WaitingForSignIn:
        return u"waitingForSignIn"_s;
    case Kind::Saving:
        return u"saving"_s;
    case Kind::Succeeded:
        return u"succeeded "_s + step.remoteName;
    case Kind::Failed:
        return u"failed "_s + step.message;
    case Kind::Cancelled:
        return u"cancelled"_s;
    }
    // Reached only by a value outside the cases above, since each of them returns.
    return {};
}

// The browser sign-in of a new account, the address printed instead of opened. SIGINT or
// SIGTERM cancels it. 0 succeeded, 1 failed, 2 cancelled.
int rcloneAuth(const QStringList &args)
{
    const QString usage = u"usage: velmora-tool rclone-auth <name> <type> [< {\"client_id\": …, \"client_secret\": …}]"_s;
    if (args.size() != 2) {
        printError(usage);
        return kUsageExit;
    }
    // Both stay empty when no input is given, and either may be missing from the object, so start
    // can be called without a client of one's own.
    std::optional<QString> clientId;
    std::optional<QString> clientSecret;
    // A terminal has no client to give: nothing is read from it.
    const QByteArray input = ::isatty(STDIN_FILENO) ? QByteArray() : readStandardInput().trimmed();
    // Empty input, such as from /dev/null, is accepted as no client; anything else must be a JSON
    // object.
    if (!input.isEmpty()) {
        const nlohmann::json client = RecordJson::parse(input);
        if (!client.is_object()) {
            printError(usage);
            return kUsageExit;
        }
        clientId = RecordJson::string(client, "client_id");
        clientSecret = RecordJson::string(client, "client_secret");
    }
    AppLifecycle lifecycle;
    RcloneAuth auth;
    auth.setAddressOpener(
        [](const QUrl &address) { printEscapedLine(u"address "_s + address.toString(QUrl::FullyEncoded)); });
    // -1 stands for no final step yet. The timer below leaves the loop only for values from 0 up.
    int exitCode = -1;
    // Records the outcome but does not leave the loop, because the sign-in may still be running
    // when its final step is announced. Each step is flushed at once, so a reader on a pipe can
    // act on the address while the sign-in waits.
    QObject::connect(&auth, &RcloneAuth::stepChanged, &auth, [&auth, &exitCode] {
        printEscapedLine(u"step "_s + stepLine(auth.step()));
        std::fflush(stdout);
        switch (auth.step().kind) {
        case RcloneAuth::Step::Kind::Succeeded:
            exitCode = 0;
            break;
        case RcloneAuth::Step::Kind::Failed:
            exitCode = 1;
            break;
        case RcloneAuth::Step::Kind::Cancelled:
            exitCode = 2;
            break;
        default:
            break;
        }
    });
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &auth, [&auth] { auth.cancel(); });
    // A run has ended once its step is final and nothing of it runs: rclone has exited and a
    // remote written for a failed run is removed.
    QTimer settle;
    // Polling from the loop also covers a sign-in that fails inside start: an exit asked for
    // before exec runs would have no effect, whereas this timer fires only once the loop is
    // running.
    QObject::connect(&settle, &QTimer::timeout, &auth, [&auth, &exitCode] {
        if (exitCode >= 0 && !auth.isRunning())
            QCoreApplication::exit(exitCode);
    });
    settle.start(50);
    auth.start(args[0], args[1], clientId, clientSecret);
    QCoreApplication::exec();
    std::fflush(stdout);
    return exitCode;
}

// The volume's members as the remotes window lists them: one line each, tab-separated.
QString entryKind(const CloudMountManager::Entry &entry)
{
    // Tested first, so a local entry is reported as local whatever its peer says; of the others,
    // an entry with a peer is a device and one without is an account.
    if (entry.isLocal)
        return u"local"_s;
    return entry.peer ? u"device"_s : u"account"_s;
}

// The accounts from the account script and this computer's folder on the drive, as a start
// finds them. No bridge manager is set here, so paired devices are not members.
void loadMembers(CloudMountManager &volume)
{
    awaitFinished(RemoteManager::shared().refreshAccounts());
    awaitFinished(volume.refreshCachedHome());
}

// Starts the volume as a launch does and keeps it until SIGTERM or the end of standard input,
// then quits through the quit path. Lines on standard input: enable, disable, include <id>,
// exclude <id>, repair.
int cloudVolumeRun(bool enable)
{
    // Stored before the volume is started at the end of this method, so that startIfEnabled finds
    // it switched on.
    if (enable)
        UserDefaults::shared().setValue(QString::fromUtf16(CloudMountManager::kEnabledKey), true);
    awaitFinished(RemoteManager::shared().refreshAccounts());
    CloudMountManager &volume = CloudMountManager::shared();
    // Each line at once: whoever reads them is waiting for one.
    QObject::connect(&volume, &CloudMountManager::logged, [](const QString &message) {
        printEscapedLine(message);
        std::fflush(stdout);
    });
    AppLifecycle lifecycle;
    bool quitting = false;
    // Both a termination request and the end of standard input lead here, possibly one after the
    // other; the flag keeps the shutdown from running twice. The volume is shut down before the
    // loop is told to exit.
    const auto quit = [&volume, &quitting] {
        if (quitting)
            return;
        quitting = true;
        volume.shutdownNow();
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &volume, quit);
    // Holds bytes until their line is complete: "ena" followed by "ble\n" in the next read makes
    // one enable. Decoding waits for the whole line too, so a UTF-8 character split between two
    // reads stays intact.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &volume, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A read error is treated like the end of input. The notifier is switched off because a
        // descriptor at its end stays readable and would fire again and again.
        if (got <= 0) {
            input.setEnabled(false);
            quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == u"enable"_s)
                volume.setEnabled(true);
            else if (line == u"disable"_s)
                volume.setEnabled(false);
            else if (line.startsWith(u"include "_s))
                volume.setIncluded(line.mid(8), true);
            else if (line.startsWith(u"exclude "_s))
                volume.setIncluded(line.mid(8), false);
            else if (line == u"repair"_s)
                volume.requestRemount();
            else if (!line.isEmpty())
                printError(u"velmora-tool: unknown line "_s + line);
        }
    });
    // Comes after the connections, so that what the start logs is printed and a termination
    // request during it is heard.
    volume.startIfEnabled(false);
    return QCoreApplication::exec();
}

int cloudVolume(const QStringList &args)
{
    // Handled before the local volume below is made, because run works on the shared volume. The
    // second argument can only be --enable here, so the count serves as the flag.
    if (args.value(0) == u"run"_s && (args.size() == 1 || (args.size() == 2 && args[1] == u"--enable"_s)))
        return cloudVolumeRun(args.size() == 2);
    const QString usage
        = u"usage: velmora-tool cloud-volume entries | build-config | mounts | unmount <path> | run [--enable]"_s;
    const QString verb = args.value(0);
    // The one-shot verbs use a volume of their own that lasts for this call. Its log is connected
    // before any of them runs, so log lines appear among the output.
    CloudMountManager volume;
    QObject::connect(&volume, &CloudMountManager::logged, [](const QString &message) { printEscapedLine(message); });
    if (verb == u"entries"_s && args.size() == 1) {
        loadMembers(volume);
        for (const CloudMountManager::Entry &entry : volume.entries()) {
            // The third column depends on the kind of member: the local path for this computer's
            // folder, the remote for the others. A missing value prints as an empty field.
            printFields({ entry.id,
                entryKind(entry),
                entry.isLocal ? entry.localPath.value_or(QString()) : entry.remote.value_or(QString()),
                entry.kind.value_or(QString()),
                entry.icon,
                volume.disabledIDs().contains(entry.id) ? u"off"_s : u"on"_s });
        }
        return 0;
    }
    if (verb == u"build-config"_s && args.size() == 1) {
        loadMembers(volume);
        const std::optional<QString> rclone = RcloneClient::locateRclone();
        if (!rclone) {
            printError(u"velmora-tool: rclone was not found"_s);
            return 1;
        }
        // Members switched off are already left out by activeEntries, and those with a peer are
        // dropped here, so the configuration is built for accounts and the local folder.
        QList<CloudMountManager::Entry> members;
        for (const CloudMountManager::Entry &entry : volume.activeEntries()) {
            if (!entry.peer)
                members.append(entry);
        }
        // The returned text is the failure itself; an empty optional means the configuration was
        // built.
        const std::optional<QString> failure = awaitFinished(volume.buildConfig(*rclone, members));
        if (failure) {
            printError(*failure);
            return 1;
        }
        return 0;
    }
    if (verb == u"mounts"_s && args.size() == 1) {
        for (const QString &point : volume.systemMountPoints(volume.volumeName(), CloudMountManager::mountsRoot()))
            printEscapedLine(point);
        return 0;
    }
    if (verb == u"unmount"_s && args.size() == 2) {
        // The exit status and the line both follow from this answer: 0 with "unmounted", 1 with
        // "still mounted".
        const bool done = volume.unmount(args[1]);
        printEscapedLine(done ? u"unmounted "_s + args[1] : u"still mounted "_s + args[1]);
        return done ? 0 : 1;
    }
    printError(usage);
    return kUsageExit;
}

// The lines the volume's log gains from now on, their time stamps dropped, printed as they come.
class LogFollower
{
public:
    LogFollower()
        : m_file(CloudMountManager::logFilePath())
    {
        // Starting at the current size skips the lines of earlier runs. A file that does not exist
        // yet has size 0, so it will be followed from its beginning.
        m_offset = QFileInfo(m_file).size();
        // The callback holds a pointer to this object. The timer is a member and ends the
        // connection when it is destroyed, so no call can come after the object is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { follow(); });
        m_timer.start(100);
    }

    // Runs on the timer and can also be called directly to fetch the last lines before an exit. A
    // log that cannot be opened is simply tried again on the next call.
    void follow()
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // A file shorter than the offset was cut or replaced, so reading starts over: with an
        // offset of 900 and a size of 200, all 200 bytes are read.
        if (file.size() < m_offset)
            m_offset = 0;
        file.seek(m_offset);
        // Unfinished text at the end of the file stays here until a later call brings the rest of
        // its line.
        m_pending += file.readAll();
        m_offset = file.pos();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            // Two spaces separate the stamp from the message, and only the first such gap counts:
            // in "T  message" it is at 1, so the text from 3 on is printed. A line without a gap
            // is printed whole.
            const qsizetype gap = line.indexOf(u"  "_s);
            printEscapedLine(gap < 0 ? line : line.mid(gap + 2));
        }
        std::fflush(stdout);
    }

private:
    QString m_file;
    qint64 m_offset = 0;
    // Bytes read from the log that do not yet form a whole line.
    QByteArray m_pending;
    QTimer m_timer;
};

// Starts as a launch does with the volume switched on: the accounts refreshed, then the
// volume's start, and the file-provider route when it is preferred. On SIGTERM it quits as the
// application does: the route's teardown, and once its completion ran the volume's.
int fileProviderRun()
{
    UserDefaults::shared().setValue(QString::fromUtf16(CloudMountManager::kEnabledKey), true);
    // Created before the launch, so its offset lies ahead of the lines the launch will log.
    LogFollower follower;
    CloudLaunch launch;
    AppLifecycle lifecycle;
    bool quitting = false;
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &lifecycle, [&] {
        // The teardown takes its time and finishes in a callback, so a second termination request
        // may arrive meanwhile; it is ignored and the first one runs its course.
        if (quitting)
            return;
        quitting = true;
        launch.disableForTerminate([&] {
            printEscapedLine(u"quit: completion ran"_s);
            // The order matters: the volume is shut down once the route is gone, then the log is
            // read one last time for what that shutdown wrote, since the follower's timer no
            // longer fires after the exit.
            launch.shutdownNow();
            follower.follow();
            QCoreApplication::exit(0);
        });
    });
    // The volume's start sits in the callback because it needs the refreshed accounts. The
    // file-provider route is asked for outside it and does not depend on the callback.
    launch.refreshRemotes([&launch] { launch.startIfEnabled(false); });
    launch.enableAtLaunchIfPreferred();
    return QCoreApplication::exec();
}

int fileProvider(const QStringList &args)
{
    // Compares the whole list, so an extra argument brings the usage line instead of being
    // ignored.
    if (args == QStringList { u"run"_s })
        return fileProviderRun();
    printError(u"usage: velmora-tool file-provider run"_s);
    return kUsageExit;
}

// start: the file-provider route's loopback server as a launch starts it, kept until SIGTERM or
// the end of standard input and then stopped; its log lines go to standard error. stop: ends
// every such server of this user (those an earlier run left included).
int fpWebdav(const QStringList &args)
{
    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    if (args == QStringList { u"stop"_s }) {
        ruzoda.stopFileProviderRuzoda();
        return 0;
    }
    if (args != QStringList { u"start"_s }) {
        printError(u"usage: velmora-tool fp-webdav start | stop"_s);
        return kUsageExit;
    }
    if (!awaitFinished(ruzoda.startFileProviderRuzoda())) {
        // A failed start is stopped as well, so that nothing of the attempt is left running.
        ruzoda.stopFileProviderRuzoda();
        printError(u"velmora-tool: the loopback WebDAV server did not come up"_s);
        return 1;
    }
    // Printed only once the server is up and flushed at once, so whoever started this command can
    // wait for the line before connecting.
    printEscapedLine(u"serving"_s);
    std::fflush(stdout);
    AppLifecycle lifecycle;
    QObject context;
    bool quitting = false;
    // Can be reached from a termination request and from the end of input; the flag lets the
    // server be stopped only once.
    const auto quit = [&ruzoda, &quitting] {
        if (quitting)
            return;
        quitting = true;
        ruzoda.stopFileProviderRuzoda();
        QCoreApplication::exit(0);
    };
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &context, quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &context, [&] {
        char buffer[4096];
        // What arrives is read and dropped, since only the end of input has a meaning here.
        // Reading is still needed, or the notifier would keep firing for the same bytes. At the
        // end it is switched off for the same reason.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            quit();
        }
    });
    return QCoreApplication::exec();
}

} // namespace

// Each entry gives the command word, its usage text and its handler, which receives the arguments
// after that word. The handlers print usage texts of their own, so a change to a verb or option
// has to be made in both places.
std::vector<ToolCommand> cloudCommands()
{
    return {
        { u"rclone"_s, u"rclone locate | rclone config-create <name> <type> < settings.json"_s, rcloneCommand },
        { u"remotes"_s,
            u"remotes list | types | test <name> [--explain] | remove <name> | add <type> <name> [--warn <id>]… | folders <name> [path]"_s,
            remotes },
        { u"transfer"_s, u"transfer <job.json>"_s, transferCommand },
        { u"cloud-roots"_s, u"cloud-roots"_s, cloudRoots },
        { u"rclone-auth"_s, u"rclone-auth <name> <type> [< client.json]"_s, rcloneAuth },
        { u"cloud-volume"_s,
            u"cloud-volume entries | build-config | mounts | unmount <path> | run [--enable]"_s,
            cloudVolume },
        { u"file-provider"_s, u"file-provider run"_s, fileProvider },
        { u"fp-webdav"_s, u"fp-webdav start | stop"_s, fpWebdav },
    };
}
