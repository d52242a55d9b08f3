#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "CloudFixtures.h"
#include "Foundation/SecretVault.h"

// A test home with a private rclone configuration, the real vault and a fresh metadata store,
// and the real rclone behind a wrapper that records every run's arguments. Creating
// "fail-dump" in the home makes `config dump` fail.
class AccountHome
{
public:
    AccountHome();
    ~AccountHome();
    AccountHome(const AccountHome &) = delete;
    AccountHome &operator=(const AccountHome &) = delete;

    // The recorded runs, one line each, arguments joined by " | ".
    QStringList runs() const;
    // Also restarts the count of control servers started.
    void forgetRuns() const;
    // The nth rclone control server (counted from the last forgetRuns) fails to start, as a
    // refused account change does.
    void failServerStart(int nth) const;
    // `rclone config dump` of the private configuration.
    nlohmann::json dump() const;
    // rclone.conf, vault.enc and the sealed metadata file, to compare byte for byte.
    QByteArray configBytes() const;
    QByteArray vaultBytes() const;
    QByteArray metadataBytes() const;
    SecretVault::Entries vault() const;
    // An account made by rclone itself, as the user might have one.
    void createWithRclone(const QString &name, const QString &type, const QStringList &settings) const;
    // Points the application at a missing rclone.
    void hideRclone();

    CloudHome cloud;
    QString wrapper;
};
