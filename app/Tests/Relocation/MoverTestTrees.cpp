#include "MoverTestTrees.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "Foundation/RsyncSupport.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverNeighboursFake.h"
#include "Relocation/MoverSettings.h"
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

bool resetMoverState()
{
    MoverLog::shared().setLines({});
    TimeMachineManager::shared() = TimeMachineManager();
    DriveTransferModel::shared().isSwitching = false;
    MoverSettings::shared().setMaxConcurrent(5);
    ManifestStore::shared();
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    return QTest::qWaitFor([&] { return probed; }, 120000);
}

} // namespace MoverTestTrees
