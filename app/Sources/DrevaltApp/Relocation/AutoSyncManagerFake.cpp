/*
 * Serves policies from a list in memory and deletes policy files on disk. The two are kept apart:
 * dropping a policy from the list leaves its file, and deleting the file leaves the list as it
 * was.
 */
#include "Relocation/AutoSyncManagerFake.h"

#include <algorithm>

#include <QFile>

#include "Foundation/StateFiles.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

AutoSyncManagerFake &AutoSyncManagerFake::shared()
{
    static AutoSyncManagerFake manager;
    return manager;
}

// The reference is to the live list, so a later setPolicies() or removePolicies() changes it under
// the holder and can invalidate iterators into it.
const std::vector<AutoSyncPolicy> &AutoSyncManagerFake::policies() const
{
    return m_policies;
}

std::optional<AutoSyncPolicy> AutoSyncManagerFake::policy(const QString &path) const
{
    const auto found = std::find_if(
        m_policies.begin(), m_policies.end(), [&](const AutoSyncPolicy &p) { return p.internalPath == path; });
    if (found == m_policies.end())
        return std::nullopt;
    return *found;
}

void AutoSyncManagerFake::removePolicies(const QUuid &id)
{
    std::erase_if(m_policies, [&](const AutoSyncPolicy &p) { return p.id == id; });
}

void AutoSyncManagerFake::deleteStoredPolicy(const QUuid &id)
{
    QFile::remove(fileOf(id));
}

void AutoSyncManagerFake::setPolicies(std::vector<AutoSyncPolicy> policies)
{
    m_policies = std::move(policies);
}

QString AutoSyncManagerFake::fileOf(const QUuid &id)
{
    return stateURL(u"auto-sync/"_s + uuidText(id) + u".json"_s);
}
