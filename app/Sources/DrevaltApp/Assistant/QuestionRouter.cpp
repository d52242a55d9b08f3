/*
 * Answers a question with ordered substring rules, each pairing a text with an action to offer.
 * routeQuestion() lowers the question once, tries a few fixed answers, hands over to
 * statusAnswer() for live values, then goes on to accounts, explanations and last the manual. The
 * first match returns, so moving a rule changes which questions reach the ones below it.
 * storedAnswer() and resolveAction() stand apart from the rules and search the knowledge index on
 * the thread pool.
 */
#include "Assistant/QuestionRouter.h"

#include <initializer_list>
#include <memory>

#include <QLocale>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "Assistant/AssistantServices.h"
#include "Assistant/BackgroundJobLines.h"
#include "Assistant/BuiltInAnswers.h"
#include "Assistant/HeuristicRules.h"
#include "Assistant/IntelligenceProvider.h"
#include "Assistant/MachineAnswers.h"
#include "Assistant/ManualKnowledge.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;
using HeuristicRules::containsAny;

namespace
{

// Cut-offs of the index's similarity for the router's lookups.
constexpr double kStoredAnswerScore = 0.82;
// Lower than the cut-off for a stored answer, which is quoted as it stands; a miss here still
// leaves resolveAction() the provider to ask.
constexpr double kIntentScore = 0.55;

// One of these is enough for the account answer in routeQuestion(), with no connecting or
// transferring word beside it.
constexpr std::initializer_list<const char16_t *> kProviderWords = { u"ftp", u"sftp", u"s3", u"onedrive",
    u"dropbox", u"google drive", u"icloud", u"box account", u"cloud account", u"remote account" };

// The trailing blanks belong to the words.
constexpr std::initializer_list<const char16_t *> kQuestionOpeners = { u"what", u"how", u"why", u"can ", u"could ",
    u"does ", u"do ", u"is ", u"are ", u"will ", u"should ", u"which ", u"when ", u"where ", u"explain",
    u"tell me" };

// Lets statusAnswer() tell a cloud service from the external drive: "google drive" contains
// "drive" and would otherwise count as the fast drive.
constexpr std::initializer_list<const char16_t *> kCloudProviderWords = { u"google drive", u"googledrive",
    u"onedrive", u"one drive", u"icloud", u"dropbox", u"s3", u"ftp", u"sftp", u"box.com", u"google cloud" };

constexpr std::initializer_list<const char16_t *> kHealthWords = { u"problem", u"anything wrong",
    u"something wrong", u"everything ok", u"everything okay", u"all good", u"any issue", u"issues", u"any error",
    u"errors", u"is it working", u"working ok", u"are we good", u"is everything", u"health" };

constexpr std::initializer_list<const char16_t *> kFailingWords = { u"why isn't", u"why won't", u"not working",
    u"doesn't work", u"won't work", u"isn't working", u"broken", u"stuck", u"failed", u"failing" };

// Looks only at the very start and trims nothing: "explain tiers" matches, "please explain tiers"
// does not.
bool startsWithAny(QStringView q, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (q.startsWith(QStringView(word)))
            return true;
    }
    return false;
}

RoutedReply reply(QString text, std::optional<SimpleActionID> action = std::nullopt)
{
    return { std::move(text), action };
}

// The adjacent literals join before _s applies, so this is one string with no concatenation at run
// time.
const QString kAboutMe = u"I'm Quillo, your Velmora assistant. I manage your storage across your Mac, your drives, your "
                         u"cloud, and your devices — so it all works as one space that's bigger than any disk. I can "
                         u"move large apps and folders to your fast external drive (they still open normally), browse "
                         u"both drives as one, keep cloud files online-only, sync or share a folder two-ways with your "
                         u"other Mac, send files and the clipboard straight to your other devices — including a Windows "
                         u"PC, via the free DU Rirado app — reclaim space when you need it, and show exactly what's using "
                         u"your disk — everything previewed and reversible. I'll also flag anything happening in the "
                         u"background if something seems off. Ask me anything — or just tap Run Quillo."_s;

} // namespace

// Keeps a reference, so the sources must outlive the router and also the look-ups it has started.
QuestionRouter::QuestionRouter(const AssistantSources &sources)
    : m_sources(sources)
{
}

