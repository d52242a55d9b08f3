#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "Assistant/SimpleActionID.h"
#include "Cloud/CloudRoots.h"

class AssistantMemory;
class AutoUpdater;
class CareClock;
class FullDiskAccess;
class HomeHost;
class ICloudOptimiser;
class KnowledgeIndex;
class NotifAction;
class NotificationCenterStore;
class SimpleHomeModel;
class SmartCareRunner;
class StatusModel;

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
        // Opens a web address in the default browser; empty: the shared workspace.
        std::function<bool(const QString &address)> openAddress;
        // Whether Full Disk Access is granted now; empty: FullDiskAccess::probe().
        std::function<bool()> probeFullDiskAccess;
    };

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
    // notification centre's system facts in step, reveals the centre if due a moment later
    // and builds the assistant's knowledge on the thread pool.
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

    SmartCareRunner &runner() const;
    SimpleHomeModel &model() const;
    NotificationCenterStore &notifications() const;
    FullDiskAccess &fullDiskAccess() const;
    CareClock &clock() const;

Q_SIGNALS:
    // The care sheet is to be shown (when it is not already).
    void careSheetRequested(HomeScreen::SheetOpening opening);
    void resumingChanged();
    void careSheetShownChanged();
    void careCardShownChanged();
    void cardRowHeightChanged(int height);
    // isConversationOpen, isThinking, turns or greeting changed.
    void conversationChanged();

private:
    bool probeFullDiskAccess() const;
    void revealLater();
    // The user's own run control: a run, when none is in progress and a plan exists, then the sheet.
    void runAndShow();
    void optimiseNextRoot(std::vector<CloudRoot> roots, std::size_t next);
    void waitForOptimiser(std::function<void()> then);
    void post(const char16_t *name, const QVariant &object = {});

    QPointer<StatusModel> m_statusModel;
    HomeHost &m_host;
    Services m_services;
    bool m_resuming = false;
    bool m_careSheetShown = false;
    bool m_careCardShown = false;
    int m_cardRowHeight = 0;
    bool m_conversationOpen = false;
    bool m_thinking = false;
    QList<ChatTurn> m_turns;
    std::optional<QString> m_greeting;
};
