#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "Assistant/CareRecords.h"
#include "Assistant/SimpleActionID.h"
#include "Cloud/CloudRoots.h"

class AssistantChatStore;
class AssistantMemory;
class AutoUpdater;
class BackgroundJobsStore;
class CareClock;
class CarePhaseMachine;
class CleanupCoordinator;
class FullDiskAccess;
class HeartbeatManager;
class HomeHost;
class ICloudOptimiser;
class KnowledgeIndex;
class NotifAction;
class NotificationCenterStore;
class QLocale;
class QuestionEntry;
class RemoteManager;
class RuzodaManager;
class SimpleHomeModel;
class SmartCareRunner;
class StatusModel;
class UserDefaults;

// The Home tab's state and its two action dispatchers: what a tap on a suggestion (an
// assistant action) and a notification's button do. Tool windows open only through the
// host; nothing here creates a window. Main thread.
//
// Runs that delete are started only by the user's own run controls (Free Up Space, All good,
// the "Run Quillo" notification button): they start a run when none is in progress and a plan
// exists, then show the sheet. Everything else that shows the sheet (a remote nudge's "Open
// Virir Ezov", the window's Run Quillo notice) only shows it, asking first.
class HomeScreen final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeScreen)

public:
    static constexpr auto kOpenRuzodaDevices = u"Velmora.openRuzodaDevices";
    static constexpr auto kOpenLearningCenter = u"Velmora.openLearningCenter";
    static constexpr auto kOpenCollabSync = u"velmora.openCollabSync";
    static constexpr auto kOpenAutoRules = u"velmora.openAutoRules";
    static constexpr auto kOpenJobInsights = u"velmora.openJobInsights";
    static constexpr auto kRunSmartCare = u"Velmora.runSmartCare";

    // What the screen reaches; null members are the shared instances (the updater has none:
    // without one "Restart & install" does nothing).
    struct Services {
        SmartCareRunner *runner = nullptr;
        SimpleHomeModel *model = nullptr;
        AssistantMemory *memory = nullptr;
        CloudRoots *cloudRoots = nullptr;
        ICloudOptimiser *icloud = nullptr;
        AutoUpdater *updater = nullptr;
        CareClock *clock = nullptr;
        NotificationCenterStore *notifications = nullptr;
        FullDiskAccess *fullDiskAccess = nullptr;
        KnowledgeIndex *knowledge = nullptr;
        // The background features' records, for the activity line.
        BackgroundJobsStore *jobs = nullptr;
        // Opens a web address in the default browser; empty: the shared workspace.
        std::function<bool(const QString &address)> openAddress;
        // Whether Full Disk Access is granted now; empty: FullDiskAccess::probe().
        std::function<bool()> probeFullDiskAccess;
        AssistantChatStore *chatStore = nullptr;
        // Where the greeting settings live; null: the shared user defaults.
        UserDefaults *defaults = nullptr;
        // The line about the last clean-up that fills an empty care note on appearance; empty:
        // lastCleanupLine().
        std::function<std::optional<QString>()> lastCleanupLine;
        // The rule optimiser's tile runs it; the last clean-up line reads the all-time savings.
        CleanupCoordinator *cleanup = nullptr;
        HeartbeatManager *heartbeat = nullptr;
        // Answers the questions typed into the ask bar; null: an entry over these services.
        QuestionEntry *questions = nullptr;
        // The cloud accounts the Transfers card counts.
        RemoteManager *remotes = nullptr;
        // The bridge whose devices the storage card's device card shows.
        RuzodaManager *ruzoda = nullptr;
    };

    // The care button's visual state: it follows the runner's stage and holds done a while.
    enum class CarePhase { Idle, Reviewing, Running, Done };

    static constexpr auto kGreetedEverKey = u"QuilloGreetedEver";
    static constexpr auto kLastGreetedAtKey = u"QuilloLastGreetedAt";
    // A returning user is greeted again only after this long.
    static constexpr double kGreetingPause = 14400;
    // The conversation folds away after this long without any interaction.
    static constexpr std::chrono::milliseconds kChatAutoCollapse { 60000 };

    // One turn of the conversation with Quillo.
    struct ChatTurn {
        QString id;
        // "user" or "assistant".
        QString role;
        QString text;
        std::optional<SimpleActionID> action;
        QDateTime at;
        // "ai" or "builtin", for an answer.
        std::optional<QString> source;
        // For a built-in answer: why the on-device model did not give it. Never stored.
        std::optional<QString> fallbackReason;
    };

    // One entry of the transcript: a question with the answer that pairs with it.
    struct ChatExchange {
        // The question's id, else the answer's.
        QString id;
        std::optional<ChatTurn> question;
        std::optional<ChatTurn> answer;
    };

    // The delays after appearing and becoming active.
    static constexpr std::chrono::milliseconds kRevealDelay { 250 };
    static constexpr std::chrono::milliseconds kFocusDelay { 350 };

    // How the care sheet is to open: following the runner, or asking before a run.
    enum class SheetOpening { Follow, Confirm };

    HomeScreen(StatusModel *statusModel, HomeHost &host, Services services, QObject *parent = nullptr);
    ~HomeScreen() override;

    // A tap on a suggestion or an answer's action: counted once in the assistant's memory,
    // then its effect.
    void perform(SimpleActionID action);
    // A notification's button; no use is counted.
    void perform(const NotifAction &action);
    // Runs the service's "resume" once at a time; a second call meanwhile is ignored.
    void resumeAutomaticActions();
    bool isResuming() const;

    // "Open Virir Ezov" and the window's Run Quillo notice: the sheet, asking first.
    void showCareSheet();

    // The tab came on screen: refreshes the home model, probes Full Disk Access, brings the
    // notification centre's system facts in step and reveals the centre if due a moment later.
    // The assistant's knowledge waits for the first question.
    void appeared();
    // The application became active: probe, system facts, reveal if due.
    void becameActive();
    // Hands the centre the drive's readiness, the pause and Full Disk Access when they differ
    // from what it holds (or it holds a problem text), then rebuilds it.
    void updateSystemState();

    // Whether the care sheet is on screen; the view that presents it keeps this in step.
    bool isCareSheetShown() const;
    void setCareSheetShown(bool shown);
    // Set once the care card has come on screen.
    bool careCardShown() const;
    void setCareCardShown(bool shown);
    // The cards row's height: a card's larger height is taken, a smaller one ignored.
    int cardRowHeight() const;
    void offerCardRowHeight(int height);

    // The conversation's state; it replaces the cards and suggestions while showsConversation().
    bool isConversationOpen() const;
    void setConversationOpen(bool open);
    bool isThinking() const;
    void setThinking(bool thinking);
    const QList<ChatTurn> &turns() const;
    void setTurns(QList<ChatTurn> turns);
    const std::optional<QString> &greeting() const;
    void setGreeting(std::optional<QString> greeting);
    // Open and with something to show: an answer in preparation, a turn or a greeting.
    bool showsConversation() const;

    // The conversation's lifecycle. restoreChat() reads the stored turns back into an empty
    // conversation only and leaves the panel closed; saveChat() hands every turn to the store
    // (it runs on each change of the turns); greetIfDue() sets the greeting on a first visit
    // ever, or when the last greeting is four hours old, and remembers when.
    void restoreChat();
    void saveChat();
    void greetIfDue();
    // The pointer entered (true) or left the conversation panel: entering counts as activity,
    // leaving schedules the automatic collapse.
    void chatHoverChanged(bool inside);
    // Counts an interaction; unless the ask field has focus, folds the conversation away
    // once kChatAutoCollapse passes with no further interaction.
    void scheduleChatAutoCollapse();
    void bumpChatActivity();
    int activityTick() const;

    // The turns as exchanges, oldest first: an answer pairs with the most recent unanswered
    // question before it, and stands alone when there is none.
    QList<ChatExchange> chatExchanges() const;
    static QList<ChatExchange> chatExchanges(const QList<ChatTurn> &turns);
    // Sends the ask field's text, trimmed; blank text changes nothing. The field empties and
    // keeps the focus; the answer is appended when it comes, never waited for.
    void sendQuestion();
    // A question turn at the end, now; opens the panel and shows the thinking row. Its id.
    QString appendUserTurn(const QString &text);
    // Places an answer directly after the question it answers (at the end when that question
    // is gone or none is named); thinking stops once no question waits for an answer.
    void appendAnswer(ChatTurn answer, const QString &questionId = {});
    // The ask bar's show/hide button, the panel's hide button and its clear button. Clearing
    // removes the stored conversation and closes the panel; the greeting stays.
    void toggleChat();
    void collapseChat();
    void clearChat();

    // An answer's action button, by the status and the cloud roots as they are now.
    QString actionTitle(SimpleActionID action) const;
    QString actionSymbol(SimpleActionID action) const;
    // When a turn was made, as its row shows it: "9:05 AM" today, "Yesterday, 9:30 PM", else
    // the abbreviated month and day in the locale's order and the time ("Mar 4, 2:00 PM").
    QString chatTimestamp(const QDateTime &at) const;
    static QString chatTimestamp(const QDateTime &at, const QDateTime &now, const QLocale &locale);
    // The tooltip of an answer's source badge.
    static QString sourceTooltip(const ChatTurn &answer);
    // Stored between launches: a greeting was shown at least once, and when the last one was
    // (seconds since 2001-01-01).
    bool greetedEver() const;
    double lastGreetedAt() const;

    // The ask field's text and keyboard focus.
    const QString &askText() const;
    void setAskText(const QString &text);
    bool isAskFocused() const;
    void setAskFocused(bool focused);

    // The header row: the shortcut help and the bell's hover and animation.
    bool showShortcuts() const;
    void setShowShortcuts(bool shown);
    bool isShortcutsHovered() const;
    void setShortcutsHovered(bool hovered);
    bool isBellHovered() const;
    void setBellHovered(bool hovered);
    double bellScale() const;
    void setBellScale(double scale);
    double bellAngle() const;
    void setBellAngle(double degrees);

    // The care card and its button: hover, the phase, the orb's and the badge's turning light
    // (an angle with the time it was taken at), the note under the activity line.
    bool isOrbHovered() const;
    void setOrbHovered(bool hovered);
    bool isCareCardHovered() const;
    void setCareCardHovered(bool hovered);
    bool badgePulse() const;
    void setBadgePulse(bool pulse);
    const QHash<QString, QString> &activityRewrites() const;
    void setActivityRewrites(QHash<QString, QString> rewrites);
    CarePhase carePhase() const;
    void setCarePhase(CarePhase phase);
    int phaseGeneration() const;
    void setPhaseGeneration(int generation);
    const std::optional<QString> &careNote() const;
    void setCareNote(std::optional<QString> note);
    double orbAngle() const;
    const QDateTime &orbAngleDate() const;
    void setOrbAngle(double degrees, const QDateTime &at);
    double badgeAngle() const;
    const QDateTime &badgeAngleDate() const;
    void setBadgeAngle(double degrees, const QDateTime &at);

    // The suggestion under the pointer and the one whose information is pinned open.
    const std::optional<SimpleActionID> &hoveredAction() const;
    void setHoveredAction(std::optional<SimpleActionID> action);
    const std::optional<SimpleActionID> &pinnedAction() const;
    void setPinnedAction(std::optional<SimpleActionID> action);

    // The bell: its symbol and help text for `count` attention items, its wiggle (never while
    // the centre is open or muted) and, while the header row ticks, a wiggle every four seconds
    // with attention items and one whenever their count changes to more than none.
    static QString bellSymbol(int count);
    static QString bellHelpText(int count);
    static constexpr std::chrono::milliseconds kBellTick { 4000 };
    void ringBell();
    void setBellTicking(bool ticking);
    bool isBellTicking() const;

    // A suggestion card's content: only five actions have one. The tint is named; the views
    // paint it.
    enum class ChipTint { Indigo, Pink, Mint, Cyan, Orange };
    struct Chip {
        QString symbol;
        ChipTint tint = ChipTint::Indigo;
        QString title;
        QString subtitle;
        QString detail;
        bool operator==(const Chip &) const = default;
    };
    static std::optional<Chip> chip(SimpleActionID action, int bigAppCount, int bigAppGB, int accounts);
    // Over the home model's large apps and the user's own cloud accounts now.
    std::optional<Chip> chip(SimpleActionID action) const;
    int userAccountCount() const;
    RemoteManager &remotes() const;
    // The Transfers card's badge: the account count, or "+" without one.
    static QString transfersBadge(int accounts);
    // What the suggestion grid holds: placeholders while there is no plan, else the plan's
    // actions that have a card, in the plan's order.
    struct SuggestionCells {
        int placeholders = 0;
        std::vector<SimpleActionID> chips;
        bool operator==(const SuggestionCells &) const = default;
    };
    static constexpr int kSuggestionPlaceholders = 5;
    static SuggestionCells suggestionCells(const std::optional<SmartPlan> &plan);

    // The cards' information bubbles: the pointer on a card's info button or on its bubble
    // shows it, leaving hides it 0.6 s later unless a newer report came meanwhile; the info
    // button pins it. The pinned bubble, else the hovered one, shows.
    static constexpr std::chrono::milliseconds kHoverHideDelay { 600 };
    void chipHoverChanged(SimpleActionID action, bool hovering);
    void bubbleHoverChanged(SimpleActionID action, bool hovering);
    void closeHoveredInfo(SimpleActionID action);
    void togglePinnedInfo(SimpleActionID action);
    void clearInfoBubble();
    std::optional<SimpleActionID> shownInfo() const;

    // The window that opens the tool windows the cards lead to.
    HomeHost &host() const;
    SmartCareRunner &runner() const;
    SimpleHomeModel &model() const;
    NotificationCenterStore &notifications() const;
    FullDiskAccess &fullDiskAccess() const;
    BackgroundJobsStore &jobs() const;
    CareClock &clock() const;
    CleanupCoordinator &cleanupCoordinator() const;
    // The care phase, the turning lights and the care button's tap.
    CarePhaseMachine &carePhases() const;
    // The care note's first text: the last clean-up, what the care run freed, its coverage and
    // the all-time savings; none before the service has recorded a clean-up.
    std::optional<QString> lastCleanupLine() const;
    void showLastCleanupLine();