std::optional<RoutedReply> QuestionRouter::routeQuestion(const QString &question) const
{
    // q is a view into this string, which must stay alive and unchanged until the last rule has
    // run. The index and the manual get the question as typed instead.
    const QString lowered = question.toLower();
    const QStringView q(lowered);

    // "help" counts only as the whole question or its first word, so "can you help me move an app"
    // goes on to the later rules.
    if (containsAny(q, { u"what can you", u"what do you do", u"what are you" }) || q == u"help"
        || q.startsWith(u"help ")
        || containsAny(q, { u"what can this app", u"what is velmora", u"what's velmora", u"about velmora", u"who are you" }))
        return reply(kAboutMe, SimpleActionID::FreeUpSpace);

    if (containsAny(q, { u"keyboard", u"shortcut", u"hotkey", u"hot key" }))
        return reply(u"You can change the shortcut that opens the Apps grid right here on the Home screen — click the "
                     u"small shortcut keycap next to the heading at the top and pick a new combination from the "
                     u"dropdown. You'll also find it in Settings under Advanced."_s);

    // "app" and a drive or moving word may stand anywhere in the question; the stem "relocat"
    // covers relocate, relocated and relocating.
    const bool movedApp = containsAny(q, { u"moved app", u"relocated app" })
        || (q.contains(u"app") && containsAny(q, { u"drive", u"external", u"nvme", u"moved", u"relocat" }));
    // Must stay above statusAnswer(): "why is an app on my external drive asking for a password?"
    // has "drive" and "?", which would satisfy the live drive rule there. "update" or "password"
    // without a moved app goes on.
    if (q.contains(u"helper tool") || (containsAny(q, { u"update", u"password", u"touch id", u"asking" }) && movedApp))
        return reply(u"That prompt comes from the app's own updater, not from Velmora — many apps (browsers, code "
                     u"editors, chat apps) update themselves. It usually appears when an app you moved to your external "
                     u"drive is open while that drive is disconnected, so it can't reach its own files to finish "
                     u"updating. It's safe to cancel. To clear it for good, reconnect your fast drive so the app "
                     u"updates normally, or move the app back to your Mac's internal storage. Apps that update very "
                     u"often are usually best kept on internal storage."_s,
            SimpleActionID::ReviewApps);

    // Live values come before the explanations on the same topic. "how many snapshots are there?"
    // gets the count here, while "what is a snapshot?" finds no counting word and goes on to the
    // explanation below.
    if (std::optional<RoutedReply> live = statusAnswer(q))
        return live;

    // "connect" or "link" alone could be about the drive, so these words count only beside
    // "account" or "cloud", and the transferring words only beside "cloud". This rule sits above
    // the question check, so a plain request such as "move my photos to the cloud" is answered
    // too.
    const bool connecting = containsAny(q, { u"connect", u"add account", u"set up", u"link", u"sign in", u"how to add" });
    const bool transferring = containsAny(q, { u"sync", u"upload", u"download", u"copy", u"move" });
    if (containsAny(q, kProviderWords) || (connecting && containsAny(q, { u"account", u"cloud" }))
        || (transferring && q.contains(u"cloud")))
        return reply(u"To connect an account, open Transfers and choose Add Account. You can add iCloud, Dropbox, "
                     u"Google Drive, OneDrive, S3, FTP or SFTP — pick the type, enter its details, and once it's "
                     u"connected you can sync, copy or move files to and from it."_s,
            SimpleActionID::CloudTransfers);

    // The rest answers only something asked as a question.
    if (!q.contains(u'?') && !startsWithAny(q, kQuestionOpeners)
        && !containsAny(q, { u"what is", u"what's", u"how do", u"how does", u"difference between", u"meaning of" }))
        return std::nullopt;

    if (q.contains(u"offload"))
        return reply(u"Offloading moves an app you rarely use — and its data — onto your external drive to free the most "
                     u"space. It's not running from your Mac anymore, so it won't open until you bring it back, which "
                     u"takes one click."_s,
            SimpleActionID::ReviewApps);
    if (q.contains(u"tier"))
        return reply(u"Tier lets you browse your Mac and your fast external drive side by side, as one space. You can "
                     u"move folders between them with a drag — moved folders leave a shortcut behind so everything "
                     u"still opens exactly where it did."_s,
            SimpleActionID::BrowseTier);
    // Must precede the "backup" rule, since "local backup" contains "backup" and would get the
    // text about copying to another drive.
    if (containsAny(q, { u"snapshot", u"local backup" }))
        return reply(u"macOS quietly keeps recent local copies of changed files (snapshots) so it can restore them — "
                     u"they can hold onto space your clean-ups should have freed. I can reclaim the oldest ones; your "
                     u"Time Machine backups aren't touched."_s,
            SimpleActionID::ReclaimSnapshots);
    if (containsAny(q, { u"relocat", u"move app", u"symlink", u"shortcut" })
        || (q.contains(u"move") && q.contains(u"folder")))
        return reply(u"Moving puts a large app or folder on your external drive but leaves a shortcut in its place, so "
                     u"everything opens exactly as before — it just lives on the faster drive now. You can move it back "
                     u"any time."_s,
            SimpleActionID::ReviewApps);
    if (q.contains(u"transfer") && q.contains(u"drive"))
        return reply(u"Transfer to a New Drive safely copies everything to a new external drive, verifies it, then "
                     u"switches over — your old drive is left completely untouched as a fallback. Nothing is deleted."_s,
            SimpleActionID::ManageDrive);
    if (containsAny(q, { u"backup", u"back up" }))
        return reply(u"Back Up to Another Drive makes a full, verified copy of everything on a second drive while your "
                     u"current drive keeps working. It's a point-in-time clone — nothing on your active drive "
                     u"changes."_s,
            SimpleActionID::BackUp);
    if (q.contains(u"virir ezov"))
        return reply(u"When you tap Run Quillo, I look after your Mac in one safe pass — surfacing what needs attention "
                     u"and acting on it: clear caches and rarely-used files, tidy big folders onto your fast drive, "
                     u"reclaim old local backups, and keep cloud files online-only. Everything is reversible and "
                     u"nothing personal is deleted without asking."_s,
            SimpleActionID::FreeUpSpace);
    // Reached by cloud questions that name no provider and have no connecting or transferring
    // word, such as "how does the cloud work?".
    if (q.contains(u"cloud"))
        return reply(u"I work with your cloud accounts (iCloud, Dropbox, Google Drive, S3, FTP, SFTP). I can keep "
                     u"downloaded cloud files online-only to save local space, and sync, copy or move files across "
                     u"providers in Transfers."_s,
            SimpleActionID::CloudTransfers);

    // The manual is the last resort. Its action comes from the question's words, not from the
    // section found, and may be none; the digest is then returned without one.
    if (std::optional<QString> digest = m_sources.manual().answer(question))
        return reply(*digest, manualAnswerAction(q));
    return std::nullopt;
}

