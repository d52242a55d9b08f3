/*
 * Finds out whether a volume tells names apart by case, finds paths in a bundle that differ only
 * that way, and words the result for the user. caseSensitivity() asks the volume first and falls
 * back on writing a probe file, keeping each answer in a cache guarded by a mutex.
 * findCaseCollisions() walks the bundle on its own and consults no volume. caseCheckMessage()
 * takes both volumes' answers and the pairs as arguments, so the caller has to gather them
 * beforehand.
 */
#include "Relocation/CaseCollisionGuard.h"

#include <algorithm>
#include <fcntl.h>
#include <fts.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUuid>

#include "Platform/FileFacts.h"
#include "Relocation/TreeListing.h"

using namespace Qt::StringLiterals;

namespace
{

std::mutex s_cacheMutex;
QHash<QString, VolumeCaseSensitivity> s_sensitivityCache;

bool writeProbe(const QByteArray &path)
{
    // O_NOFOLLOW makes the open fail on a link at this name instead of truncating what it points
    // to.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    constexpr char kContent[] = "probe";
    const bool written = ::write(fd, kContent, sizeof kContent - 1) == static_cast<ssize_t>(sizeof kContent - 1);
    // The close comes first in the expression, so the descriptor is released after a short write
    // too; a failed close also counts as a failed probe.
    return ::close(fd) == 0 && written;
}

bool textLess(const QString &a, const QString &b)
{
    return TreeListing::less(TreeListing::makeListedPath(a.toUtf8()), TreeListing::makeListedPath(b.toUtf8()));
}

} // namespace

void to_json(nlohmann::json &json, const CaseCollision &collision)
{
    json = nlohmann::json { { "pathA", collision.pathA.toStdString() }, { "pathB", collision.pathB.toStdString() } };
}

// Throws when a key is absent or its value isn't a string, so the caller must be ready for
// nlohmann's exceptions.
void from_json(const nlohmann::json &json, CaseCollision &collision)
{
    collision.pathA = QString::fromStdString(json.at("pathA").get<std::string>());
    collision.pathB = QString::fromStdString(json.at("pathB").get<std::string>());
}

std::optional<QString> volumeRootPath(const QString &path)
{
    return FileFacts::volumeRoot(path);
}

std::optional<VolumeCaseSensitivity> reportedCaseSensitivity(const QString &path)
{
    const std::optional<bool> sensitive = FileFacts::reportsCaseSensitiveNames(path);
    if (!sensitive)
        return std::nullopt;
    return *sensitive ? VolumeCaseSensitivity::CaseSensitive : VolumeCaseSensitivity::CaseInsensitive;
}

VolumeCaseSensitivity probeCaseSensitivity(const QString &directory)
{
    QString probeDirectory;
    // For the root the probe goes into the home folder's .velmora, created if needed, and so tests
    // the volume that holds the home folder.
    if (directory == u"/"_s) {
        probeDirectory = QDir::homePath() + u"/.velmora"_s;
        QDir().mkpath(probeDirectory);
    } else {
        // The first writable candidate wins; the two subfolders serve volumes whose top folder the
        // user can't write to.
        for (const QString &candidate : { directory, directory + u"/.Trashes"_s, directory + u"/private/tmp"_s }) {
            if (FileFacts::isWritable(candidate)) {
                probeDirectory = candidate;
                break;
            }
        }
        if (probeDirectory.isEmpty())
            return VolumeCaseSensitivity::Undetermined;
    }
    // The random part keeps probes apart, so a lower-case file found later is the one written here
    // and not another probe's.
    const QString name =
        u".velmora-case-probe-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const QByteArray mixed = QFile::encodeName(probeDirectory + u'/' + name + u"-MiXeD.tmp"_s);
    const QByteArray lower = QFile::encodeName(probeDirectory + u'/' + name + u"-mixed.tmp"_s);
    // A failed write may still have created the file, hence the removal before giving up.
    if (!writeProbe(mixed)) {
        ::unlink(mixed.constData());
        ::unlink(lower.constData());
        return VolumeCaseSensitivity::Undetermined;
    }
    // Must be asked before the removal. Only the mixed-case name was written, so the lower-case
    // one exists only if the volume takes both for one file.
    const bool lowerExists = ::access(lower.constData(), F_OK) == 0;
    ::unlink(mixed.constData());
    ::unlink(lower.constData());
    return lowerExists ? VolumeCaseSensitivity::CaseInsensitive : VolumeCaseSensitivity::CaseSensitive;
}

