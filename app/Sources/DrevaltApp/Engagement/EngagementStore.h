#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>

#include "Engagement/Nudge.h"

// The engagement feed. The application shell's, the simple window's and the notification
// centre's view of it.
class EngagementStore : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EngagementStore)

public:
    using QObject::QObject;
    ~EngagementStore() override = default;
    virtual void start() = 0;
    // At every activation; fetches only when the last foreground fetch is over 60 s old.
    virtual void foregroundRefresh() = 0;
    // The nudges to show now, in display order.
    virtual QList<Nudge> activeNudges() const = 0;
    // Hides the nudge until its expiry, else for 30 days, and recomputes the active ones.
    virtual void dismissNudge(const QString &id) = 0;
    // `changed` runs on the main thread at every change of the active nudges; one observer.
    virtual void observeChanges(std::function<void()> changed) = 0;

    // True while some learning content has not been seen.
    virtual bool hasUnseenContent() const = 0;
    // Marks every learning content item seen, then emits contentChanged.
    virtual void markAllContentSeen() = 0;

Q_SIGNALS:
    // The content or its seen state changed.
    void contentChanged();
};
