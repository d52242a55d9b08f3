/*
 * Puts the assistant's questions to an on-device language model and turns the replies into typed
 * results. Apart from trendLine(), each public operation queues a lambda on a private thread pool
 * and returns its future at once. The lambda builds a prompt, blocks in ask() until a reply, a
 * failure or the timeout, then filters the text before using it. The lambdas hold the shared
 * options and copies of their arguments, not the provider, so work already started does not depend
 * on the provider staying alive. Grounded answers also record their latest outcome in the shared
 * AssistantDebug.
 */
#include "Assistant/FoundationModelsProvider.h"

#include <tuple>

#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include "Assistant/AssistantDebug.h"
#include "Assistant/AssistantMemory.h"
#include "Assistant/HeuristicRules.h"
#include "Assistant/MachineFacts.h"
#include "Assistant/ModelInstructions.h"
#include "Assistant/ModelReplyChecks.h"
#include "Foundation/BlankTrim.h"
#include "Foundation/PlainLanguage.h"
#include "Foundation/UserPerceivedLength.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

using Options = FoundationModelsProvider::Options;
using Reply = Result<QString, QString>;

// Far beyond any prompt the assistant builds or any reply it could use; anything longer is
// not sent, or not read, so a flood costs no regular-expression work.
constexpr qsizetype kMaxPromptLength = 64 * 1024;
// Both limits count UTF-16 units, while the answer, summary and status limits below count
// user-perceived characters.
constexpr qsizetype kMaxReplyLength = 64 * 1024;
// How often a request looks whether the model has answered: small beside any answer's time.
constexpr unsigned long kReplyPollMs = 5;

// Exclusive, unlike the summary limits: a status of 130 characters is used, one of 131 is dropped.
constexpr qsizetype kMaxStatusLength = 131;
constexpr qsizetype kMinAnswerLength = 2;
constexpr qsizetype kMinSummaryLength = 12;
constexpr qsizetype kMaxSummaryLength = 300;
constexpr qsizetype kNotePrefixLength = 120;
constexpr qsizetype kLogPrefixLength = 180;
// Both title limits are exclusive too: a 9-word recommendation title passes and a 10-word one does
// not. That leaves one word of slack over the 8 the prompt asks for, while the plan limit allows
// exactly the 6 its prompt asks for.
constexpr int kMaxRecommendationTitleWords = 10;
constexpr int kMaxPlanTitleWords = 7;

// A pool apart from Qt's global one, because ask() keeps its thread blocked for as long as the
// model takes, up to a minute by default. Sharing the global pool would let slow replies hold up
// unrelated work.
QThreadPool &providerPool()
{
    static QThreadPool pool;
    return pool;
}