Q_SIGNALS:
    // The care sheet is to be shown (when it is not already).
    void careSheetRequested(HomeScreen::SheetOpening opening);
    void resumingChanged();
    void careSheetShownChanged();
    void careCardShownChanged();
    void cardRowHeightChanged(int height);
    // isConversationOpen, isThinking, turns or greeting changed.
    void conversationChanged();
    void turnsChanged();
    void conversationOpenChanged(bool open);
    void activityTickChanged(int tick);
    void askTextChanged(const QString &text);
    void askFocusedChanged(bool focused);
    void showShortcutsChanged(bool shown);
    void shortcutsHoveredChanged(bool hovered);
    void bellHoveredChanged(bool hovered);
    void bellScaleChanged(double scale);
    void bellAngleChanged(double degrees);
    void orbHoveredChanged(bool hovered);
    void careCardHoveredChanged(bool hovered);
    void badgePulseChanged(bool pulse);
    void activityRewritesChanged();
    void carePhaseChanged(HomeScreen::CarePhase phase);
    void phaseGenerationChanged(int generation);
    void careNoteChanged();
    void orbAngleChanged();
    void badgeAngleChanged();
    void hoveredActionChanged();
    void pinnedActionChanged();

private:
    bool probeFullDiskAccess() const;
    AssistantChatStore &chatStore() const;
    QuestionEntry &questions() const;
    CloudRoots &cloudRoots() const;
    UserDefaults &defaults() const;
    // Stores `value` in `field` and emits `changed` when it differs.
    template<typename T, typename... Args>
    void assign(T &field, T value, void (HomeScreen::*changed)(Args...));
    void revealLater();
    // The user's own run control: a run, when none is in progress and a plan exists, then the sheet.
    void runAndShow();
    void optimiseNextRoot(std::vector<CloudRoot> roots, std::size_t next);
    void waitForOptimiser(std::function<void()> then);
    void post(const char16_t *name, const QVariant &object = {});
    void bellTick(int generation);
    void bellCountChanged();
    void scheduleHoverHide(SimpleActionID action);

    QPointer<StatusModel> m_statusModel;
    HomeHost &m_host;
    Services m_services;
    // The entry over this screen's own status and stores, made on the first question.
    mutable std::unique_ptr<QuestionEntry> m_ownQuestions;
    bool m_resuming = false;
    bool m_careSheetShown = false;
    bool m_careCardShown = false;
    int m_cardRowHeight = 0;
    bool m_conversationOpen = false;
    bool m_thinking = false;
    QList<ChatTurn> m_turns;
    // The questions sent and not answered yet, by turn id; they outlive a clear.
    QStringList m_waitingQuestions;
    std::optional<QString> m_greeting;
    int m_activityTick = 0;
    QString m_askText;
    bool m_askFocused = false;
    bool m_showShortcuts = false;
    bool m_shortcutsHovered = false;
    bool m_bellHovered = false;
    double m_bellScale = 1;
    double m_bellAngle = 0;
    bool m_orbHovered = false;
    bool m_careCardHovered = false;
    bool m_badgePulse = false;
    QHash<QString, QString> m_activityRewrites;
    CarePhase m_carePhase = CarePhase::Idle;
    int m_phaseGeneration = 0;
    std::optional<QString> m_careNote;
    // The note is the last clean-up line, not a run's summary: it follows the status.
    bool m_careNoteIsLastCleanup = false;
    double m_orbAngle = 0;
    QDateTime m_orbAngleDate;
    double m_badgeAngle = 0;
    QDateTime m_badgeAngleDate;
    std::optional<SimpleActionID> m_hoveredAction;
    std::optional<SimpleActionID> m_pinnedAction;
    CarePhaseMachine *m_carePhases = nullptr;
    // Moved on by every hover report: a delayed hide whose number is stale does nothing.
    int m_hoverGeneration = 0;
    bool m_bellTicking = false;
    int m_bellGeneration = 0;
    int m_bellCount = 0;
    QMetaObject::Connection m_bellCountWatch;
};
