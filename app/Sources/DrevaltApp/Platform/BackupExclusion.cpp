/*
 * Marks a folder with a CACHEDIR.TAG file and recognises that mark by its leading signature bytes
 * alone, so a tag written by another program counts too. Marking checks first and writes only when
 * no valid signature is there.
 */
#include "Platform/BackupExclusion.h"

#include <QFile>

#include "Platform/AtomicFile.h"

using namespace Qt::StringLiterals;

namespace
{

// The signature the Cache Directory Tagging Specification requires at the start of the file.
constexpr QByteArrayView kSignature = "Signature: 8a477f597d28d172789f06886806bc55";

QString tagPath(const QString &folder)
{
    return folder + u"/CACHEDIR.TAG"_s;
}

} // namespace

namespace BackupExclusion
{

bool isExcluded(const QString &folder)
{
    QFile file(tagPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the signature yields fewer bytes and so compares unequal.
    return file.read(kSignature.size()) == kSignature;
}

bool excludeFolder(const QString &folder)
{
    if (isExcluded(folder))
        return true;
    const QByteArray text = kSignature.toByteArray()
        + "\n# This folder holds Velmora's private key material; backups leave it out.\n"
          "# For information about cache directory tags, see https://bford.info/cachedir/\n";
    return AtomicFile::write(tagPath(folder), text).ok();
}

} // namespace BackupExclusion
