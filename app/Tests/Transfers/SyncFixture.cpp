/*
 * Gives the transfer tests their view of the world outside the manager: the files in a folder, the
 * rclone processes still running, and the folders and WebDAV account that jobs copy between.
 */
#include "SyncFixture.h"

#include <unistd.h>

#include <QDirIterator>

using namespace Qt::StringLiterals;

QStringList SyncFixture::tree(const QString &path)
{
    QStringList found;
    QDirIterator walk(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        found.append(QDir(path).relativeFilePath(walk.next()));
    // Directory order is not defined, so two trees compare equal only once sorted.
    found.sort();
    return found;
}

int SyncFixture::rcloneChildren()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype close = line.lastIndexOf(u')');
        // A stat line reads like `812 (rclone) S 640 ...`. The name may itself hold spaces or
        // parentheses, so splitting starts after the last one: field 0 is then the state `S`,
        // field 1 the parent `640`.
        const QStringList fields = line.mid(close + 2).split(u' ');
        QFile commandLine(u"/proc/"_s + pid + u"/cmdline"_s);
        // The test's own WebDAV server is no transfer; every transfer names --use-server-modtime,
        // so only the command word tells them apart.
        const bool server
            = commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().split('\0').value(1) == "serve";
        // A zombie has ended and only awaits its parent, so it does not count.
        if (line.contains(u"(rclone)"_s) && fields.value(1) == self && fields.value(0) != u"Z"_s && !server)
            ++count;
    }
    return count;
}

std::unique_ptr<WebDavServer> SyncFixture::serveAccount(const QString &folder) const
{
    auto server = std::make_unique<WebDavServer>(folder);
    EXPECT_TRUE(server->isRunning());
    int status = -1;
    home.rclone(
        { u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url"_s, server->url(), u"vendor"_s, u"other"_s }, &status);
    EXPECT_EQ(status, 0);
    return server;
}

QString SyncFixture::sourceTree(const QString &relative, int files, int bytes) const
{
    const QString root = home.folder(relative);
    // Each file sits in its own subfolder, filled with one letter that depends on its number.
    for (int i = 0; i < files; ++i)
        EXPECT_TRUE(CloudHome::writeFile(root + u"/sub %1/file %1.bin"_s.arg(i), QByteArray(bytes, char('a' + i % 26))));
    return root;
}
