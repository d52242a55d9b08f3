#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Updates/ManifestV2.h"

// A stand-in for the local diagnostic log until it is built: it takes the manifest's debug
// targets and publishes whether capture runs and whether consent is awaited, by the real
// rules except that an entry matches on its application_id alone (the sealed-PIN check
// belongs to the real logger). It captures nothing.
class LocalDebugLogger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalDebugLogger)

public:
    static LocalDebugLogger &shared();
    explicit LocalDebugLogger(QObject *parent = nullptr);

    bool isActive() const;
    bool pendingConsent() const;

    // A matching entry starts capture when consent is stored, else awaits consent; no list or
    // no matching entry stops capture and clears the wait.
    void applyTargets(const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets);
    void stop();
    // Records the call; the stand-in keeps no capture files to delete.
    void purgeCaptures();

    // What the stand-in treats as this installation and its stored consent.
    void setInstallation(const QString &applicationID, bool consentStored);
    // The last list handed over, and how many times applyTargets() ran.
    std::optional<QList<ManifestV2::DebugTargetEntry>> lastTargets() const;
    int applyCount() const;
    // "stop" and "purgeCaptures", in the order they were called.
    QStringList calls() const;
    // Back to the state after creation.
    void reset();

signals:
    void isActiveChanged(bool active);
    void pendingConsentChanged(bool pending);

private:
    void setActive(bool active);
    void setPendingConsent(bool pending);

    bool m_active = false;
    bool m_pendingConsent = false;
    QString m_applicationID;
    bool m_consentStored = false;
    std::optional<QList<ManifestV2::DebugTargetEntry>> m_lastTargets;
    int m_applyCount = 0;
    QStringList m_calls;
};
