/*
 * Answers a question asynchronously and hands the caller a future. askAssistant first gets
 * passages from the knowledge index on a worker thread; a question with a recognised intent then
 * goes to the built-in answers, and others go to the model provider, with the built-in answers as
 * fallback. The built-in path tries the router, then the stored answers, then a resolved action,
 * and ends with the out-of-scope text. Every path completes the shared promise through finish,
 * once, and the continuations are attached with m_context as their context object.
 */
#include "Assistant/QuestionEntry.h"

#include <QtConcurrent/QtConcurrentRun>

#include "Assistant/AssistantContext.h"
#include "Assistant/AssistantDebug.h"
#include "Assistant/AssistantMemory.h"
#include "Assistant/BuiltInAnswers.h"
#include "Assistant/IntelligenceProvider.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/QuestionIntent.h"
#include "Assistant/QuestionRouter.h"
#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;

namespace
{

// Cut-offs of the index's similarity for the grounding passages and the how-to.
constexpr int kNotePassages = 4;
constexpr double kNoteScore = 0.3;
// Much stricter than the cut-off for notes: a weak passage is only material for the model, but a
// matched action puts concrete steps in front of the user.
constexpr double kHowToScore = 0.72;

const QString kHowToSeparator = u"\n\n"_s;

// The reply is filled by position, so the order here has to follow the fields of AssistantReply.
// The time is set later, in finish.
AssistantReply builtinReply(QString text, std::optional<SimpleActionID> action, const QString &note)
{
    return { std::move(text), action, AssistantReply::Source::Builtin, note, {} };
}

} // namespace

QuestionEntry::QuestionEntry(Services services)
    : m_sources(std::move(services))
    , m_context(std::make_unique<QObject>())
{
}

QuestionEntry::~QuestionEntry() = default;

QuestionEntry &QuestionEntry::shared()
{
    static QuestionEntry entry;
    return entry;
}

QString QuestionEntry::outOfScopeReply()
{
    return u"That's a little outside what I can help with — I'm focused on your Mac, its storage, and Velmora, not "
           u"general questions. What I can do: move large apps and folders to your fast drive (they still open), "
           u"unify your Mac and drives into one space, work with your cloud accounts, sync or share folders with your "
           u"other devices, reclaim space, and show what's using your disk. I can also tell you about this Mac itself "
           u"— its name, model, macOS version, memory, free space, the date and time, or what's running. Ask me one of "
           u"those and I'll point you to the right place."_s;
}

// The navigation steps are fixed text, because the grounded-answer prompt forbids the model to
// give any. Renaming a menu entry or tab means editing the matching text here.
QString QuestionEntry::howToText(SimpleActionID action) const
{
    switch (action) {
    case SimpleActionID::FreeUpSpace:
    case SimpleActionID::AllGood:
        return u"To run it, tap the big Run Quillo button on the Home screen — it works on its own and shows live "
               u"progress, and everything is reversible."_s;
    // The shortcut label is read on each call, so the reply shows what the services report at that
    // moment.
    case SimpleActionID::ReviewApps:
        return u"To do this, open the Apps tab at the top of the window (or press "_s
            + m_sources.hotKeyLabel()
            + u"). There you can search your apps, see each one's size, and Move, Offload, or Uninstall it."_s;
    case SimpleActionID::ManageDrive:
        return u"To do this, open the More menu (•••) → “Transfer to a New Drive”, pick the new drive, and it copies, "
               u"verifies, then switches over — your old drive stays as a fallback."_s;
    case SimpleActionID::BackUp:
        return u"To do this, open the More menu (•••) → “Back Up to Another Drive” and choose the drive for a full, "
               u"verified copy while your current drive keeps working."_s;
    case SimpleActionID::ReclaimSnapshots:
        return u"To do this, open the More menu (•••) → “Local Snapshots”. There you can see how much space they hold, "
               u"which are already backed up, and reclaim them — your Time Machine backups are never touched."_s;
    case SimpleActionID::OptimizeCloud:
        return u"To do this, open the More menu (•••) → “Optimize Cloud Storage” and choose which cloud folders to "
               u"keep online-only."_s;
    case SimpleActionID::BrowseTier:
        return u"To do this, open the More menu (•••) → “Browse Both Drives”, then drag folders between your Mac and "
               u"the fast drive — a shortcut is left behind so everything still opens."_s;
    case SimpleActionID::WhatsUsingSpace:
        return u"To see it, open the More menu (the ••• button, top right) → “What's Using Space”. There you can sort "
               u"by size, reveal items in Finder, and move or clean the biggest ones."_s;
    case SimpleActionID::CloudTransfers:
        return u"To set it up, open the More menu (•••) → “Transfers”, choose Add Account and pick your provider "
               u"(iCloud, Dropbox, Google Drive, OneDrive, S3, FTP or SFTP), then start a sync, copy, or move."_s;
    case SimpleActionID::UsageHistory:
        return u"To see it, open the chart on the Home screen, or the More menu (•••) → “Storage Charts”, where you "
               u"can drag to zoom and hover to read exact values."_s;
    case SimpleActionID::ViewActivity:
        return u"To check, open the More menu (•••) → “Background Activity” (or tap the live-status line on the Home "
               u"screen). There you can see every job, when it last ran, and its result."_s;
    case SimpleActionID::EditRules:
        return u"To change them, open the More menu (•••) → “Automatic Moves”, where you can add, edit, pause, or "
               u"remove rules."_s;
    case SimpleActionID::ConnectDevice:
        return u"To set it up, open the More menu (•••) → “Connect Accounts” → the Devices tab. Install Velmora "
               u"Ruzoda on the other device, enter the connecting code it shows, and pair — check the six-digit "
               u"Tunnel Code matches on both screens."_s;
    }
    // Reached only by a value that has no case above; the caller would then append an empty
    // how-to.
    return {};
}

