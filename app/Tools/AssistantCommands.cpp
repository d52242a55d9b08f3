/*
 * Implements the assistant command, whose first argument picks a subcommand that queries the
 * intelligence provider, the knowledge index, the question entry or the machine itself and prints
 * JSON. Input comes from a status file, a JSON object on standard input or plain text arguments,
 * and is turned into the structs those services take; input that does not fit ends with a message
 * and the usage exit code. Provider futures are waited for by blocking, while a question turns an
 * event loop until its reply is there. Absent results are printed as null or left out, which keeps
 * them distinct from zero or empty text.
 */
#include "AssistantCommands.h"

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

#include "Assistant/AssistantMemory.h"
#include "Assistant/IntelligenceSelection.h"
#include "Assistant/QuestionEntry.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/MachineFacts.h"
#include "Platform/SentenceEmbedder.h"
#include "Service/ServiceStatus.h"

using namespace Qt::StringLiterals;

namespace
{

// Kept as a UTF-16 literal so that it can be constexpr, and converted where it is used. The same
// text serves the printed usage and the command table.
constexpr const char16_t *kAssistantUsage =
    u"assistant recommend [--status <status.json>] | plan [--status <status.json>] | "
    u"trend | classify | facts   (JSON on standard input, JSON out) | "
    u"index match|passages|answer <text>   (scores and results, JSON out) | "
    u"ask <question> [--status <status.json>]   (the Home tab's answer, JSON out)";
// The grounding notes the question entry asks the index for.
constexpr int kGroundingPassages = 4;
// Requests are a few fields; anything far larger is not one.
constexpr qint64 kMaxInput = 1024 * 1024;

// Returns the usage exit code so that a subcommand can print and leave in one statement. Without a
// problem text only the usage is printed.
int assistantUsage(const QString &problem = {})
{
    if (!problem.isEmpty())
        printError(u"velmora-tool assistant: "_s + problem);
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kAssistantUsage));
    return kUsageExit;
}

