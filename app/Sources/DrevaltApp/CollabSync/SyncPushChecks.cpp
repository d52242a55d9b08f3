#include "CollabSync/SyncPushChecks.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "Relocation/AutoSyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kRecentWriteMs = 10 * 1000;

QString withTrailingSlash(const QString &root)
{
    return root.endsWith(u'/') ? root : root + u'/';
}

} // namespace

bool globMatches(const QString &name, const QString &pattern)
{
    if (name == pattern)
        return true;
    if (!pattern.contains(u'*'))
        return false;
    // The literal runs between stars: the first must begin the name, the last end it, and the
    // others appear in order between them. Taking each middle run at its leftmost place leaves
    // the most room for the rest, so no choice is ever undone.
    const QList<QStringView> runs = QStringView(pattern).split(u'*');
    const QStringView first = runs.first();
    const QStringView last = runs.last();
    if (name.size() < first.size() + last.size() || !name.startsWith(first) || !name.endsWith(last))
        return false;
    qsizetype from = first.size();
    const qsizetype end = name.size() - last.size();
    const QStringView view(name);
    for (qsizetype i = 1; i + 1 < runs.size(); ++i) {
        const QStringView run = runs[i];
        if (run.isEmpty())
            continue;
        const qsizetype at = view.first(end).indexOf(run, from);
        if (at < 0)
            return false;
        from = at + run.size();
    }
    return true;
}

bool isExcludedComponent(const QString &name, const QStringList &excludes)
{
    if (name.startsWith(u'.') || globMatches(name, u"*.conflict-*"_s))
        return true;
    for (const QString &pattern : excludes) {
        if (pattern == name || (pattern.contains(u'*') && globMatches(name, pattern)))
            return true;
    }
    return false;
}

bool isExcludedFromSync(const QString &relPath, const QStringList &excludes)
{
    const QStringList pieces = relPath.split(u'/', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (isExcludedComponent(piece, excludes))
            return true;
    }
    return false;
}

bool isFileInUse(const QString &path)
{
    // The auto-sync's probe asks the same question with the same rules.
    return AutoSyncManager::isFileInUse(path);
}

qint64 msUntilSettled(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - modifiedMs;
    return age >= 0 && age < kRecentWriteMs ? kRecentWriteMs - age : 0;
}

bool isReadyToPush(const QString &path, const QString &root, const QStringList &excludes, qint64 minSize)
{
    const QString prefix = withTrailingSlash(root);
    if (!path.startsWith(prefix))
        return false;
    if (isExcludedFromSync(path.mid(prefix.size()), excludes))
        return false;
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return false;
    if (st.st_size < minSize)
        return false;
    const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // A date in the future counts as recent.
    if (QDateTime::currentMSecsSinceEpoch() - modifiedMs < kRecentWriteMs)
        return false;
    return !isFileInUse(path);
}
