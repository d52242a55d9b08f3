/*
 * Holds the launch stage and audit summary for the splash, storing each value before emitting
 * changed() so that slots read the new one.
 */
#include "AppShell/SplashViewModel.h"

SplashViewModel::SplashViewModel(QObject *parent)
    : QObject(parent)
{
}

SplashViewModel::~SplashViewModel() = default;

SplashViewModel::Status SplashViewModel::status() const
{
    return m_status;
}

void SplashViewModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT changed();
}

std::optional<QString> SplashViewModel::auditSummary() const
{
    return m_auditSummary;
}

void SplashViewModel::setAuditSummary(const QString &summary)
{
    // Unlike setStatus(), this emits even when the text is unchanged.
    m_auditSummary = summary;
    Q_EMIT changed();
}
