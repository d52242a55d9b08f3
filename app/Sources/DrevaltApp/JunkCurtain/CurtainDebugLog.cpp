/*
 * Appends lines to a log file with POSIX calls, opening and closing it on each call, so no
 * descriptor or lock is held between calls. Failures are silent.
 */
#include "JunkCurtain/CurtainDebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace CurtainDebugLog
{

QString standardPath()
{
    return QDir::homePath() + u"/.velmora/state/junk-curtain-debug.log"_s;
}

void append(const QString &path, const QString &line)
{
    const QString folderPath = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folderPath)) {
        // mkpath creates the parents with default permissions; the last folder is left to mkdir so
        // that it gets 0700.
        QDir().mkpath(QFileInfo(folderPath).absolutePath());
        ::mkdir(QFile::encodeName(folderPath).constData(), 0700);
    }
    const QByteArray file = QFile::encodeName(path);
    struct stat info {
    };
    // lstat looks at a link itself, so a link is not measured by its target. A file of exactly
    // 512000 bytes is still appended to.
    const bool replace = ::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMaxBytes;
    const int fd = ::open(file.constData(),
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (replace ? O_TRUNC : O_APPEND),
        0600);
    if (fd < 0)
        return;
    // Checks what was really opened: O_NONBLOCK lets a FIFO open without waiting, and it must get
    // no line.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const QByteArray bytes = line.toUtf8() + '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    }
    ::close(fd);
}

} // namespace CurtainDebugLog
