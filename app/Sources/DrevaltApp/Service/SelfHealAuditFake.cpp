#include "Service/SelfHealAuditFake.h"

#include <QCoreApplication>
#include <QTimer>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void SelfHealAuditFake::run(std::function<void(const std::optional<QString> &summary)> done)
{
    NeighbourCallLog::record(u"SelfHealAudit.run()"_s);
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), summary = m_summary] {
        if (done)
            done(summary);
    });
}

bool SelfHealAuditFake::isWatchTimerRunning() const
{
    return m_running;
}

void SelfHealAuditFake::installObservers()
{
    NeighbourCallLog::record(u"SelfHealAudit.installObservers()"_s);
}

void SelfHealAuditFake::setCurrentInterval(double seconds)
{
    m_interval = seconds;
    NeighbourCallLog::record(u"SelfHealAudit.currentInterval = %1"_s.arg(seconds));
}

void SelfHealAuditFake::scheduleWatchTimer()
{
    m_running = true;
    NeighbourCallLog::record(u"SelfHealAudit.scheduleWatchTimer(%1)"_s.arg(m_interval));
}

void SelfHealAuditFake::setSummary(const std::optional<QString> &summary)
{
    m_summary = summary;
}