QFuture<QString> QuestionEntry::knowledgeNotes(const QString &question) const
{
    // The task captures the index pointer and a copy of the question, not this object. The index
    // therefore has to outlive the running task, whatever happens to the entry.
    KnowledgeIndex *index = &m_sources.knowledge();
    return QtConcurrent::run([index, question] {
        // Both knowledge functions build before they search, so neither relies on the other having
        // run. build() has to tolerate repeated calls, and overlapping ones when several questions
        // are in progress.
        index->build();
        return index->topPassages(question, kNotePassages, kNoteScore).join(u'\n');
    });
}

QFuture<std::optional<SimpleActionID>> QuestionEntry::knowledgeAction(const QString &question) const
{
    KnowledgeIndex *index = &m_sources.knowledge();
    return QtConcurrent::run([index, question] {
        index->build();
        return index->matchIntent(question, kHowToScore);
    });
}

QString QuestionEntry::fallbackNote() const
{
    // A model that is switched off takes precedence; the debug value is consulted only when the
    // model could have been used, and the general note only when there is no such value.
    if (!m_sources.modelUsable())
        return QString::fromUtf16(kModelOffNote);
    return AssistantDebug::shared().value().value_or(QString::fromUtf16(kNothingUsableNote));
}

QFuture<AssistantReply> QuestionEntry::ask(const QString &question)
{
    // The facts are gathered here, before any background work starts, so they describe the Mac at
    // the time of asking.
    return askAssistant(question, assistantContext(m_sources));
}

QFuture<AssistantReply> QuestionEntry::askAssistant(const QString &question, const QString &facts)
{
    // QPromise can only be moved, so a shared pointer lets several callbacks hold it. If the last
    // holder is released before finish has run, QPromise cancels the future, so a caller has to
    // expect a future without a result.
    const Promise promise = std::make_shared<QPromise<AssistantReply>>();
    promise->start();
    QFuture<AssistantReply> result = promise->future();
    QObject *context = m_context.get();
    thenWhileAlive(knowledgeNotes(question), context, [this, promise, question, facts, context](const QString &notes) {
        // A recognised intent skips the model even when one is usable, and its reply is marked as
        // built-in.
        if (QuestionIntent::intent(question.toLower())) {
            answerBuiltIn(promise, question);
            return;
        }
        // The callback captures the provider without using it, which keeps it alive until its
        // answer has arrived. Dropping the capture as unused would remove that hold.
        std::shared_ptr<IntelligenceProvider> provider = m_sources.provider();
        thenWhileAlive(provider->groundedAnswer(question, facts, notes),
            context,
            [this, promise, question, provider, context](const std::optional<QString> &answer) {
                if (!answer) {
                    answerBuiltIn(promise, question);
                    return;
                }
                // The action is matched against the question and not the model's text, so the
                // wording of the answer cannot change which steps are added. Without a match the
                // answer stands alone.
                thenWhileAlive(knowledgeAction(question),
                    context,
                    [this, promise, text = *answer](std::optional<SimpleActionID> action) {
                        const QString full = action ? text + kHowToSeparator + howToText(*action) : text;
                        finish(promise, { full, action, AssistantReply::Source::Ai, std::nullopt, {} });
                    });
            });
    });
    return result;
}

void QuestionEntry::answerBuiltIn(const Promise &promise, const QString &question)
{
    // Taken once, before the asynchronous steps, so the reply explains the state at the time of
    // the fallback even if the debug value changes meanwhile.
    const QString note = fallbackNote();
    const QuestionRouter router(m_sources);
    // A routed reply is used as it stands: it may carry an action, but no how-to text is appended
    // to it.
    if (std::optional<RoutedReply> routed = router.routeQuestion(question)) {
        finish(promise, builtinReply(routed->text, routed->action, note));
        return;
    }
    QObject *context = m_context.get();
    thenWhileAlive(router.storedAnswer(question),
        context,
        [this, promise, question, note, context](const std::optional<KnowledgeIndex::Answer> &stored) {
            if (stored) {
                const QString text =
                    stored->action ? stored->text + kHowToSeparator + howToText(*stored->action) : stored->text;
                finish(promise, builtinReply(text, stored->action, note));
                return;
            }
            // The router above is a local that is gone by the time this callback runs, so a new
            // one is made over the same services.
            thenWhileAlive(QuestionRouter(m_sources).resolveAction(question, context),
                context,
                [this, promise, note](std::optional<SimpleActionID> action) {
                    // The last resort; the reply then has no action, and finish records the
                    // question without one.
                    if (!action) {
                        finish(promise, builtinReply(outOfScopeReply(), std::nullopt, note));
                        return;
                    }
                    finish(promise,
                        builtinReply(BuiltInAnswers(m_sources).actionExplanation(*action), action, note));
                });
        });
}

void QuestionEntry::finish(const Promise &promise, AssistantReply reply)
{
    // Time and action are dealt with before the reply is moved into the promise, since it must not
    // be read afterwards. The action may be nullopt and is still passed to the memory.
    reply.at = m_sources.now();
    m_sources.memory().recordAsk(reply.action);
    promise->addResult(std::move(reply));
    // Must come after addResult, as a finished promise takes no more results.
    promise->finish();
}
