#include "MoverTestTrees.h"

#include <QDir>
#include <QFile>

#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTestTrees
{

bool writeLargeTree(const QString &root, int count)
{
    if (!TreeFiles::makeFolder(root))
        return false;
    QByteArray block(1024 * 1024, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 11);
    for (int i = 0; i < count; ++i) {
        block[0] = static_cast<char>(i);
        if (!TreeFiles::writeFile(root + u"/part-"_s + QString::number(i), block))
            return false;
    }
    return true;
}

int rsyncProcessesNaming(const QString &needle)
{
    int count = 0;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile file(u"/proc/"_s + pid + u"/cmdline"_s);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray line = file.readAll();
            count += line.contains("rsync") && line.contains(needle.toUtf8()) ? 1 : 0;
        }
    }
    return count;
}

} // namespace MoverTestTrees
