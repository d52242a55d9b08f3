#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

// The service script's stand-ins for the runners' tests, in a test's HOME.
namespace SpaceStubs
{

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// ~/.velmora/velmora.sh with this bash body.
inline QString installScript(const TempHome &home, const QString &body)
{
    const QString path = home.file(u".velmora/velmora.sh"_s);
    writeBytes(path, (u"#!/bin/bash\n"_s + body + u'\n').toUtf8());
    return path;
}

inline QString summaryPath(const TempHome &home)
{
    return home.file(u".velmora/state/last-free-space.txt"_s);
}

// A file's modification time set exactly, in nanoseconds since the epoch.
inline bool setModified(const QString &path, qint64 nanoseconds)
{
    const timespec at { static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000) };
    const timespec times[2] = { at, at };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

inline qint64 modified(const QString &path)
{
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return -1;
    return static_cast<qint64>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
}

// A line of bash that writes the summary file as the service does: whole, then renamed.
inline QString writeSummaryLine(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u"mkdir -p \"$HOME/.velmora/state\"; printf '%s' '"_s + quoted
        + u"' > \"$HOME/.velmora/state/.lfs.tmp\" && mv \"$HOME/.velmora/state/.lfs.tmp\" \"$HOME/.velmora/state/last-free-space.txt\""_s;
}

} // namespace SpaceStubs
