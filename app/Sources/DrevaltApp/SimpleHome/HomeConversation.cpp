// The conversation with Quillo on the Home tab: grouping, sending, answers, the panel's
// controls and the labels of its rows.

#include "SimpleHome/HomeScreen.h"

#include <iterator>

#include <QFutureWatcher>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/QuestionEntry.h"
#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kUserRole = u"user"_s;
const QString kAssistantRole = u"assistant"_s;
const QString kBuiltinSource = u"builtin"_s;
const QString kAiSource = u"ai"_s;

// The locale's abbreviated month and day, in its own order: its long date without the
// weekday and the year, the month abbreviated ("MMMM d, yyyy" becomes "MMM d").
QString chatMonthDayFormat(const QLocale &locale)
{
    // "dddd, MMMM d, yyyy" loses "dddd, " and then ", yyyy", and the remaining "MMMM d" becomes
    // "MMM d".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // At least three letters are needed for a match, so the day of the month ("d" or "dd")
    // survives.
    static const QRegularExpression weekday(u"d{3,4}[,.]?\\s*"_s);
    // Also takes a quoted word before the year and one character attached after it: "d 'de' MMMM
    // 'de' yyyy" keeps "d 'de' MMMM", and "yyyy年M月d日" keeps "M月d日".
    static const QRegularExpression year(u"(\\s*'[^']*')?[\\s,./-]*y+\\S?"_s);
    format.remove(weekday);
    format.remove(year);
    format.replace(u"MMMM"_s, u"MMM"_s);
    // Trims separators that the removed parts leave at either end.
    static const QRegularExpression edges(u"^[\\s,./-]+|[\\s,./-]+$"_s);
    format.remove(edges);
    return format.isEmpty() ? u"MMM d"_s : format;
}

// An action button's title and symbol; the titles of drive and cloud actions depend on the
// status and are decided where they are read.
struct ActionLabel {
    SimpleActionID action;
    const char16_t *title;
    const char16_t *symbol;
};

constexpr ActionLabel kActionLabels[] = {
    { SimpleActionID::FreeUpSpace, u"Run Quillo", u"sparkles" },
    { SimpleActionID::ReviewApps, u"Review Big Apps", u"app.badge" },
    { SimpleActionID::ManageDrive, u"Set Up a Drive", u"externaldrive" },
    { SimpleActionID::BackUp, u"Back Up to a Drive", u"externaldrive.badge.plus" },
    { SimpleActionID::ReclaimSnapshots, u"Open Local Snapshots", u"clock.arrow.circlepath" },
    { SimpleActionID::OptimizeCloud, u"Keep Cloud Online-Only", u"icloud.and.arrow.down" },
    { SimpleActionID::BrowseTier, u"Browse Drives", u"rectangle.split.2x1" },
    { SimpleActionID::WhatsUsingSpace, u"What's Using Space", u"magnifyingglass" },
    { SimpleActionID::CloudTransfers, u"Open Transfers", u"cloud" },
    { SimpleActionID::UsageHistory, u"Open Usage History", u"chart.xyaxis.line" },
    { SimpleActionID::ViewActivity, u"Open Background Activity", u"list.bullet.rectangle" },
    { SimpleActionID::EditRules, u"Edit Automatic Moves", u"wand.and.stars" },
    { SimpleActionID::ConnectDevice, u"Connect a Device", u"laptopcomputer.and.arrow.down" },
    { SimpleActionID::AllGood, u"Run Quillo", u"sparkles" },
};
// actionLabel() uses the action's value as the index, so a line out of place would give a button
// another action's title and symbol. Adding or moving an action stops the build until the table
// follows.
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kActionLabels); ++i) {
            if (kActionLabels[i].action != SimpleActionID(i))
                return false;
        }
        return std::size(kActionLabels) == 14;
    }(),
    "one label per action, in case order");

const ActionLabel &actionLabel(SimpleActionID action)
{
    return kActionLabels[std::size_t(action)];
}

} // namespace

