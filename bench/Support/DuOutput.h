#pragma once

#include <map>

#include <QString>

// GNU du -sk's lines ("<KiB>\t<path>") as bytes by path.
inline std::map<QString, qint64> duSizesByPath(const QString &output)
{
    std::map<QString, qint64> sizes;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
        sizes[line.section(u'\t', 1)] = line.section(u'\t', 0, 0).toLongLong() * 1024;
    return sizes;
}
