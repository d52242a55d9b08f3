/*
 * Answers the updater calls without downloading or installing: two are merely logged, while
 * setReadyToInstall stores the version that readyToInstallVersion returns and then runs the
 * callback given to observeChanges.
 */
#include "Updates/AutoUpdaterFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AutoUpdaterFake::autoDownloadIfNeeded()
{
    NeighbourCallLog::record(u"AutoUpdater.autoDownloadIfNeeded()"_s);
}

std::optional<QString> AutoUpdaterFake::readyToInstallVersion() const
{
    return m_ready;
}

void AutoUpdaterFake::installReadyUpdate()
{
    NeighbourCallLog::record(u"AutoUpdater.installReadyUpdate()"_s);
}

void AutoUpdaterFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void AutoUpdaterFake::setReadyToInstall(std::optional<QString> version)
{
    m_ready = std::move(version);
    if (m_changed)
        m_changed();
}
