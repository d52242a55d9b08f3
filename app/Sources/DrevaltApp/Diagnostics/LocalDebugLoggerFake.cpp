/*
 * Mimics the capture logger's visible state without writing files. applyTargets() works out the
 * two flags from the ID and consent given through setInstallation(), while stop() and
 * purgeCaptures() are recorded for calls(). shared() keeps its state for the life of the process,
 * so independent uses need reset() between them.
 */
#include "Diagnostics/LocalDebugLoggerFake.h"

#include <algorithm>

LocalDebugLogger &LocalDebugLogger::shared()
{
    static LocalDebugLogger instance;
    return instance;
}

LocalDebugLogger::LocalDebugLogger(QObject *parent)
    : QObject(parent)
{
}

bool LocalDebugLogger::isActive() const
{
    return m_active;
}

bool LocalDebugLogger::pendingConsent() const
{
    return m_pendingConsent;
}

void LocalDebugLogger::applyTargets(const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets)
{
    ++m_applyCount;
    m_lastTargets = targets;
    // An empty ID matches no entry, so nothing is targeted until setInstallation() has supplied
    // one. Any matching entry counts, not just the first.
    const bool targeted = targets && !m_applicationID.isEmpty()
        && std::any_of(targets->cbegin(), targets->cend(), [this](const ManifestV2::DebugTargetEntry &entry) {
               return entry.applicationID == m_applicationID;
           });
    if (targeted && m_consentStored) {
        setActive(true);
        setPendingConsent(false);
    } else {
        setActive(false);
        setPendingConsent(targeted);
    }
}

void LocalDebugLogger::stop()
{
    m_calls.append(QStringLiteral("stop"));
    // pendingConsent() stays as it was; only applyTargets() and reset() change it.
    setActive(false);
}

void LocalDebugLogger::purgeCaptures()
{
    m_calls.append(QStringLiteral("purgeCaptures"));
}

QStringList LocalDebugLogger::calls() const
{
    return m_calls;
}

// Takes effect at the next applyTargets(); the flags are not worked out again here.
void LocalDebugLogger::setInstallation(const QString &applicationID, bool consentStored)
{
    m_applicationID = applicationID;
    m_consentStored = consentStored;
}

std::optional<QList<ManifestV2::DebugTargetEntry>> LocalDebugLogger::lastTargets() const
{
    return m_lastTargets;
}

int LocalDebugLogger::applyCount() const
{
    return m_applyCount;
}

// The flags go through their setters, so listeners get a change signal for each one that was on.
void LocalDebugLogger::reset()
{
    setActive(false);
    setPendingConsent(false);
    m_applicationID.clear();
    m_consentStored = false;
    m_lastTargets.reset();
    m_applyCount = 0;
    m_calls.clear();
}

void LocalDebugLogger::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit isActiveChanged(active);
}

void LocalDebugLogger::setPendingConsent(bool pending)
{
    if (m_pendingConsent == pending)
        return;
    m_pendingConsent = pending;
    emit pendingConsentChanged(pending);
}
