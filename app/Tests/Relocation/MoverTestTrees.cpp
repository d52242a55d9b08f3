/*
 * Builds source trees for tests that copy them, counts running rsync processes and puts the
 * mover's shared state back to a known start. The tree builders and the reset report failure
 * through their return value and not through a test check, so the caller has to assert it. The
 * reset also runs the event loop while it waits, so it needs a running Qt application.
 */
#include "MoverTestTrees.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Foundation/RsyncSupport.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace MoverTestTrees
{

bool writeLargeTree(const QString &root, int count)
{
    if (!TreeFiles::makeFolder(root))
        return false;
    QByteArray block(1024 * 1024, '\0');
    // The multiplier spreads the index over the bits that end up in the byte: indexes 0, 1 and 2
    // give 0, 239 and 222.
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 11);
    for (int i = 0; i < count; ++i) {
        // The first byte takes the low eight bits of the file number, so files differ from each
        // other up to 256 of them; file 256 equals file 0.
        block[0] = static_cast<char>(i);
        if (!TreeFiles::writeFile(root + u"/part-"_s + QString::number(i), block))
            return false;
    }
    return true;
}

bool writeVariedTree(const QString &root)
{
    const QByteArray song = QFile::encodeName(root + u"/Album/song one.txt"_s);
    // The chain stops at the first failure, and its order matters: the folder comes before the
    // song, and the song before its hard link and attribute. Both names share one inode, so the
    // attribute set last shows through again.txt too.
    return TreeFiles::makeFolder(root) && TreeFiles::makeFolder(root + u"/Album"_s)
        && TreeFiles::writeFile(song, "la la la\n", 0640)
        && ::link(song.constData(), QFile::encodeName(root + u"/again.txt"_s).constData()) == 0
        && TreeFiles::makeLink(u"Album/song one.txt"_s, root + u"/song-link"_s)
        && TreeFiles::writeFile(root + u"/.hidden"_s, "secret\n") && TreeFiles::writeFile(root + u"/empty"_s, "")
        && TreeFiles::writeFile(root + u"/big.bin"_s, QByteArray(3 * 1024 * 1024, 'x'))
        && ::lsetxattr(song.constData(), "user.velmora", "kept", 4, 0) == 0;
}

int rsyncProcessesNaming(const QString &needle)
{
    int count = 0;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile file(u"/proc/"_s + pid + u"/cmdline"_s);
        // Entries that are not processes have no such file to open, and a process may end after
        // the listing; both are skipped.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray line = file.readAll();
            // Arguments are separated by zero bytes here, so the needle must lie within a single
            // argument. One copy can count more than once, as rsync runs several processes.
            count += line.contains("rsync") && line.contains(needle.toUtf8()) ? 1 : 0;
        }
    }
    return count;
}

bool resetMoverState()
{
    MoverLog::shared().setLines({});
    TimeMachineManager::shared().resetForTesting();
    MoverSettings::shared().setMaxConcurrent(5);
    // The call is made for its effect alone: the first use creates the store.
    ManifestStore::shared();
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    return QTest::qWaitFor([&] { return probed; }, 120000);
}

} // namespace MoverTestTrees
