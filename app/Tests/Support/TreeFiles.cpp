/*
 * Builds files, folders and links with real system calls, and reads back trees and this process's
 * own descriptors. The functions share no state. QString paths go through QFile::encodeName()
 * before they reach a system call, while the QByteArray overload of writeFile() passes its bytes
 * on untouched. listing() turns a tree into sorted text, so two trees can be compared as string
 * lists.
 */
#include "TreeFiles.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace TreeFiles
{

bool writeFile(const QByteArray &path, const QByteArray &content, unsigned mode)
{
    // 0600 serves only while the content is written. The requested mode comes from chmod at the
    // end, which the umask doesn't reduce and which also applies to a file that already existed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // write() may take fewer bytes than offered: if 4 of 10 go out, the next round offers 6 from
    // offset 4. Empty content skips the loop and leaves an empty file.
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<std::size_t>(content.size() - done));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    // close() can still report a write error, so its result counts, and the mode is set only after
    // it succeeds.
    return ::close(fd) == 0 && ::chmod(path.constData(), mode) == 0;
}

bool writeFile(const QString &path, const QByteArray &content, unsigned mode)
{
    return writeFile(QFile::encodeName(path), content, mode);
}

bool makeFolder(const QString &path, unsigned mode)
{
    const QByteArray encoded = QFile::encodeName(path);
    // mkpath() also makes missing parents and accepts an existing folder, but the mode is applied
    // to the last folder alone.
    return QDir().mkpath(path) && ::chmod(encoded.constData(), mode) == 0;
}

bool makeLink(const QString &target, const QString &path)
{
    // The target is stored as given and need not exist; a relative one is resolved from the link's
    // own folder.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool setModified(const QString &path, qint64 seconds, long nanoseconds, bool followLink)
{
    // utimensat() takes the access time first and the modification time second. The nanoseconds
    // must lie between 0 and 999999999.
    const struct timespec times[2] = { { static_cast<time_t>(seconds), nanoseconds },
        { static_cast<time_t>(seconds), nanoseconds } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool setAge(const QString &path, double secondsAgo)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // Counting in whole nanoseconds makes the split simple: 1.5 s before 1000.25 s is 998750000000
    // ns, passed on as 998 s and 750000000 ns. The final false means that a link is aged itself,
    // not its target.
    const qint64 thenNs = nowNs - static_cast<qint64>(secondsAgo * 1e9);
    return setModified(path, thenNs / 1000000000, static_cast<long>(thenNs % 1000000000), false);
}

bool run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits without a time limit; a program that could not be started gives false here.
    const bool finished = process.waitForFinished(-1);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int openDescriptorCount()
{
    // QDir::System keeps pipes and sockets in the list, whose links name no real path. Reading the
    // folder takes a descriptor itself, so compare two counts rather than rely on one.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

bool isOpenHere(const QString &path)
{
    // The links in /proc/self/fd hold resolved absolute paths, so `path` must be resolved too
    // before the two can match.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == wanted)
            return true;
    }
    return false;
}

QStringList listing(const QString &root)
{
    QStringList paths { root };
    // Links are listed but not followed, so a link to a folder adds one line and cannot cause a
    // loop. Hidden and System bring in dot files and dangling links.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    QStringList lines;
    for (const QString &path : paths) {
        struct stat st {};
        const QByteArray encoded = QFile::encodeName(path);
        QString line = QDir(root).relativeFilePath(path) + u' ';
        // lstat() describes a link itself rather than what it points to.
        if (::lstat(encoded.constData(), &st) != 0) {
            lines << line + QStringLiteral("unreadable");
            continue;
        }
        // The mask drops the file type but keeps the setuid, setgid and sticky bits: a regular
        // file of mode 0644 prints as "644".
        line += QString::number(st.st_mode & 07777, 8) + u' ';
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink() adds no terminating zero, so the text is cut by the returned length; a
            // failure gives an empty target.
            const ssize_t n = ::readlink(encoded.constData(), target, sizeof target);
            line += QStringLiteral("l ") + QFile::decodeName(QByteArray(target, n < 0 ? 0 : qsizetype(n)));
        } else if (S_ISDIR(st.st_mode)) {
            line += u'd';
        } else {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            const bool read = file.open(QIODevice::ReadOnly) && hash.addData(&file);
            line += QStringLiteral("f %1 %2").arg(st.st_size).arg(read ? QString::fromLatin1(hash.result().toHex())
                                                                        : QStringLiteral("unreadable"));
        }
        lines << line;
    }
    // The iterator promises no order, so without sorting two equal trees could list differently.
    lines.sort();
    return lines;
}

} // namespace TreeFiles
