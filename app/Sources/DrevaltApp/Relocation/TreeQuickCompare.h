#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "Relocation/TreeDigest.h"

// Compares a tree with its copy from metadata alone: paths on one side only, then,
// for paths on both, the first of mode, link target, size or mtime that differs.
namespace TreeQuickCompare
{

struct DiffReason {
    enum class Kind { Size, Mtime, Mode, SymlinkTarget, ReadError, Missing, Extra };

    static DiffReason size(qint64 srcSize, qint64 dstSize);
    static DiffReason mtime(double srcMtime, double dstMtime);
    static DiffReason mode(quint32 srcMode, quint32 dstMode);
    static DiffReason symlinkTarget(const QString &srcTarget, const QString &dstTarget);
    static DiffReason readError(const QString &text);
    static DiffReason missing();
    static DiffReason extra();

    QString text() const;
    bool operator==(const DiffReason &other) const;

    Kind kind = Kind::Missing;
    qint64 srcSize = 0;
    qint64 dstSize = 0;
    double srcMtime = 0;
    double dstMtime = 0;
    quint32 srcMode = 0;
    quint32 dstMode = 0;
    QString srcTarget;
    QString dstTarget;
    QString error;
};

struct Difference {
    QByteArray path; // relative to both roots, as the file system spells it; empty for a file root
    DiffReason reason;

    bool operator==(const Difference &other) const = default;
};

// More presence differences than this and the common paths are not examined.
constexpr qsizetype kPresenceLimit = 64;

// Missing paths, then extra paths, then per-path differences, each in the engine's
// text order. None when a tree cannot be listed or the run is cancelled. Blocking.
std::optional<std::vector<Difference>> quickCompare(
    const QString &sourceRoot, const QString &destinationRoot, const CancelTest &cancel = {});

// The shortest text that reads back to the same double, with ".0" for whole seconds.
QString formatSeconds(double seconds);

} // namespace TreeQuickCompare

// The target of the link at the path (at most 4,095 bytes, up to the first zero byte),
// ill-formed UTF-8 replaced by U+FFFD; none when nothing could be read.
std::optional<QString> linkTarget(const QString &path);
std::optional<QString> linkTarget(const QByteArray &encodedPath);
