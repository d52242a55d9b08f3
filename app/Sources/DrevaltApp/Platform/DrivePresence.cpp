#include "Platform/DrivePresence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace
{

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The mount point is the fifth blank-separated field of a mountinfo line.
QByteArrayView mountPointField(QByteArrayView line)
{
    qsizetype start = 0;
    for (int field = 0; field < 4; ++field) {
        const qsizetype blank = line.indexOf(' ', start);
        if (blank < 0)
            return {};
        start = blank + 1;
    }
    qsizetype end = line.indexOf(' ', start);
    if (end < 0)
        end = line.size();
    return line.sliced(start, end - start);
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

#ifdef Q_OS_MACOS
constexpr const char16_t *kVolumeRoots[] = { u"/Volumes" };
#else
constexpr const char16_t *kVolumeRoots[] = { u"/Volumes", u"/media", u"/run/media", u"/mnt" };
#endif

} // namespace

namespace Platform
{

QString decodeMountField(QByteArrayView field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            decoded.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        decoded.append(c);
    }
    return QFile::decodeName(decoded);
}

bool isDrivePresent(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_MACOS
    return QFileInfo::exists(path);
#else
    const QString wanted = withoutTrailingSlashes(path);
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = table.readAll();
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && decodeMountField(mountPointField(line)) == wanted)
            return true;
    }
    return false;
#endif
}

bool isUnderVolumeRoot(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    for (const char16_t *root : kVolumeRoots) {
        if (cleaned.startsWith(QString::fromUtf16(root) + u'/'))
            return true;
    }
    return false;
}

} // namespace Platform