// Splits at spaces only, and a run of spaces counts once: "All  good here" gives 3.
int wordCount(const QString &text)
{
    return static_cast<int>(text.split(u' ', Qt::SkipEmptyParts).size());
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

// The reply's non-empty lines, each trimmed of spaces and tabs.
QStringList replyLines(const QString &reply)
{
    QStringList lines;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a line break is still
    // collected; the size test comes first to keep that step from reading beyond the end. With
    // "A\r\n B" the lines are "A" and "B": the empty piece between \r and \n is dropped.
    for (qsizetype i = 0; i <= reply.size(); ++i) {
        if (i < reply.size() && !isLineBreak(reply[i]))
            continue;
        const QString line = trimBlanksAndTabs(QStringView(reply).mid(start, i - start)).toString();
        if (!line.isEmpty())
            lines << line;
        start = i + 1;
    }
    return lines;
}

// One request: a new session with the instructions, the prompt, the reply's text. Fails when
// the session errs, is cancelled or stalls past the timeout, and for an oversized prompt or reply.
Reply ask(const Options &options, const QString &instructions, const QString &prompt)
{
    // Only the prompt is measured; the instructions are not counted.
    if (prompt.size() > kMaxPromptLength)
        return Reply::failure(u"The request is too long for the on-device model."_s);
    // The session is owned here until the function returns, so it stays alive while its reply is
    // awaited. An empty factory and one that returns null both end as a failed request.
    std::unique_ptr<LanguageModelSession> session = options.sessions ? options.sessions(instructions) : nullptr;
    if (!session)
        return Reply::failure(u"The on-device model could not start a session."_s);
    QFuture<Reply> reply = session->respond(prompt);
    // Looked at, not followed with a continuation: Qt 6.4 runs one attached as the work ends
    // twice, and this pool thread has no event loop that a watcher could post to.
    const QDeadlineTimer deadline(options.replyTimeout);
    while (!reply.isFinished()) {
        if (deadline.hasExpired())
            return Reply::failure(u"The on-device model did not answer in time."_s);
        QThread::msleep(kReplyPollMs);
    }
    // Must come before result(), which needs a stored result to return.
    if (reply.resultCount() == 0) {
        // Finished without a reply: an exception the session stored is rethrown here.
        try {
            reply.waitForFinished();
        } catch (const std::exception &error) {
            return Reply::failure(QString::fromUtf8(error.what()));
        } catch (...) {
            return Reply::failure(u"The on-device model failed."_s);
        }
        return Reply::failure(u"The model request was cancelled."_s);
    }
    // A failure reported by the session itself passes through unchanged, with its own error text.
    Reply result = reply.result();
    if (result.ok() && result.value().size() > kMaxReplyLength)
        return Reply::failure(u"The on-device model's reply was too long."_s);
    return result;
}

QString narrationInstructions(const Options &options)
{
    return ModelInstructions::narration(options.personalHint ? options.personalHint() : std::nullopt);
}

// Runs on a pool thread, as does narrationInstructions(), so the callbacks in the options must be
// callable from there.
QString storageFacts(const Options &options, const HomeSignals &home)
{
    return ModelInstructions::storageFacts(home, options.loadSummary ? options.loadSummary() : QString());
}

// The two visible lines of a recommendation or plan as the model words them: each line falls
// back to the rule-based one on its own, the headline also when it has `maxTitleWords` words
// or more; both when the request fails.
std::pair<QString, QString> reworded(
    const Options &options, const QString &prompt, const std::pair<QString, QString> &base, int maxTitleWords)
{
    const Reply reply = ask(options, narrationInstructions(options), prompt);
    if (!reply)
        return base;
    // value() gives an empty string for a line the model left out, so a one-line or blank reply
    // needs no separate case. Lines after the second are ignored.
    const QStringList lines = replyLines(reply.value());
    QString title = ModelReplyChecks::cleanModelLine(lines.value(0), base.first);
    // Counted after cleaning, so the limit applies to the title as it would be shown. A title that
    // is too long does not discard the second line.
    if (wordCount(title) >= maxTitleWords)
        title = base.first;
    return { title, ModelReplyChecks::cleanModelLine(lines.value(1), base.second) };
}

// The keyword groups tried when the classifier request fails.
std::optional<SimpleActionID> quickActionGuess(const QString &request)
{
    const QString q = request.toLower();
    if (HeuristicRules::containsAny(q, { u"free", u"clean", u"junk", u"cache", u"space", u"tidy" }))
        return SimpleActionID::FreeUpSpace;
    if (HeuristicRules::containsAny(q, { u"app", u"xcode", u"program" }))
        return SimpleActionID::ReviewApps;
    if (HeuristicRules::containsAny(q, { u"snapshot", u"backup", u"time machine" }))
        return SimpleActionID::ReclaimSnapshots;
    if (HeuristicRules::containsAny(q, { u"cloud", u"icloud", u"dropbox", u"online" }))
        return SimpleActionID::OptimizeCloud;
    if (HeuristicRules::containsAny(q, { u"drive", u"disk", u"transfer", u"external" }))
        return SimpleActionID::ManageDrive;
    return std::nullopt;
}

std::optional<SimpleActionID> classify(const Options &options, const QString &request)
{
    // A request the rules recognise never reaches the model, which keeps common wording fast and
    // its result predictable.
    if (const std::optional<SimpleActionID> keyword = HeuristicRules::keywordAction(request))
        return keyword;
    const Reply reply = ask(options, ModelInstructions::classifier(), request);
    if (!reply)
        return quickActionGuess(request);
    const QString answer = reply.value().toLower().trimmed();
    // Tested before the action keywords, so that an explanation following "none" cannot select an
    // action. Only these forms count: "none, sorry" goes on to the search below.
    if (answer == u"none"_s || answer.startsWith(u"none "_s) || answer.startsWith(u"none."_s))
        return std::nullopt;
    // The keyword may sit anywhere in the answer, so a full sentence works too. If several occur,
    // the order of allSimpleActions() decides, not their position in the text.
    for (SimpleActionID action : allSimpleActions()) {
        if (answer.contains(rawKeyword(action).toLower()))
            return action;
    }
    return HeuristicRules::keywordAction(reply.value());
}

// Both attempts send the same text. The debug note is overwritten by each failed attempt and
// cleared by a usable answer, so after two failures it describes the second one.
std::optional<QString> answerGrounded(
    const Options &options, const QString &question, const QString &facts, const QString &notes)
{
    QStringList prompt { u"FACTS about this Mac:"_s, facts, QString() };
    // Without notes the heading is left out as well, so the model is not pointed to an empty
    // section.
    if (!notes.isEmpty())
        prompt << u"NOTES (use these to be accurate):"_s << notes << QString();
    prompt << u"Question: "_s + question;
    const QString text = prompt.join(u'\n');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Reply reply = ask(options, ModelInstructions::groundedAnswer(), text);
        if (!reply) {
            AssistantDebug::shared().setValue(u"model error: "_s + reply.error());
            SystemLog::write(u"[Assistant] grounded error (attempt %1): %2"_s.arg(attempt).arg(reply.error()));
            continue;
        }
        const QString answer = ModelReplyChecks::cleanModelAnswer(reply.value());
        // Figures are compared with the facts alone; the notes are not passed to the check.
        if (userPerceivedLength(answer) >= kMinAnswerLength && !ModelReplyChecks::inventsMacFigure(answer, facts)) {
            AssistantDebug::shared().setValue(std::nullopt);
            return answer;
        }
        AssistantDebug::shared().setValue(
            u"reply not usable → “"_s + userPerceivedPrefix(reply.value().trimmed(), kNotePrefixLength) + u"”"_s);
        // The attempt number in the log starts at 0. The log keeps the reply untrimmed and longer
        // than the debug note does.
        SystemLog::write(u"[Assistant] grounded unusable (attempt %1) raw=%2"_s.arg(attempt).arg(
            userPerceivedPrefix(reply.value(), kLogPrefixLength)));
    }
    return std::nullopt;
}

} // namespace

