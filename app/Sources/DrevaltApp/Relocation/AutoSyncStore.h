#pragma once

#include <vector>

#include <QString>
#include <QUuid>

#include "Relocation/AutoSyncPolicy.h"

// One file per policy, <directory>/<ID>.json. No cache; callers block while it reads or
// writes. Main thread only.
class AutoSyncStore
{
public:
    // ~/.velmora/state/auto-sync, of whatever home is current when it is used.
    static AutoSyncStore &shared();
    // A store at a fixed folder; the folder is created (0700) when missing.
    explicit AutoSyncStore(QString directory);

    QString directory() const;
    QString fileOf(const QUuid &id) const;

    // Every policy that could be read; damaged files are skipped and left where they are.
    std::vector<AutoSyncPolicy> loadAll() const;
    // False, with a line on standard error, when the file could not be written.
    bool write(const AutoSyncPolicy &policy) const;
    // Removes the policy's file; any failure is swallowed.
    void deletePolicy(const QUuid &id) const;

private:
    AutoSyncStore() = default;

    QString m_directory; // empty: follows the current home

};
