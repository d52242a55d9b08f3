#pragma once

#include <functional>

#include <QList>
#include <QtGlobal>

// The generated cleanup rules. The notification centre's view of it.
class GeneratedRulesStore
{
public:
    virtual ~GeneratedRulesStore() = default;
    // The estimated bytes each rule whose status is proposed would free, in store order.
    virtual QList<qint64> proposedRuleBytes() const = 0;
    // `changed` runs on the main thread at every change; one observer.
    virtual void observeChanges(std::function<void()> changed) = 0;
};
