#pragma once

#include <sys/time.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"

// Files of a given size and age for the script tests that measure and select by age.
namespace ScriptFiles
{

// Modification time set to this many days (and an hour more) ago; links themselves, not their targets.
inline void setAgeDays(const QString &path, int days)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400 - 3600;
    struct timeval times[2] = { { when, 0 }, { when, 0 } };
    ::lutimes(QFile::encodeName(path).constData(), times);
}

// A file of `size` bytes (real blocks, so du counts them), its folders made.
inline QString write(const QString &path, qint64 size, int ageDays = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray(int(size), 'v'));
        file.close();
    }
    if (ageDays > 0)
        setAgeDays(path, ageDays);
    return path;
}

// What the script counts for a path: du -sk times 1024.
inline qint64 duBytes(const QString &path)
{
    QProcess du;
    du.start(QStringLiteral("du"), { QStringLiteral("-sk"), path });
    du.waitForFinished();
    return QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong() * 1024;
}

// A bash body run as the unprivileged test user in its home, with the stand-ins first on PATH;
// "$1" is the service script.
inline TestUser::Outcome runAsTestUser(const TestUser &user, const TestUser::Home &home, const QString &body)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"),
        QStringLiteral(VELMORA_BUNDLE_DIR "/Contents/Resources/tools:")
            + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    return user.run(QStringLiteral("/bin/bash"),
        { QStringLiteral("-c"), body, QStringLiteral("sh"), ScriptHarness::scriptPath() },
        home,
        extra);
}

} // namespace ScriptFiles
