#include "ScanCommands.h"

#include <QEventLoop>

#include "Inspector/StorageScan.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs `~/.velmora/velmora.sh scan-storage` as the inspector does and prints each row as
// "<sizeBytes>\t<actionable>\t<path>" (largest first, control bytes escaped), then the phase,
// the totals and the launch error. Exit 0 when the script ran, 1 when it could not be launched.
int scanStorage(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool scan"_s);
        return kUsageExit;
    }
    StorageScan scan;
    QEventLoop loop;
    QObject::connect(&scan, &StorageScan::scanEnded, &loop, &QEventLoop::quit);
    QObject::connect(&scan, &StorageScan::changed, &loop, [&scan, &loop] {
        if (!scan.isRunning() && scan.lastError())
            loop.quit();
    });
    scan.start();
    if (scan.isRunning())
        loop.exec();
    for (const StorageScan::Row &row : scan.rows()) {
        printOut(QByteArray::number(row.sizeBytes) + '\t' + (row.actionable ? "true" : "false") + '\t'
            + escapeControlBytes(row.path.toUtf8()) + '\n');
    }
    printOut("phase\t" + scan.phase().toUtf8() + '\n');
    printOut("total_bytes\t" + QByteArray::number(scan.totalBytes()) + '\n');
    printOut("probed\t" + QByteArray::number(scan.probedCount()) + '\n');
    if (scan.lastError()) {
        printOut("lastError\t" + scan.lastError()->toUtf8() + '\n');
        return 1;
    }
    return 0;
}

} // namespace

std::vector<ToolCommand> scanCommands()
{
    return { { u"scan"_s, u"scan"_s, scanStorage } };
}
