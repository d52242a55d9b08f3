#pragma once

#include <QProcess>
#include <QString>

// What real bash makes of the configuration's NVMe setting after sourcing the file.
inline QString sourcedDrive(const QString &conf)
{
    QProcess bash;
    bash.start(QStringLiteral("/bin/bash"),
        { QStringLiteral("-c"), QStringLiteral("source \"$1\" && printf '%s' \"$NVMe\""), QStringLiteral("bash"), conf });
    bash.waitForFinished(10000);
    return QString::fromUtf8(bash.readAllStandardOutput());
}