// Blocks the thread without turning an event loop. A future that needs events delivered on this
// thread to finish would therefore never do so; a subcommand with such a future has to wait as ask
// does.
template <typename T> T finishedResult(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Indented by two spaces. dump throws on text that is not valid UTF-8, so strings from Qt should
// enter the object through stdText.
void printJson(const nlohmann::json &value)
{
    printOut(QByteArray::fromStdString(value.dump(2)) + '\n');
}

// Gives nothing when the input cannot be opened, is too long, is not JSON or is JSON other than an
// object. Callers cannot tell these apart and report one message for them all.
std::optional<nlohmann::json> readInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte tells input that is too long from input that just fits: 1,048,576 bytes pass,
    // while 1,048,577 are refused instead of being cut and parsed.
    const QByteArray bytes = input.read(kMaxInput + 1);
    if (bytes.size() > kMaxInput)
        return std::nullopt;
    // The final false turns exceptions off, so malformed text comes back as a discarded value to
    // be tested below.
    nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// A member of the request: absent leaves `field` as it is; another type is an error.
bool readInteger(const nlohmann::json &object, const char *key, std::int64_t &field)
{
    const auto member = object.find(key);
    if (member == object.end())
        return true;
    // The parser holds non-negative integers as unsigned 64-bit, so one above INT64_MAX would
    // change its value when read as signed. 9223372036854775807 passes and 9223372036854775808 is
    // refused, as are 1.0 and "5".
    if (!member->is_number_integer() || (member->is_number_unsigned() && member->get<std::uint64_t>() > INT64_MAX))
        return false;
    field = member->get<std::int64_t>();
    return true;
}

// Follows the same contract as readInteger. Only JSON true and false count: 0, 1 and "true" are
// errors.
bool readBool(const nlohmann::json &object, const char *key, bool &field)
{
    const auto member = object.find(key);
    if (member == object.end())
        return true;
    if (!member->is_boolean())
        return false;
    field = member->get<bool>();
    return true;
}

// The chain stops at the first member of the wrong type and the half-filled struct is dropped, so
// no partial signals reach a caller. Unknown members are ignored, and an empty object yields the
// defaults of HomeSignals.
std::optional<HomeSignals> signalsFromJson(const nlohmann::json &object)
{
    HomeSignals home;
    const bool ok = readInteger(object, "internalFreeGB", home.internalFreeGB)
        && readInteger(object, "internalTotalGB", home.internalTotalGB)
        && readBool(object, "driveConnected", home.driveConnected)
        && readInteger(object, "bigAppCount", home.bigAppCount) && readInteger(object, "bigAppGB", home.bigAppGB)
        && readInteger(object, "snapshotCount", home.snapshotCount)
        && readInteger(object, "cloudAccountCount", home.cloudAccountCount) && readBool(object, "paused", home.paused)
        && readInteger(object, "lastFreedGB", home.lastFreedGB) && readInteger(object, "lowFreeGB", home.lowFreeGB)
        && readInteger(object, "criticalFreeGB", home.criticalFreeGB);
    if (!ok)
        return std::nullopt;
    return home;
}

// The signals the home screen builds from the service's status alone (no app scan, snapshot
// listing or cloud accounts yet).
HomeSignals signalsFromStatus(const ServiceStatus &status)
{
    HomeSignals home;
    home.internalFreeGB = status.internalFreeGb;
    home.internalTotalGB = status.internalTotalGb;
    // A mounted drive whose marker check did not pass counts as not connected.
    home.driveConnected = status.mounted && status.markerOk;
    home.paused = status.paused;
    home.lowFreeGB = status.lowSpaceWarnGb;
    home.criticalFreeGB = status.lowSpaceCriticalGb;
    return home;
}

// From --status <file>, else from the JSON request; none after an error was printed.
std::optional<HomeSignals> readSignals(const QStringList &arguments)
{
    // Standard input is read only when there are no arguments at all, so a mistyped option ends in
    // usage instead of waiting for input.
    if (arguments.size() == 2 && arguments.at(0) == u"--status"_s) {
        QFile file(arguments.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            printError(u"velmora-tool assistant: cannot read "_s + arguments.at(1) + u": "_s + file.errorString());
            return std::nullopt;
        }
        const Result<ServiceStatus, StatusDecodeError> status = ServiceStatus::decode(file.read(kMaxInput));
        if (!status) {
            printError(u"velmora-tool assistant: "_s + message(status.error()));
            return std::nullopt;
        }
        return signalsFromStatus(status.value());
    }
    if (!arguments.isEmpty()) {
        assistantUsage();
        return std::nullopt;
    }
    const std::optional<nlohmann::json> request = readInput();
    // Unreadable input and a member of the wrong type both leave this empty, so one message serves
    // both.
    const std::optional<HomeSignals> home = request ? signalsFromJson(*request) : std::nullopt;
    if (!home)
        printError(u"velmora-tool assistant: the request is not a JSON object of home signals"_s);
    return home;
}

// toStdString yields UTF-8, the encoding nlohmann::json expects in its strings.
std::string stdText(const QString &value)
{
    return value.toStdString();
}

// The key tells the reader which kind of step it is. Every kind other than Reclaim is written as
// an action.
nlohmann::json stepJson(const CareStep &step)
{
    if (step.kind == CareStep::Kind::Reclaim)
        return { { "reclaim", stdText(rawValue(step.category)) } };
    return { { "action", stdText(rawKeyword(step.action)) } };
}

int recommend(const QStringList &arguments)
{
    const std::optional<HomeSignals> home = readSignals(arguments);
    // readSignals has already printed the reason, so only the exit code is left to give.
    if (!home)
        return kUsageExit;
    const Recommendation r = finishedResult(makeIntelligenceProvider()->recommendation(*home));
    nlohmann::json out = {
        { "title", stdText(r.title) }, { "detail", stdText(r.detail) }, { "action", stdText(rawKeyword(r.action)) }
    };
    // Left out when there is no estimate, so a reader must test for the key; an estimate of 0 is
    // still printed.
    if (r.estimatedGB)
        out["estimatedGB"] = *r.estimatedGB;
    printJson(out);
    return 0;
}

int assistantPlan(const QStringList &arguments)
{
    const std::optional<HomeSignals> home = readSignals(arguments);
    if (!home)
        return kUsageExit;
    const SmartPlan p = finishedResult(makeIntelligenceProvider()->smartPlan(*home));
    // Both lists start as explicit arrays so that an empty plan prints []; a default-constructed
    // value would print null.
    nlohmann::json steps = nlohmann::json::array();
    for (const CareStep &step : p.steps)
        steps.push_back(stepJson(step));
    nlohmann::json suggested = nlohmann::json::array();
    for (SimpleActionID action : p.suggestedActions)
        suggested.push_back(stdText(rawKeyword(action)));
    printJson({ { "title", stdText(p.title) },
        { "subtitle", stdText(p.subtitle) },
        { "steps", steps },
        { "suggestedActions", suggested } });
    return 0;
}

int trend(const QStringList &arguments)
{
    // This subcommand takes no arguments. Any argument skips reading standard input and ends in
    // the same error as a bad request.
    const std::optional<nlohmann::json> request = arguments.isEmpty() ? readInput() : std::nullopt;
    // These values stand in for absent members, so an empty object is a valid request about "your
    // Mac" with three zeros.
    TrendFacts facts { u"your Mac"_s, 0, 0, 0 };
    bool ok = request.has_value();
    if (ok) {
        const auto place = request->find("placeName");
        if (place != request->end()) {
            ok = place->is_string();
            if (ok)
                facts.placeName = QString::fromStdString(place->get<std::string>());
        }
        // Testing ok first keeps an error in placeName from being overwritten by integers that
        // read well.
        ok = ok && readInteger(*request, "latestFreeGB", facts.latestFreeGB)
            && readInteger(*request, "earliestFreeGB", facts.earliestFreeGB)
            && readInteger(*request, "days", facts.days);
    }
    if (!ok)
        return assistantUsage(u"the request is not a JSON object of trend facts"_s);
    printJson({ { "sentence", stdText(finishedResult(makeIntelligenceProvider()->trendLine(facts))) } });
    return 0;
}

int assistantClassify(const QStringList &arguments)
{
    const std::optional<nlohmann::json> request = arguments.isEmpty() ? readInput() : std::nullopt;
    // Without a request this is a default-constructed iterator, which must not be compared or
    // dereferenced. The order of the tests below ensures that, because a missing request ends the
    // condition first.
    const auto member = request ? request->find("text") : nlohmann::json::const_iterator();
    if (!request || member == request->end() || !member->is_string())
        return assistantUsage(u"the request is not a JSON object with a \"text\" string"_s);
    const std::optional<SimpleActionID> action =
        finishedResult(makeIntelligenceProvider()->action(QString::fromStdString(member->get<std::string>())));
    // null means that no action was found for the text; that is an answer, not a failure, and
    // exits 0.
    printJson({ { "action", action ? nlohmann::json(stdText(rawKeyword(*action))) : nlohmann::json(nullptr) } });
    return 0;
}

int facts(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return assistantUsage();
    const MachineInfo::Sources sources = MachineInfo::systemSources();
    nlohmann::json out = nlohmann::json::object();
    // Writes a key only when the value could be read, so an unknown fact is missing from the
    // output rather than shown as empty text.
    const auto put = [&out](const char *key, const std::optional<QString> &value) {
        if (value)
            out[key] = stdText(*value);
    };
    put("computerName", MachineFacts::computerName());
    put("localHostName", MachineFacts::localHostName());
    put("hardwareModel", MachineFacts::sysctlString(u"hw.model"_s, sources));
    put("processor", MachineFacts::sysctlString(u"machdep.cpu.brand_string"_s, sources));
    out["systemVersion"] = stdText(MachineInfo::systemVersion(sources));
    out["physicalMemoryGB"] = MachineFacts::physicalMemoryGB(sources);
    // The optional is tested, not the number in it, so a reading of 0 is still printed.
    if (const std::optional<std::int64_t> percent = MachineFacts::memoryInUsePercent(sources))
        out["memoryInUsePercent"] = *percent;
    if (const std::optional<double> load = MachineFacts::loadAverageOneMinute(sources))
        out["loadAverageOneMinute"] = *load;
    out["machineLoadSummary"] = stdText(MachineFacts::machineLoadSummary(sources));
    out["systemResourcesSummary"] = stdText(MachineFacts::systemResourcesSummary(sources));
    printJson(out);
    return 0;
}

// Both branches are spelled out as json because the conditional operator needs one common type,
// which a string and nullptr do not give it.
nlohmann::json actionJson(const std::optional<SimpleActionID> &action)
{
    return action ? nlohmann::json(stdText(rawKeyword(*action))) : nlohmann::json(nullptr);
}

nlohmann::json scoredJson(const KnowledgeIndex::Scored &scored)
{
    return { { "text", stdText(scored.text) }, { "action", actionJson(scored.action) }, { "score", scored.score } };
}

// The dereferenced value is an exact match for the overload above, so this does not call itself.
nlohmann::json scoredJson(const std::optional<KnowledgeIndex::Scored> &scored)
{
    return scored ? scoredJson(*scored) : nlohmann::json(nullptr);
}

// The bundle's knowledge index, built here, and one lookup with its scores and with the
// thresholds of the embedder in use.
int assistantIndex(const QStringList &arguments)
{
    // value(0) gives an empty string for an empty list, so the verb can be read before the
    // argument count is checked.
    const QString verb = arguments.value(0);
    if (arguments.size() != 2 || (verb != u"match"_s && verb != u"passages"_s && verb != u"answer"_s))
        return assistantUsage();
    const QString question = arguments.at(1);
    KnowledgeIndex &knowledge = KnowledgeIndex::shared();
    // Checked before build because the lookups depend on the embedder. The command line was well
    // formed here, hence exit 1 instead of the usage code.
    if (!knowledge.embedder() || !knowledge.embedder()->load()) {
        printError(u"velmora-tool assistant: no sentence embedder (the WordNet data in "_s
            + SentenceEmbedder::systemWordNetFolder() + u" cannot be read); the index is empty"_s);
        return 1;
    }
    knowledge.build();
    const SentenceEmbedder::KnowledgeCuts cuts = knowledge.embedder()->knowledgeCuts();
    nlohmann::json out = nlohmann::json::object();
    if (verb == u"match"_s) {
        // The best match is shown without a threshold, next to the outcome of the same question at
        // two thresholds. Together they let a reader see whether a missing action comes from the
        // score or from the cut.
        out["best"] = scoredJson(knowledge.bestIntent(question));
        out["routed"] = { { "threshold", cuts.intentRouting },
            { "action", actionJson(knowledge.matchIntent(question, cuts.intentRouting)) } };
        out["howTo"] = { { "threshold", cuts.howToAfterAnswer },
            { "action", actionJson(knowledge.matchIntent(question, cuts.howToAfterAnswer)) } };
    } else if (verb == u"passages"_s) {
        nlohmann::json ranked = nlohmann::json::array();
        // mid clips to what is there, so 2 ranked passages give 2 entries. This list is limited by
        // count alone, while the lookup for the notes below is also given a threshold.
        for (const KnowledgeIndex::Scored &scored : knowledge.rankedPassages(question).mid(0, kGroundingPassages))
            ranked.push_back(scoredJson(scored));
        nlohmann::json notes = nlohmann::json::array();
        for (const QString &note : knowledge.topPassages(question, kGroundingPassages, cuts.groundingNotes))
            notes.push_back(stdText(note));
        out["best"] = ranked;
        out["grounding"] = { { "threshold", cuts.groundingNotes }, { "passages", notes } };
    } else {
        out["best"] = scoredJson(knowledge.bestStoredAnswer(question));
        const std::optional<KnowledgeIndex::Answer> answer = knowledge.bestAnswer(question, cuts.storedAnswer);
        // No answer gives null for both text and action. An answer without an action keeps its
        // text and has only the action null.
        out["answer"] = { { "threshold", cuts.storedAnswer },
            { "text", answer ? nlohmann::json(stdText(answer->text)) : nlohmann::json(nullptr) },
            { "action", actionJson(answer ? answer->action : std::nullopt) } };
    }
    printJson(out);
    return 0;
}

// The question entry over this home's stores, with the status of the given file when there is
// one; the answer as the conversation would show it.
int ask(const QStringList &arguments)
{
    if (arguments.size() != 1 && !(arguments.size() == 3 && arguments.at(1) == u"--status"_s))
        return assistantUsage(u"ask takes one question and optionally --status <status.json>"_s);
    // Trimmed before the test, so a question made of blanks alone is refused as empty.
    const QString question = arguments.at(0).trimmed();
    if (question.isEmpty())
        return assistantUsage(u"the question is empty"_s);
    // Stays empty without --status, and the question entry is then told that there is no status
    // instead of the command failing.
    std::optional<ServiceStatus> status;
    if (arguments.size() == 3) {
        QFile file(arguments.at(2));
        if (!file.open(QIODevice::ReadOnly)) {
            printError(u"velmora-tool assistant: cannot read "_s + arguments.at(2) + u": "_s + file.errorString());
            return kUsageExit;
        }
        Result<ServiceStatus, StatusDecodeError> decoded = ServiceStatus::decode(file.read(kMaxInput));
        if (!decoded) {
            printError(u"velmora-tool assistant: "_s + message(decoded.error()));
            return kUsageExit;
        }
        status = decoded.value();
    }
    QuestionEntry::Services services;
    // Captures a copy, so the callback does not depend on the local variable after it has been
    // handed over.
    services.status = [status] { return status; };
    QuestionEntry entry(std::move(services));
    QFutureWatcher<AssistantReply> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the finished signal cannot slip by unheard. The loop
    // is skipped when the future is already finished, and otherwise keeps this thread's events
    // running while the reply is prepared.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(entry.ask(question));
    if (!watcher.isFinished())
        loop.exec();
    const AssistantReply reply = watcher.result();
    // The count of this ask is written before the process ends.
    AssistantMemory::shared().waitForWrites();
    // Any source other than Ai is printed as "builtin".
    printJson({ { "text", stdText(reply.text) },
        { "action", actionJson(reply.action) },
        { "source", reply.source == AssistantReply::Source::Ai ? "ai" : "builtin" },
        { "note", reply.note ? nlohmann::json(stdText(*reply.note)) : nlohmann::json(nullptr) } });
    return 0;
}

// Strips the verb so that each subcommand sees only its own arguments. A bare call gives an empty
// verb, matches no branch and falls through to the usage, as an unknown verb does.
int assistantCommand(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (verb == u"recommend"_s)
        return recommend(rest);
    if (verb == u"plan"_s)
        return assistantPlan(rest);
    if (verb == u"trend"_s)
        return trend(rest);
    if (verb == u"classify"_s)
        return assistantClassify(rest);
    if (verb == u"facts"_s)
        return facts(rest);
    if (verb == u"index"_s)
        return assistantIndex(rest);
    if (verb == u"ask"_s)
        return ask(rest);
    return assistantUsage();
}

} // namespace

// One row covers every subcommand. A new verb needs a branch in assistantCommand and a mention in
// kAssistantUsage, but no row here.
std::vector<ToolCommand> assistantCommands()
{
    return { { u"assistant"_s, QString::fromUtf16(kAssistantUsage), assistantCommand } };
}
