#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "Foundation/AppNotification.h"
#include "Notifications/BigAppsSource.h"

class AutoUpdater;
class BackgroundJobsStore;
class ConflictLogStore;
class EngagementStore;
class GeneratedRulesStore;
class NotificationDrain;
class QTimer;
class UserDefaults;
class UserNotifier;

// The in-app notification centre: a short list of things that need the user, computed from
// the state of other stores (rebuild()), never entered by hand. It keeps what the user has
// seen, the snooze that closing the panel starts, per-item dismissals and the mute across
// relaunches, decides when the panel opens by itself and which item flashes, and mirrors
// every listed item as one user notification "center.<id>". Lives on the main thread.
class NotificationCenterStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationCenterStore)

public:
    using Clock = std::function<QDateTime()>;

    // System facts the simple home screen supplies.
    struct SystemState {
        bool driveConnected = true;
        bool automationPaused = false;
        bool fullDiskAccessGranted = true;
        std::optional<QString> ruzodaProblem;
        friend bool operator==(const SystemState &, const SystemState &) = default;
    };

    // The other subsystems' stores read by rebuild(); a missing one contributes nothing.
    struct Inputs {
        EngagementStore *engagement = nullptr;
        AutoUpdater *updater = nullptr;
        GeneratedRulesStore *rules = nullptr;
        ConflictLogStore *conflicts = nullptr;
        BigAppsSource *simpleHome = nullptr;
        // Whether the system offers the on-device language model at all (macOS 26 and later;
        // never here).
        bool systemHasOnDeviceModel = false;
    };

    struct Options {
        Clock clock;
        UserDefaults *defaults = nullptr;
        BackgroundJobsStore *jobs = nullptr;
        NotificationDrain *drain = nullptr;
        // Where the delivered notifications are listed for the reconciliation.
        UserNotifier *notifier = nullptr;
        int debounceMs = 350;
        int tickMs = 60000;

        // The system clock and the shared defaults, job store, drain and notifier.
        static Options standard();
    };

    static constexpr const char16_t *kSeenKey = u"NotificationCenterSeenIDs";
    static constexpr const char16_t *kSnoozeKey = u"NotificationCenterSnoozeUntil";
    static constexpr const char16_t *kSnoozedIDsKey = u"NotificationCenterSnoozedIDs";
    static constexpr const char16_t *kDismissedKey = u"NotificationCenterDismissedUntil";
    static constexpr const char16_t *kMutedKey = u"NotificationCenterMutedUntil";
    static constexpr const char16_t *kNativePrefix = u"center.";

    // Created on first use, for the life of the process.
    static NotificationCenterStore &shared();

    NotificationCenterStore(Options options, Inputs inputs, QObject *parent = nullptr);
    ~NotificationCenterStore() override;

    // Replaces the stores read (the application shell sets them; {} before they go, which
    // leaves the list as it is) and rebuilds.
    void setInputs(Inputs inputs);

    const QList<AppNotification> &items() const;
    bool isPresented() const;
    void setPresented(bool presented);
    const std::optional<QString> &flashID() const;
    void setFlashID(std::optional<QString> id);
    const SystemState &system() const;
    // The simple home screen's write; it calls rebuild() itself.
    void setSystem(SystemState system);

    std::optional<NotifSeverity> highestSeverity() const;
    QList<AppNotification> attentionItems() const;
    int attentionCount() const;
    QString summaryText() const;

    void rebuild();
    void toggle();
    void reveal();
    void close();
    void mute();
    void dismiss(const AppNotification &item);
    void dismissAll();
    void markAllSeen();
    void saveSeen();
    void revealIfNeeded();
    // Takes a freshly computed list; rebuild() calls it.
    void apply(QList<AppNotification> items, const QDateTime &now);
    void postNative(const QList<AppNotification> &items);

    const std::set<QString> &seenIDs() const;
    void insertSeen(const QString &id);
    const std::map<QString, QDateTime> &dismissedUntil() const;
    QDateTime snoozeUntil() const;
    QDateTime mutedUntil() const;

Q_SIGNALS:
    // items, isPresented or flashID changed.
    void changed();

private:
    QList<AppNotification> collectItems(const QDateTime &now) const;
    void load();
    void startObserving();
    void scheduleRebuild();
    void reconcile();
    void saveDismissed();
    QDateTime now() const;

    Options m_options;
    Inputs m_inputs;
    QList<AppNotification> m_items;
    bool m_isPresented = false;
    std::optional<QString> m_flashID;
    std::set<QString> m_seenIDs;
    std::map<QString, QDateTime> m_firstSeen;
    QDateTime m_snoozeUntil;
    std::set<QString> m_snoozedIDs;
    std::map<QString, QDateTime> m_dismissedUntil;
    QDateTime m_mutedUntil;
    QTimer *m_debounce = nullptr;
    QTimer *m_ticker = nullptr;
    SystemState m_system;
    QDateTime m_lastRevealAt;
    QDateTime m_lastDismissedAt;
    std::set<QString> m_nativelyPosted;
    bool m_didReconcileNative = false;
    bool m_builtOnce = false;
};
