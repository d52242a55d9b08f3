#pragma once

#include <functional>
#include <optional>

#include <QDateTime>

#include "Foundation/AppNotification.h"

// The in-app notification centre. The application shell's view of it.
class NotificationCenterStore
{
public:
    virtual ~NotificationCenterStore() = default;
    // The entries seeking the user's attention.
    virtual int attentionCount() const = 0;
    // The highest severity over the current entries; none when there are none.
    virtual std::optional<NotifSeverity> highestSeverity() const = 0;
    // `changed` runs on the main thread at every change announcement.
    virtual void observeChanges(std::function<void()> changed) = 0;
    // Adds every current entry to the seen ones and saves them.
    virtual void markAllSeen() = 0;
    virtual void setLastRevealAt(const QDateTime &when) = 0;
    virtual void setPresented(bool presented) = 0;
};