// Many rules need a topic word and a second word showing that a current value is wanted. Without
// the second, the question falls through and routeQuestion() may explain the topic instead. q must
// already be lowered, as nothing is folded here.
std::optional<RoutedReply> QuestionRouter::statusAnswer(QStringView q) const
{
    const BuiltInAnswers answers(m_sources);
    const BackgroundJobsStore &store = m_sources.jobs();
    const QList<BackgroundJob> attention = ActivitySummary::attentionJobs(store.allJobs());
    const bool cloud = q.contains(u"cloud") || containsAny(q, kCloudProviderWords);

    // Machine facts go first because their wording overlaps later rules: "how much ram" also
    // contains the "how much" of the disk space rule. This reply carries no action.
    if (std::optional<QString> machine =
            MachineAnswers::machineAnswer(q, m_sources.machine(), m_sources.now(), QLocale()))
        return reply(*machine);

    // "status" has to be the whole question, so "drive status" still reaches the drive rule.
    if (containsAny(q, kHealthWords) || q == u"status" || q == u"any problems")
        return reply(answers.healthAnswer(attention), SimpleActionID::ViewActivity);

    // The blank after "not" keeps words such as "nothing" and "note" from matching. "why is the
    // sync not running" is therefore explained as a problem and never reaches the rules for
    // running work.
    if (containsAny(q, kFailingWords) || (q.contains(u"why") && (q.contains(u"fail") || q.contains(u"not "))))
        return reply(answers.problemAnswer(q, attention), SimpleActionID::ViewActivity);

    // The phrases in the first list fire alone, so "what is syncing right now" is answered here
    // and not by the transfers rule. A job, service or background word needs a second word or a
    // question mark.
    if (containsAny(q,
            { u"what's running", u"what is running", u"running now", u"currently doing", u"what are you doing",
                u"right now" })
        || (containsAny(q, { u"job", u"service", u"background" })
            && containsAny(q, { u"status", u"running", u"doing", u"?", u"how", u"what" })))
        return reply(answers.runningAnswer(store.runningKinds()), SimpleActionID::ViewActivity);

    // "recently" is enough alone, but "recent" needs "activity", so "recent files" passes on.
    if (containsAny(q, { u"log", u"recently", u"what happened", u"what have you done", u"last few", u"history of" })
        || (q.contains(u"recent") && q.contains(u"activity")))
        return reply(answers.recentActivityAnswer(), SimpleActionID::ViewActivity);

    // "last few runs" never gets here, because the activity rule above has already taken "last
    // few".
    if ((q.contains(u"last") && containsAny(q, { u"clean", u"run", u"tidy", u"care" }))
        || containsAny(q, { u"when did it run", u"did it run", u"did the clean", u"did virir ezov", u"has it run" }))
        return reply(answers.lastTidyUpAnswer(), SimpleActionID::ViewActivity);

    // Excluding "rule" lets "how do i schedule a rule" pass on to the rules answer below.
    if ((q.contains(u"next") && containsAny(q, { u"clean", u"run", u"tidy" }))
        || containsAny(q, { u"when will it run", u"when does it run", u"scheduled" })
        || (q.contains(u"schedule") && !q.contains(u"rule")))
        return reply(answers.nextTidyUpAnswer(), SimpleActionID::ViewActivity);

    if (containsAny(q, { u"rule", u"automatic move", u"auto move" })
        || (q.contains(u"automatic") && containsAny(q, { u"how many", u"set up" })))
        return reply(answers.rulesAnswer(), SimpleActionID::EditRules);

    // "connected" is both the topic and its qualifier here; about the fast drive it names the
    // drive, not an account, unless the question also names the cloud.
    const bool connectedIsTopic = cloud || (!q.contains(u"drive") && !q.contains(u"nvme"));
    // "is my fast drive connected?" names a drive and no cloud, so it is no account topic and the
    // drive rule takes it. "is google drive connected?" names a cloud and gets the accounts
    // answer.
    const bool accountTopic = containsAny(q, { u"account", u"cloud" }) || (connectedIsTopic && q.contains(u"connected"));
    if (accountTopic
        && containsAny(q, { u"how many", u"which", u"connected", u"what cloud", u"list", u"do i have", u"are connected" }))
        return reply(answers.cloudAccountsAnswer(), SimpleActionID::CloudTransfers);

    // A bare question mark is enough beside "drive", so a question about the drive typed with one
    // gets its live state.
    if (!cloud && (q.contains(u"drive") || q.contains(u"nvme"))
        && containsAny(q, { u"connect", u"plug", u"ready", u"there", u"mounted", u"available", u"working", u"status", u"?" })) {
        const std::optional<ServiceStatus> status = m_sources.status();
        // A missing status counts as not ready. The action then leads to managing the drive; only
        // a mounted drive with a good marker leads to the usage history.
        const bool ready = status && status->markerOk && status->mounted;
        return reply(answers.driveAnswer(), ready ? SimpleActionID::UsageHistory : SimpleActionID::ManageDrive);
    }

    if (containsAny(q, { u"snapshot", u"old backup", u"local backup" })
        && containsAny(q, { u"how many", u"count", u"are there", u"do i have", u"how much" }))
        return reply(answers.snapshotsAnswer(), SimpleActionID::ReclaimSnapshots);

    if (q.contains(u"app")
        && containsAny(q, { u"how many", u"big", u"large", u"moved", u"offload", u"to move", u"on my drive" }))
        return reply(answers.appsAnswer(), SimpleActionID::ReviewApps);

    // Stands above the disk space rule, which would take "how much have you freed" for its "how
    // much".
    if (containsAny(q, { u"freed", u"saved", u"reclaimed" })
        && containsAny(q, { u"how much", u"total", u"all time", u"all-time", u"lifetime", u"so far", u"have you" }))
        return reply(answers.allTimeFreedAnswer(), SimpleActionID::UsageHistory);

    // "transfer" fires alone, but "sync" needs a word of count or state, so "how does sync work?"
    // passes on.
    if (containsAny(q, { u"transfer", u"syncing", u"uploading", u"downloading" })
        || (q.contains(u"sync") && containsAny(q, { u"how many", u"any", u"running", u"status" })))
        return reply(answers.transfersAnswer(), SimpleActionID::CloudTransfers);

    // The widest rule, so it comes last: "full", "left" and "how much" also turn up in questions
    // on the topics above. "free up some space" asks for work, not a figure, and matches nothing
    // here.
    if (containsAny(q, { u"how much", u"how full", u"available", u"left", u"remaining", u"full" })
        || (q.contains(u"free") && !q.contains(u"free up"))
        || (q.contains(u"space") && containsAny(q, { u"have", u"there", u"got", u"my mac" })))
        return reply(answers.diskSpaceAnswer(), SimpleActionID::WhatsUsingSpace);

    return std::nullopt;
}

