#include "Relocation/TreeListing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>

namespace TreeListing
{

QByteArray sortKey(const QByteArray &path)
{
    const bool ascii =
        std::all_of(path.cbegin(), path.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return path; // NFC leaves ASCII alone; shares the bytes
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(path);
    if (decoder.hasError())
        return path;
    return text.normalized(QString::NormalizationForm_C).toUtf8();
}

ListedPath makeListedPath(QByteArray path)
{
    ListedPath listed;
    listed.key = sortKey(path);
    listed.path = std::move(path);
    return listed;
}

int compare(const ListedPath &a, const ListedPath &b)
{
    const int byKey = a.key.compare(b.key);
    if (byKey != 0)
        return byKey < 0 ? -1 : 1;
    const int byBytes = a.path.compare(b.path);
    return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
}

bool less(const ListedPath &a, const ListedPath &b)
{
    return compare(a, b) < 0;
}

QByteArray entryPath(const QByteArray &root, const QByteArray &relative)
{
    if (relative.isEmpty())
        return root;
    QByteArray path;
    path.reserve(root.size() + 1 + relative.size());
    path.append(root);
    path.append('/');
    path.append(relative);
    return path;
}

std::optional<std::vector<ListedPath>> list(const QString &root)
{
    const QByteArray encoded = QFile::encodeName(root);
    struct stat st {
    };
    if (encoded.isEmpty() || ::stat(encoded.constData(), &st) != 0)
        return std::nullopt;
    std::vector<ListedPath> paths;
    if (!S_ISDIR(st.st_mode)) {
        paths.push_back(ListedPath {});
        return paths;
    }

    // No chdir: the walk runs on worker threads and the working folder is the process's.
    char *roots[] = { const_cast<char *>(encoded.constData()), nullptr };
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    if (!fts)
        return std::nullopt;
    bool failed = false;
    QByteArray lastFolder;
    while (FTSENT *entry = ::fts_read(fts)) {
        if (entry->fts_level == 0) {
            if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
                failed = true;
                break;
            }
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;
        // Without chdir, fts cannot reach below PATH_MAX. Listing the reachable part would let
        // a verification pass over content it never saw, so such a tree counts as unlistable.
        if ((entry->fts_info == FTS_DNR || entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR)
            && entry->fts_errno == ENAMETOOLONG) {
            failed = true;
            break;
        }
        // A folder that cannot be read comes back a second time, after its preorder visit,
        // as the same entry marked unreadable: it is listed once.
        const QByteArrayView visited(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen));
        if ((entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR) && visited == lastFolder)
            continue;
        if (entry->fts_info == FTS_D)
            lastFolder = visited.toByteArray();
        // fts_path is "<root>/<relative>"; a root given with a trailing "/" yields no doubled slash.
        std::size_t offset = encoded.size();
        while (offset < entry->fts_pathlen && entry->fts_path[offset] == '/')
            ++offset;
        paths.push_back(
            makeListedPath(QByteArray(entry->fts_path + offset, static_cast<qsizetype>(entry->fts_pathlen - offset))));
    }
    ::fts_close(fts);
    if (failed)
        return std::nullopt;
    std::sort(paths.begin(), paths.end(), less);
    return paths;
}

} // namespace TreeListing