FoundationModelsProvider::FoundationModelsProvider()
    : FoundationModelsProvider(Options {})
{
}

// Fills in the callbacks the caller left empty, then freezes the options as const, so that pool
// threads can share them without a lock. An empty session factory is not replaced: requests then
// fail and the operations use their fallbacks.
FoundationModelsProvider::FoundationModelsProvider(Options options)
{
    if (!options.personalHint)
        options.personalHint = [] {
            return AssistantMemory::shared().personalizationHint();
        };
    if (!options.loadSummary)
        options.loadSummary = [] {
            return MachineFacts::machineLoadSummary(MachineInfo::systemSources());
        };
    m_options = std::make_shared<const Options>(std::move(options));
}

QFuture<Recommendation> FoundationModelsProvider::recommendation(const HomeSignals &home) const
{
    return QtConcurrent::run(&providerPool(), [options = m_options, home] {
        const Recommendation base = HeuristicRules::recommendation(home);
        const QString prompt = QStringList { storageFacts(*options, home),
            u"The chosen next step is: "_s + ModelInstructions::nextStepPhrase(base.action) + u'.',
            u"Reply with exactly two lines and nothing else, and DO NOT mention any"_s,
            u"numbers, gigabytes, or percentages:"_s,
            u"Line 1: a warm, plain one-line verdict about their Mac's storage and overall health (max 8 words)."_s,
            u"Line 2: one short sentence telling them what to do next."_s }
                                   .join(u'\n');
        // Starts as a full copy, and only the two text fields are overwritten, so the model's
        // wording cannot change the action or the estimate.
        Recommendation worded = base;
        std::tie(worded.title, worded.detail) =
            reworded(*options, prompt, { base.title, base.detail }, kMaxRecommendationTitleWords);
        return worded;
    });
}

QFuture<std::optional<SimpleActionID>> FoundationModelsProvider::action(const QString &request) const
{
    return QtConcurrent::run(&providerPool(), [options = m_options, request] { return classify(*options, request); });
}