QList<HomeScreen::ChatExchange> HomeScreen::chatExchanges() const
{
    return chatExchanges(m_turns);
}

// One pass that holds at most one open question. An answer closes it, a second question pushes it
// out unanswered, and a question still open at the end is added after the loop. Question 1,
// question 2, answer 2, answer 3 give three exchanges: question 1 alone, question 2 with answer 2,
// and answer 3 alone.
QList<HomeScreen::ChatExchange> HomeScreen::chatExchanges(const QList<ChatTurn> &turns)
{
    QList<ChatExchange> exchanges;
    std::optional<ChatTurn> pending;
    for (const ChatTurn &turn : turns) {
        if (turn.role != kUserRole) {
            // The exchange takes the question's id when there is one, so its id stays the same
            // once the answer arrives. Any role other than the user's counts as an answer.
            exchanges.append({ pending ? pending->id : turn.id, pending, turn });
            pending.reset();
            continue;
        }
        if (pending)
            exchanges.append({ pending->id, pending, std::nullopt });
        pending = turn;
    }
    if (pending)
        exchanges.append({ pending->id, pending, std::nullopt });
    return exchanges;
}

void HomeScreen::sendQuestion()
{
    const QString question = m_askText.trimmed();
    if (question.isEmpty())
        return;
    // The field is emptied only after the blank check, so a blank entry stays as typed.
    setAskText(QString());
    setAskFocused(true);
    bumpChatActivity();
    // The id travels with the request, so the answer finds its own question even if others are
    // asked meanwhile.
    const QString id = appendUserTurn(question);
    // The watcher goes with the screen: an answer that comes after the tab closed reaches nothing.
    auto *watcher = new QFutureWatcher<AssistantReply>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        // Deletion is deferred because this runs inside the watcher's own signal.
        watcher->deleteLater();
        const QFuture<AssistantReply> future = watcher->future();
        // result() needs a result to be there, so a cancelled or empty future is sorted out first.
        if (future.isCanceled() || future.resultCount() == 0) {
            // No answer will come: the question waits no longer.
            m_waitingQuestions.removeAll(id);
            // Another question may still be waiting, so the thinking state ends only with the last
            // one.
            setThinking(!m_waitingQuestions.isEmpty());
            return;
        }
        const AssistantReply reply = future.result();
        ChatTurn answer;
        answer.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        answer.role = kAssistantRole;
        answer.text = reply.text;
        answer.action = reply.action;
        // A reply without a valid time is stamped with its arrival.
        answer.at = reply.at.isValid() ? reply.at : clock().now();
        answer.source = reply.source == AssistantReply::Source::Ai ? kAiSource : kBuiltinSource;
        // The note is kept as the reason only for built-in answers; sourceTooltip() shows it.
        if (reply.source == AssistantReply::Source::Builtin)
            answer.fallbackReason = reply.note;
        appendAnswer(std::move(answer), id);
        scheduleChatAutoCollapse();
    });
    // The future is set after the slot is connected, so that a quick answer's finished signal is
    // not missed.
    watcher->setFuture(questions().ask(question));
}

QString HomeScreen::appendUserTurn(const QString &text)
{
    ChatTurn turn;
    turn.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    turn.role = kUserRole;
    turn.text = text;
    turn.at = clock().now();
    turn.source = kBuiltinSource;
    // Entered before the turns are handed over, so whatever setTurns() sets off already finds the
    // question waiting.
    m_waitingQuestions.append(turn.id);
    // The change is made on a copy and goes through setTurns(), not straight into m_turns.
    QList<ChatTurn> turns = m_turns;
    turns.append(turn);
    setTurns(std::move(turns));
    setConversationOpen(true);
    setThinking(true);
    return turn.id;
}

