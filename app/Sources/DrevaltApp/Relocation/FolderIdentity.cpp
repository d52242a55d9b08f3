#include "Relocation/FolderIdentity.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include <QFile>

#include "Foundation/PerMacFolder.h"

using namespace Qt::StringLiterals;

namespace
{

QString folded(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The deepest folder of the path that is there, its links resolved, and the names below it
// that are not there yet.
struct Resolved {
    QString existing;
    QStringList missing;
};

Resolved resolve(const QString &path)
{
    Resolved resolved;
    QString at = standardizedPath(path);
    while (!at.isEmpty()) {
        char buffer[PATH_MAX];
        if (::realpath(QFile::encodeName(at).constData(), buffer)) {
            resolved.existing = QFile::decodeName(buffer);
            return resolved;
        }
        if (at == u"/"_s)
            break;
        const qsizetype slash = at.lastIndexOf(u'/');
        resolved.missing.prepend(at.mid(slash + 1));
        at = slash <= 0 ? u"/"_s : at.left(slash);
    }
    resolved.existing = u"/"_s;
    return resolved;
}

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace FolderIdentity
{

std::optional<QStringList> below(const QString &path, const QString &root)
{
    if (!path.startsWith(u'/') || !root.startsWith(u'/'))
        return std::nullopt;
    const Resolved top = resolve(root);
    struct stat rootFacts {
    };
    if (::stat(QFile::encodeName(top.existing).constData(), &rootFacts) != 0)
        return std::nullopt;
    const Resolved inner = resolve(path);
    // Up from the deepest folder of `path` that is there, through the folders holding it as the
    // file system holds them, to one that is the root's folder.
    QStringList names = inner.missing;
    QString at = inner.existing;
    for (;;) {
        struct stat facts {
        };
        if (::stat(QFile::encodeName(at).constData(), &facts) == 0 && sameEntry(facts, rootFacts))
            break;
        if (at == u"/"_s)
            return std::nullopt;
        const qsizetype slash = at.lastIndexOf(u'/');
        names.prepend(at.mid(slash + 1));
        at = slash <= 0 ? u"/"_s : at.left(slash);
    }
    // A root not there yet holds only what is spelt below it.
    if (names.size() < top.missing.size())
        return std::nullopt;
    for (qsizetype i = 0; i < top.missing.size(); ++i) {
        if (folded(names.at(i)) != folded(top.missing.at(i)))
            return std::nullopt;
    }
    return names.mid(top.missing.size());
}

bool within(const QString &path, const QString &root)
{
    return below(path, root).has_value();
}

bool overlap(const QString &a, const QString &b)
{
    return within(a, b) || within(b, a);
}

bool same(const QString &a, const QString &b)
{
    const std::optional<QStringList> names = below(a, b);
    return names && names->isEmpty();
}

} // namespace FolderIdentity