QFuture<SmartPlan> FoundationModelsProvider::smartPlan(const HomeSignals &home) const
{
    return QtConcurrent::run(&providerPool(), [options = m_options, home] {
        const SmartPlan base = HeuristicRules::smartPlan(home);
        // The rule-based subtitle already names what the steps do, so it tells the model what the
        // plan contains. The steps themselves are not sent.
        const QString prompt = QStringList { storageFacts(*options, home),
            u"I have decided to: "_s + base.subtitle,
            u"Reply with exactly two lines and nothing else:"_s,
            u"Line 1: a warm headline (max 6 words) for this clean-up."_s,
            u"Line 2: one short sentence describing what I'll do, in plain words."_s }
                                   .join(u'\n');
        SmartPlan worded = base;
        std::tie(worded.title, worded.subtitle) =
            reworded(*options, prompt, { base.title, base.subtitle }, kMaxPlanTitleWords);
        return worded;
    });
}

QFuture<QString> FoundationModelsProvider::trendLine(const TrendFacts &facts) const
{
    // Already finished when returned, and computed on the caller's thread.
    return QtFuture::makeReadyFuture(HeuristicRules::trendLine(facts));
}

QFuture<QString> FoundationModelsProvider::friendlyStatus(const QString &status) const
{
    return QtConcurrent::run(&providerPool(), [options = m_options, status] {
        const Reply reply = ask(*options, ModelInstructions::statusRewrite(), u"Status: "_s + status);
        if (!reply)
            return status;
        // The whole reply goes to the cleaner, without the line splitting used for titles.
        const QString line = ModelReplyChecks::cleanModelLine(reply.value(), status);
        return userPerceivedLength(line) < kMaxStatusLength ? line : status;
    });
}

QFuture<std::optional<QString>> FoundationModelsProvider::groundedAnswer(
    const QString &question, const QString &facts, const QString &notes) const
{
    return QtConcurrent::run(&providerPool(),
        [options = m_options, question, facts, notes] { return answerGrounded(*options, question, facts, notes); });
}

QFuture<std::optional<JunkFilterReply>> FoundationModelsProvider::junkSearchFilter(const QString &request) const
{
    // A reply with no known label still gives a filter, with its fields at their defaults; only a
    // failed request gives none.
    return QtConcurrent::run(&providerPool(), [options = m_options, request]() -> std::optional<JunkFilterReply> {
        const Reply reply = ask(*options, ModelInstructions::junkFilter(), request);
        if (!reply)
            return std::nullopt;
        JunkFilterReply filter;
        for (const QString &line : replyLines(reply.value())) {
            // Finds the label anywhere in the line and in any case, so a bullet before it does no
            // harm: "- Category: Photos" yields "Photos", which is then lower-cased. The lambda
            // reads the current line by reference and is used only within this iteration.
            const auto after = [&line](QStringView label) -> std::optional<QString> {
                const qsizetype at = line.indexOf(label, 0, Qt::CaseInsensitive);
                if (at < 0)
                    return std::nullopt;
                return trimBlanksAndTabs(QStringView(line).sliced(at + label.size())).toString();
            };
            // One line fills one field, tried in this order: "Category: photos, date: May" puts
            // "photos, date: may" into the category. If a label is repeated, the later line wins.
            if (const std::optional<QString> category = after(u"category:"))
                filter.category = category->toLower();
            else if (const std::optional<QString> date = after(u"date:"))
                filter.date = date->toLower();
            else if (const std::optional<QString> terms = after(u"terms:"))
                filter.terms = *terms;
        }
        return filter;
    });
}

QFuture<QString> FoundationModelsProvider::careSummary(const QString &facts, const QString &fallback) const
{
    return QtConcurrent::run(&providerPool(), [options = m_options, facts, fallback] {
        const Reply reply =
            ask(*options, ModelInstructions::careSummary(), u"Facts:\n"_s + facts + u"\n\nWrite the summary now."_s);
        if (!reply)
            return fallback;
        // Rewritten into plain language before the checks, so that the length and the figures are
        // judged on the text that is returned.
        const QString summary = plainLanguage(ModelReplyChecks::cleanModelAnswer(reply.value()));
        const qsizetype length = userPerceivedLength(summary);
        // Both ends are accepted: 12 and 300 characters pass, 11 and 301 do not.
        if (length < kMinSummaryLength || length > kMaxSummaryLength)
            return fallback;
        if (ModelReplyChecks::inventsMacFigure(summary, facts))
            return fallback;
        return summary;
    });
}