// The answer goes directly below its question, because chatExchanges() pairs neighbours: if
// question 2 was asked before answer 1 came, the order becomes question 1, answer 1, question 2.
// With an empty id, or a question no longer in the list, it goes to the end.
void HomeScreen::appendAnswer(ChatTurn answer, const QString &questionId)
{
    QList<ChatTurn> turns = m_turns;
    qsizetype at = turns.size();
    if (!questionId.isEmpty()) {
        for (qsizetype i = 0; i < turns.size(); ++i) {
            if (turns[i].id == questionId) {
                at = i + 1;
                break;
            }
        }
        // Done outside the search, so a question that has left the list stops waiting too.
        m_waitingQuestions.removeAll(questionId);
    }
    turns.insert(at, std::move(answer));
    setThinking(!m_waitingQuestions.isEmpty());
    setTurns(std::move(turns));
}

void HomeScreen::toggleChat()
{
    setConversationOpen(!m_conversationOpen);
    // Reads the state after the switch: the collapse is scheduled on opening only.
    if (m_conversationOpen)
        scheduleChatAutoCollapse();
}

void HomeScreen::collapseChat()
{
    setConversationOpen(false);
}

void HomeScreen::clearChat()
{
    // The empty list's save is queued before the removal, so no file is left.
    setTurns({});
    chatStore().clear();
    setConversationOpen(false);
}

QString HomeScreen::actionTitle(SimpleActionID action) const
{
    // A missing status model, a missing status and an unconfirmed marker all count as no drive
    // ready.
    const bool driveReady = m_statusModel && m_statusModel->status() && m_statusModel->status()->markerOk;
    const bool cloudKnown = !cloudRoots().roots().empty();
    switch (action) {
    case SimpleActionID::ManageDrive:
        return driveReady ? u"Transfer to a New Drive"_s : u"Set Up a Drive"_s;
    case SimpleActionID::OptimizeCloud:
        return cloudKnown ? u"Keep Cloud Online-Only"_s : u"Connect an Account"_s;
    case SimpleActionID::CloudTransfers:
        return cloudKnown ? u"Open Transfers"_s : u"Connect an Account"_s;
    // The other titles do not depend on the status and come straight from the table.
    default:
        return QString::fromUtf16(actionLabel(action).title);
    }
}

QString HomeScreen::actionSymbol(SimpleActionID action) const
{
    // Only this action changes its symbol without an account; CloudTransfers changes its title but
    // keeps the cloud.
    if (action == SimpleActionID::OptimizeCloud && cloudRoots().roots().empty())
        return u"person.crop.circle.badge.plus"_s;
    return QString::fromUtf16(actionLabel(action).symbol);
}

QString HomeScreen::chatTimestamp(const QDateTime &at) const
{
    return chatTimestamp(at, clock().now(), QLocale());
}

QString HomeScreen::chatTimestamp(const QDateTime &at, const QDateTime &now, const QLocale &locale)
{
    // The time reads the same in every locale; the month and day follow the locale's order.
    // Both formats are worked out once per locale.
    static const QLocale posix = QLocale::c();
    // Shared by all calls and not locked, so this is for one thread only.
    static QHash<QString, QString> monthDayFormats;
    const QDateTime local = at.toLocalTime();
    const QString time = posix.toString(local.time(), u"h:mm AP"_s);
    // Days are compared by the local calendar, not by hours passed: 11:50 PM read at ten past
    // midnight is "Yesterday, 11:50 PM". A date after today gets the month and day like an older
    // one.
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return time;
    if (local.date() == today.addDays(-1))
        return u"Yesterday, "_s + time;
    // The locale's name is the key, so the regular expressions run once for each name.
    auto format = monthDayFormats.constFind(locale.name());
    if (format == monthDayFormats.constEnd())
        format = monthDayFormats.insert(locale.name(), chatMonthDayFormat(locale));
    return locale.toString(local.date(), *format) + u", "_s + time;
}

QString HomeScreen::sourceTooltip(const ChatTurn &answer)
{
    // A turn without a source counts as built-in, and one without a reason gets the general
    // sentence.
    if (answer.source.value_or(kBuiltinSource) == kAiSource)
        return u"Answered live by Quillo, powered by Apple Intelligence"_s;
    return u"Built-in answer. "_s + answer.fallbackReason.value_or(u"Apple Intelligence didn't generate this one."_s);
}
