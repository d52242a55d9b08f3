#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "Remotes/SshHostKeys.h"

// Asks whether the keys an SSH server showed are its own, before an account is saved that
// will send a password or a key to it. Trust accepts, Cancel rejects.
class HostKeyTrustDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostKeyTrustDialog)

public:
    HostKeyTrustDialog(const QString &host, const QString &port, const QList<SshHostKeys::Key> &keys,
        bool changed, QWidget *parent = nullptr);
    ~HostKeyTrustDialog() override;

    static QString message(
        const QString &host, const QString &port, const QList<SshHostKeys::Key> &keys, bool changed);
};