VolumeCaseSensitivity caseSensitivity(const QString &path)
{
    // Held across the probe: concurrent questions about one path probe once.
    std::lock_guard lock(s_cacheMutex);
    const auto cached = s_sensitivityCache.constFind(path);
    if (cached != s_sensitivityCache.constEnd())
        return *cached;
    // A volume that reports nothing becomes Undetermined here, which is what leads to the probe
    // below.
    const VolumeCaseSensitivity result = reportedCaseSensitivity(path).value_or(VolumeCaseSensitivity::Undetermined);
    const VolumeCaseSensitivity answer =
        result != VolumeCaseSensitivity::Undetermined ? result : probeCaseSensitivity(path);
    s_sensitivityCache.insert(path, answer);
    return answer;
}

std::vector<CaseCollision> findCaseCollisions(const QString &bundle)
{
    std::vector<CaseCollision> collisions;
    const QByteArray encoded = QFile::encodeName(bundle);
    char *roots[] = { const_cast<char *>(encoded.constData()), nullptr };
    // FTS_PHYSICAL keeps the walk from following links inside the bundle, while FTS_COMFOLLOW
    // follows the bundle path itself if it is one. FTS_NOCHDIR leaves the process's working
    // directory alone, which other threads share.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!fts)
        return collisions;
    const QByteArray prefix = encoded + '/';
    // Ordered by key so the capped result is the same on every run.
    std::map<QString, QStringList> groups;
    while (FTSENT *entry = ::fts_read(fts)) {
        // The bundle itself is no candidate, and a folder is met twice, before and after its
        // contents; counting the second visit would pair it with itself.
        if (entry->fts_level == 0 || entry->fts_info == FTS_DP)
            continue;
        // Hidden entries are left out, and a hidden folder is skipped with everything in it.
        if (entry->fts_name[0] == '.') {
            if (entry->fts_info == FTS_D)
                ::fts_set(fts, entry, FTS_SKIP);
            continue;
        }
        const QByteArray path(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen));
        if (!path.startsWith(prefix))
            continue;
        const QString relative = QFile::decodeName(path.mid(prefix.size()));
        // The whole relative path is folded, not just the name, so "Docs/a" and "docs/A" meet
        // under "docs/a" though their folders differ. Normalising also joins composed and
        // decomposed spellings of one accented letter.
        groups[relative.toLower().normalized(QString::NormalizationForm_C)].append(relative);
    }
    ::fts_close(fts);
    for (auto &[key, members] : groups) {
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end(), textLess);
        // Each pair is listed once: three spellings of one path give three pairs.
        for (qsizetype i = 0; i < members.size(); ++i) {
            for (qsizetype j = i + 1; j < members.size(); ++j) {
                collisions.push_back({ members.at(i), members.at(j) });
                if (collisions.size() > kCollisionCap)
                    return collisions;
            }
        }
    }
    return collisions;
}

QString caseCheckMessage(
    VolumeCaseSensitivity source, VolumeCaseSensitivity destination, const std::vector<CaseCollision> &collisions)
{
    if (source == VolumeCaseSensitivity::Undetermined)
        return u"Couldn't determine the case-sensitivity of the source volume."_s;
    if (destination == VolumeCaseSensitivity::Undetermined)
        return u"Couldn't determine the case-sensitivity of the NVMe volume."_s;
    // With both volumes known, the list alone decides; their sensitivities aren't compared here.
    if (collisions.empty())
        return u"OK"_s;
    QString text = u"This bundle contains files that differ only by case:\n"_s;
    QStringList lines;
    for (std::size_t i = 0; i < collisions.size() && i < 3; ++i)
        lines.append(u"  \u2022 "_s + collisions[i].pathA + u" \u2194 "_s + collisions[i].pathB);
    text += lines.join(u'\n');
    // Three pairs are spelt out and the rest counted: five give "and 2 more". For a list cut off
    // at the cap the number is a lower bound.
    if (collisions.size() >= 4)
        text += u"\n  \u2026and "_s + QString::number(collisions.size() - 3) + u" more"_s;
    text += u"\n\nThe NVMe volume is case-sensitive but the internal SSD is case-insensitive, so these files would "
            u"collide on the destination. Rename them in the source bundle, or reformat the NVMe as "
            u"case-insensitive APFS."_s;
    return text;
}