// When several topics occur, the first check wins: "move apps to my drive" offers ReviewApps, not
// ManageDrive.
std::optional<SimpleActionID> QuestionRouter::manualAnswerAction(QStringView q)
{
    if (q.contains(u"app"))
        return SimpleActionID::ReviewApps;
    if (containsAny(q, { u"snapshot", u"backup", u"back up" }))
        return SimpleActionID::ReclaimSnapshots;
    if (containsAny(q, { u"tier", u"two pane" }))
        return SimpleActionID::BrowseTier;
    if (containsAny(q, { u"cloud", u"icloud", u"dropbox" }))
        return SimpleActionID::CloudTransfers;
    if (containsAny(q, { u"transfer", u"drive" }))
        return SimpleActionID::ManageDrive;
    if (containsAny(q, { u"space", u"clean", u"cache" }))
        return SimpleActionID::FreeUpSpace;
    if (containsAny(q, { u"inspect", u"using", u"biggest" }))
        return SimpleActionID::WhatsUsingSpace;
    return std::nullopt;
}

QFuture<std::optional<KnowledgeIndex::Answer>> QuestionRouter::storedAnswer(const QString &question) const
{
    KnowledgeIndex *index = &m_sources.knowledge();
    // Captures the index pointer and a copy of the question rather than the router, which may be
    // gone when the task runs. resolveAction() also calls build() from the pool, so build() has to
    // bear repeated and overlapping calls.
    return QtConcurrent::run([index, question] {
        index->build();
        return index->bestAnswer(question, kStoredAnswerScore);
    });
}

