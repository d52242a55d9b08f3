#include "Relocation/RelocateWalk.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMaxProblems = 5;

QString errorDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QByteArray> resolved(const QByteArray &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return std::nullopt;
    return QByteArray(buffer);
}

// Replaces the file at `path` by a link to `target`; the error number when a step fails.
// A failed link leaves the file already removed: its copy remains at the target.
int relink(const QByteArray &path, const QByteArray &target)
{
    if (::unlink(path.constData()) != 0 || ::symlink(target.constData(), path.constData()) != 0)
        return errno;
    return 0;
}

RelocateResult walkFile(const QString &source, const QString &destination)
{
    RelocateResult result;
    result.singleFile = true;
    struct stat info {
    };
    if (::stat(QFile::encodeName(destination).constData(), &info) != 0) {
        result.errors = 1;
        result.errorText =
            u"Single-file relocate aborted: destination missing ("_s + destination + u"); source left intact."_s;
        return result;
    }
    if (const int error = relink(QFile::encodeName(source), QFile::encodeName(destination))) {
        result.errors = 1;
        result.errorText = u"Single-file relocate failed: "_s + errorDescription(error);
        return result;
    }
    result.relinked = 1;
    return result;
}

RelocateResult walkFolder(const QString &source, const QString &destination)
{
    RelocateResult result;
    const QByteArray root = QFile::encodeName(source);
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    // Physical: links are entries of their own and never lead the walk elsewhere; the root
    // itself may be a link to a folder.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!fts) {
        result.errors = 1;
        result.errorText = u"Could not enumerate "_s + source;
        return result;
    }
    // Paths are compared and joined as bytes: a name that is not valid UTF-8 keeps its exact
    // bytes in the link and in the counterpart's path.
    const QByteArray prefix = root + '/';
    const QByteArray destinationRoot = QFile::encodeName(destination) + '/';
    QStringList problems;
    while (problems.size() < kMaxProblems) {
        FTSENT *entry = ::fts_read(fts);
        if (!entry)
            break;
        if (entry->fts_level == FTS_ROOTLEVEL)
            continue;
        switch (entry->fts_info) {
        case FTS_D:
        case FTS_SL:
        case FTS_SLNONE:
        case FTS_DEFAULT:
            ++result.skipped;
            continue;
        case FTS_F:
            break;
        default:
            // An unreadable folder was already counted when it was listed; an entry whose
            // properties cannot be read counts nowhere; post-order folders are seen twice.
            continue;
        }
        const QByteArray path(entry->fts_path);
        if (!path.startsWith(prefix)) {
            problems.append(u"Unexpected path outside src: "_s + QFile::decodeName(path));
            continue;
        }
        const QByteArray rel = path.mid(prefix.size());
        const QByteArray counterpart = destinationRoot + rel;
        // A counterpart that leads back to this very file is no copy: relinking would leave
        // a link to itself and lose the data.
        const std::optional<QByteArray> target = resolved(counterpart);
        if (!target || target == resolved(path)) {
            problems.append(u"Missing dst counterpart: "_s + QFile::decodeName(rel));
            continue;
        }
        if (const int error = relink(path, counterpart))
            problems.append(QFile::decodeName(rel) + u": "_s + errorDescription(error));
        else
            ++result.relinked;
    }
    ::fts_close(fts);
    result.errors = static_cast<int>(problems.size());
    if (!problems.isEmpty())
        result.errorText = problems.join(u"; "_s);
    return result;
}

} // namespace

RelocateResult relocateWalk(const QString &source, const QString &destination)
{
    // A trailing slash would make every path fail the prefix test.
    QString root = source;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    struct stat info {
    };
    if (::stat(QFile::encodeName(root).constData(), &info) != 0) {
        RelocateResult result;
        result.errors = 1;
        result.errorText = u"Source not found: "_s + source;
        return result;
    }
    return S_ISDIR(info.st_mode) ? walkFolder(root, destination) : walkFile(root, destination);
}
