#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

// What the relocated items need of auto-sync until its own subsystem lands: the policies
// that keep a relocated folder relocated, and the removal of one.
struct AutoSyncPolicy {
    QUuid id;
    QString internalPath;
    QString nvmeDestParent;
};

class AutoSyncManager
{
public:
    virtual ~AutoSyncManager() = default;

    virtual const std::vector<AutoSyncPolicy> &policies() const = 0;
    // The first policy, in list order, whose internalPath is exactly `path`.
    virtual std::optional<AutoSyncPolicy> policy(const QString &path) const = 0;
    // Drops every policy with this id from the list.
    virtual void removePolicies(const QUuid &id) = 0;
    // Removes the policy's file; any failure is swallowed.
    virtual void deleteStoredPolicy(const QUuid &id) = 0;
};

// Keeps the policies it is given in memory; their files are those under
// ~/.velmora/state/auto-sync/<ID>.json. Main thread only.
class AutoSyncManagerFake final : public AutoSyncManager
{
public:
    static AutoSyncManagerFake &shared();

    const std::vector<AutoSyncPolicy> &policies() const override;
    std::optional<AutoSyncPolicy> policy(const QString &path) const override;
    void removePolicies(const QUuid &id) override;
    void deleteStoredPolicy(const QUuid &id) override;

    void setPolicies(std::vector<AutoSyncPolicy> policies);
    static QString fileOf(const QUuid &id);

private:
    std::vector<AutoSyncPolicy> m_policies;
};
