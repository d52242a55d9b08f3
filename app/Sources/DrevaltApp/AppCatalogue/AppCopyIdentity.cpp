#include "AppCatalogue/AppCopyIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>

#include <QFile>
#include <QFileInfo>

#include "Foundation/PerMacFolder.h"
#include "Platform/Xattr.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

std::optional<AppCopyIdentity> identityAt(int folder, const QByteArray &name, int flags)
{
    struct statx facts {
    };
    if (::statx(folder, name.constData(), flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &facts)
            != 0
        || !S_ISDIR(facts.stx_mode))
        return std::nullopt;
    AppCopyIdentity identity;
    identity.device = static_cast<qint64>(::makedev(facts.stx_dev_major, facts.stx_dev_minor));
    identity.inode = static_cast<qint64>(facts.stx_ino);
    if (facts.stx_mask & STATX_BTIME)
        identity.birth = static_cast<qint64>(facts.stx_btime.tv_sec) * 1'000'000'000 + facts.stx_btime.tv_nsec;
    return identity;
}

// The path as text and, when it can be resolved, with every link in it resolved.
QStringList placeForms(const QString &path)
{
    QStringList forms { standardizedPath(path) };
    if (char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr)) {
        forms << QFile::decodeName(resolved);
        std::free(resolved);
    }
    return forms;
}

bool samePlaceOrNested(const QStringList &a, const QStringList &b)
{
    for (const QString &x : a) {
        for (const QString &y : b) {
            if (x.isEmpty() || y.isEmpty())
                continue;
            if (x == y || x.startsWith(y + u'/') || y.startsWith(x + u'/'))
                return true;
        }
    }
    return false;
}

// The mark on the folder at `path` names another record than `record`.
bool markedByAnother(const AppMoveManifest &record, const QString &path)
{
    const auto mark = Xattr::get(path, QString::fromLatin1(kAppCopyMarkAttribute), Xattr::Links::NoFollow);
    return mark && !mark.value().isEmpty() && mark.value() != uuidText(record.id).toUtf8();
}

} // namespace

std::optional<AppCopyIdentity> appCopyIdentity(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return identityAt(AT_FDCWD, QFile::encodeName(path), 0);
}

std::optional<AppCopyIdentity> appCopyIdentityAt(int folder, const QString &name)
{
    if (folder < 0 || name.isEmpty() || name.contains(u'/'))
        return std::nullopt;
    return identityAt(folder, QFile::encodeName(name), 0);
}

std::optional<AppCopyIdentity> recordedCopyIdentity(const AppMoveManifest &record)
{
    if (!record.nvmeDevice || !record.nvmeInode)
        return std::nullopt;
    return AppCopyIdentity { *record.nvmeDevice, *record.nvmeInode, record.nvmeBirth.value_or(0) };
}

void recordCopyIdentity(AppMoveManifest &record, const AppCopyIdentity &identity)
{
    record.nvmeDevice = identity.device;
    record.nvmeInode = identity.inode;
    record.nvmeBirth = identity.birth;
}

bool isRecordsOwnCopy(const AppMoveManifest &record, const QString &path)
{
    const std::optional<AppCopyIdentity> recorded = recordedCopyIdentity(record);
    const std::optional<AppCopyIdentity> found = appCopyIdentity(path);
    return recorded && found && *recorded == *found && !markedByAnother(record, path);
}

bool isRecordsOwnCopy(const AppMoveManifest &record)
{
    return isRecordsOwnCopy(record, record.nvmePath);
}

std::optional<QString> copyOwnedElsewhere(const AppMoveManifest &record, const std::vector<AppMoveManifest> &records)
{
    const QString copy = record.nvmePath;
    const std::optional<AppCopyIdentity> found = appCopyIdentity(copy);
    if (const std::optional<AppCopyIdentity> made = recordedCopyIdentity(record); made && found != made)
        return u"it is not the copy this move made"_s;
    if (markedByAnother(record, copy))
        return u"another move made it"_s;
    const QStringList forms = placeForms(copy);
    for (const AppMoveManifest &other : records) {
        if (other.id == record.id || other.nvmePath.isEmpty())
            continue;
        const std::optional<AppCopyIdentity> theirs = recordedCopyIdentity(other);
        if (found && theirs && *found == *theirs)
            return u"another move uses it"_s;
        const bool settled = other.phase == AppMovePhase::Cancelled || other.phase == AppMovePhase::Failed;
        // A record that took an identity stands only for that folder, wherever it is now.
        if (settled || (theirs && appCopyIdentity(other.nvmePath) != theirs))
            continue;
        if (samePlaceOrNested(forms, placeForms(other.nvmePath)))
            return u"another move uses it"_s;
    }
    return std::nullopt;
}
