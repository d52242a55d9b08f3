#pragma once

#include <csignal>

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

// `rclone serve sftp` of a folder on 127.0.0.1 (a port of its choosing), stopped by its pid.
class SftpServer final
{
public:
    SftpServer(const QString &folder, const QString &key)
    {
        m_process.start(QStringLiteral("/usr/bin/rclone"),
            { QStringLiteral("serve"),
                QStringLiteral("sftp"),
                folder,
                QStringLiteral("--addr"),
                QStringLiteral("127.0.0.1:0"),
                QStringLiteral("--key"),
                key,
                QStringLiteral("--user"),
                QStringLiteral("me"),
                QStringLiteral("--pass"),
                QStringLiteral("right") });
        static const QRegularExpression kListening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray log;
        while (m_process.state() != QProcess::NotRunning && m_port.isEmpty()) {
            m_process.waitForReadyRead(1000);
            log += m_process.readAllStandardError();
            const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(log));
            if (match.hasMatch())
                m_port = match.captured(1);
        }
        EXPECT_FALSE(m_port.isEmpty()) << log.toStdString();
    }
    ~SftpServer()
    {
        stop();
    }
    QString port() const
    {
        return m_port;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QString m_port;
};
