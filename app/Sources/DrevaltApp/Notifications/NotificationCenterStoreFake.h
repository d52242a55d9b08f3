#pragma once

#include "Notifications/NotificationCenterStore.h"

// Stands in until the subsystem is built: holds the entries a test gives it and records each
// call in NeighbourCallLog.
class NotificationCenterStoreFake final : public NotificationCenterStore
{
public:
    int attentionCount() const override;
    std::optional<NotifSeverity> highestSeverity() const override;
    void observeChanges(std::function<void()> changed) override;
    void markAllSeen() override;
    void setLastRevealAt(const QDateTime &when) override;
    void setPresented(bool presented) override;

    // Replaces the entries and announces the change.
    void setItems(int attentionCount, std::optional<NotifSeverity> highest);
    bool isPresented() const;

private:
    int m_count = 0;
    std::optional<NotifSeverity> m_highest;
    std::function<void()> m_changed;
    bool m_presented = false;
};
