#pragma once

#include <optional>

#include <QObject>
#include <QString>

// What the splash shows: the stage of the launch sequence and the audit's summary.
class SplashViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashViewModel)

public:
    enum class Status { Auditing, Fetching, Ready, Offline };

    explicit SplashViewModel(QObject *parent = nullptr);
    ~SplashViewModel() override;

    Status status() const;
    void setStatus(Status status);
    // "<corrected> of <inspected> tightened" once the audit has run.
    std::optional<QString> auditSummary() const;
    void setAuditSummary(const QString &summary);

Q_SIGNALS:
    void changed();

private:
    Status m_status = Status::Auditing;
    std::optional<QString> m_auditSummary;
};
