#pragma once

#include <csignal>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QRegularExpression>
#include <QString>

#include "CloudFixtures.h"
#include "Support/HomeProcesses.h"

// `rclone serve sftp` of the home's folder "served" on 127.0.0.1 (a port of its choosing), with a
// host key of its own, and the home's rclone account `account` that signs in to it; stopped by
// its pid.
class SftpServer final
{
public:
    // How the server lets users in; the host key is made with ssh-keygen when missing.
    struct Options {
        QString hostKey;
        QStringList signIn { QStringLiteral("--user"), QStringLiteral("me"), QStringLiteral("--pass"),
            QStringLiteral("right") };
        // Empty: a port of the server's choosing.
        QString port;
    };

    SftpServer(const CloudHome &home, const QString &account)
        : SftpServer(home, Options { home.file(QStringLiteral("sftp_server_key")) })
    {
        if (m_port.isEmpty())
            return;
        int status = -1;
        home.rclone({ QStringLiteral("config"), QStringLiteral("create"), account, QStringLiteral("sftp"),
                        QStringLiteral("host"), QStringLiteral("127.0.0.1"), QStringLiteral("port"), m_port,
                        QStringLiteral("user"), QStringLiteral("me"), QStringLiteral("pass"), QStringLiteral("right"),
                        QStringLiteral("--obscure"), QStringLiteral("--non-interactive") },
            &status);
        if (status != 0) {
            ADD_FAILURE() << "rclone config create failed";
            m_port.clear();
        }
    }
    SftpServer(const CloudHome &home, const Options &options)
    {
        if (!QFileInfo::exists(options.hostKey) && !makeKey(options.hostKey, QString()))
            return;
        const QString address = QStringLiteral("127.0.0.1:") + (options.port.isEmpty() ? QStringLiteral("0") : options.port);
        m_process.start(QStringLiteral("/usr/bin/rclone"),
            QStringList { QStringLiteral("serve"), QStringLiteral("sftp"), home.folder(QStringLiteral("served")),
                QStringLiteral("--addr"), address, QStringLiteral("--key"), options.hostKey }
                + options.signIn);
        static const QRegularExpression kListening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray log;
        while (m_process.state() != QProcess::NotRunning && m_port.isEmpty()) {
            m_process.waitForReadyRead(1000);
            log += m_process.readAllStandardError();
            const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(log));
            if (match.hasMatch())
                m_port = match.captured(1);
        }
        if (m_port.isEmpty())
            ADD_FAILURE() << "rclone serve sftp gave no address: " << log.toStdString();
    }
    ~SftpServer()
    {
        stop();
    }
    // An ed25519 key pair made by ssh-keygen, with this passphrase.
    static bool makeKey(const QString &path, const QString &passphrase)
    {
        const QStringList keygen { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
            QStringLiteral("-N"), passphrase, QStringLiteral("-f"), path };
        if (QProcess::execute(QStringLiteral("ssh-keygen"), keygen) != 0) {
            ADD_FAILURE() << "ssh-keygen made no key";
            return false;
        }
        return true;
    }
    QString port() const
    {
        return m_port;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        HomeProcesses::signalChild(m_process, SIGTERM);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QString m_port;
};
