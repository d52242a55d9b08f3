#pragma once

#include <QObject>

// The engagement feed. The application shell's and the simple window's view of it.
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

    // True while some learning content has not been seen.
    virtual bool hasUnseenContent() const = 0;
    // Marks every learning content item seen, then emits contentChanged.
    virtual void markAllContentSeen() = 0;

Q_SIGNALS:
    // The content or its seen state changed.
    void contentChanged();
};