// Tries the index first and asks the provider only when no intent is close enough. The returned
// future covers both stages and may finish with no action.
QFuture<std::optional<SimpleActionID>> QuestionRouter::resolveAction(const QString &question, QObject *context) const
{
    // Shared because QPromise can only be moved, while the [=] lambdas below copy what they
    // capture. If the last copy goes before finish() is called, Qt cancels the future, so a caller
    // should expect an end without a result.
    auto promise = std::make_shared<QPromise<std::optional<SimpleActionID>>>();
    promise->start();
    QFuture<std::optional<SimpleActionID>> result = promise->future();
    const auto finish = [](QPromise<std::optional<SimpleActionID>> &done, std::optional<SimpleActionID> action) {
        done.addResult(action);
        done.finish();
    };
    KnowledgeIndex *index = &m_sources.knowledge();
    // A plain pointer for the continuation to copy, so that it does not capture the router itself.
    const AssistantSources *sources = &m_sources;
    const QFuture<std::optional<SimpleActionID>> matched = QtConcurrent::run([index, question] {
        index->build();
        return index->matchIntent(question, kIntentScore);
    });
    thenWhileAlive(matched, context, [=](std::optional<SimpleActionID> action) {
        if (action) {
            finish(*promise, action);
            return;
        }
        // Fetched only after the index has missed, so a matched question never touches the
        // provider.
        std::shared_ptr<IntelligenceProvider> provider = sources->provider();
        thenWhileAlive(provider->action(question), context, [=](std::optional<SimpleActionID> chosen) {
            finish(*promise, chosen);
            // Naming provider here makes [=] capture it, which holds the provider until its answer
            // arrives. Without this line nothing in the lambda would keep it alive.
            Q_UNUSED(provider)
        });
    });
    return result;
}
