#include "DrivesCommands.h"

#include <cstdio>

#include <QCoreApplication>

#include "Drives/DriveSelectorModel.h"
#include "Drives/InspectModel.h"
#include "Drives/NVMeMountNotifier.h"
#include "Platform/AppLifecycle.h"
#include "RelocationCommands.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kDrivesUsage = u"drives list | drives assess <path> | drives benchmark <path> | drives use <path>"_s;

ProcessResult runOnce(const QStringList &args)
{
    std::optional<ProcessResult> result;
    DriveSelectorModel::realScript()(args, nullptr, [&result](const ProcessResult &r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *result;
}

void printDriveLine(const QByteArray &line)
{
    printOut(escapeControlBytes(line) + '\n');
}

// "<first>\t<second>", each escaped on its own so the tab stays the separator.
void printPair(const QString &first, const QString &second)
{
    printOut(escapeControlBytes(first.toUtf8()) + '\t' + escapeControlBytes(second.toUtf8()) + '\n');
}

// A record as compact JSON, which escapes its own control characters: escaping it again
// would double the backslashes of its quotes and break it.
void printRecord(const QByteArray &json)
{
    printOut(json + '\n');
}

int drivesList()
{
    const std::optional<QList<Drive>> drives = DriveRecords::acceptListing(runOnce({ u"list-drives"_s }));
    if (!drives) {
        printDriveLine("no answer");
        return 1;
    }
    for (const Drive &drive : *drives)
        printRecord(DriveRecords::encode(drive));
    return 0;
}

int assess(const QString &path)
{
    const ProcessResult result = runOnce({ u"assess"_s, path });
    const std::optional<Assessment> assessment = DriveRecords::acceptAssessment(result);
    if (!assessment) {
        printDriveLine("no answer");
        return 1;
    }
    printRecord(DriveRecords::encode(*assessment));
    return 0;
}

int benchmark(const QString &path)
{
    const ProcessResult result = runOnce({ u"benchmark"_s, path });
    if (const std::optional<Benchmark> benchmark = DriveRecords::acceptBenchmark(result)) {
        printRecord(DriveRecords::encode(*benchmark));
        return 0;
    }
    printDriveLine(result.output.isEmpty() ? QByteArray("no answer")
                                           : DriveSelectorModel::benchmarkFailure(result.output).toUtf8());
    return 1;
}

// The chooser's switch on the drive as one listing shows it.
int useDrive(const QString &path)
{
    DriveSelectorModel model;
    bool done = false;
    model.loadDrives([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QList<Drive> &drives = model.drives();
    const auto found = std::find_if(drives.cbegin(), drives.cend(), [&path](const Drive &d) { return d.path == path; });
    if (found == drives.cend()) {
        printDriveLine("no listed drive at " + path.toUtf8());
        return 1;
    }
    const Drive drive = *found;
    model.select(drive);
    done = false;
    model.switchToSelectedDrive([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QString message = model.statusMessage().value_or(QString());
    printDriveLine(message.toUtf8());
    return message == DriveSelectorModel::readyMessage(drive.name) ? 0 : 1;
}

int drivesCommand(const QStringList &arguments)
{
    if (arguments.size() == 1 && arguments.constFirst() == u"list"_s)
        return drivesList();
    if (arguments.size() == 2 && arguments.constFirst() == u"assess"_s)
        return assess(arguments.at(1));
    if (arguments.size() == 2 && arguments.constFirst() == u"benchmark"_s)
        return benchmark(arguments.at(1));
    if (arguments.size() == 2 && arguments.constFirst() == u"use"_s)
        return useDrive(arguments.at(1));
    printError(u"usage: velmora-tool "_s + kDrivesUsage);
    return kUsageExit;
}

void awaitInspection(InspectModel &model, void (InspectModel::*operation)(std::function<void()>))
{
    bool done = false;
    (model.*operation)([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Reads the drive into `model`; false, with the inspector's text printed, when it could not.
bool readDrive(InspectModel &model)
{
    awaitInspection(model, &InspectModel::refresh);
    if (model.info())
        return true;
    printDriveLine("Could not read NVMe info.");
    return false;
}

// The inspector's card and rows: the title, the summary, then "<label>\t<value>" lines.
int nvmeInfo(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool nvme-info"_s);
        return kUsageExit;
    }
    InspectModel model;
    if (!readDrive(model))
        return 1;
    printDriveLine(InspectModel::statusCard(*model.info()).title.toUtf8());
    printDriveLine(model.info()->summary().toUtf8());
    for (const InspectModel::DetailRow &row : InspectModel::detailRows(*model.info()))
        printPair(row.label, row.value);
    return 0;
}

// The inspector's claim of the drive nvme-info reports, with its refresh and validation.
int claim(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool claim"_s);
        return kUsageExit;
    }
    InspectModel model;
    if (!readDrive(model))
        return 1;
    awaitInspection(model, &InspectModel::claimDrive);
    printDriveLine(model.claimMessage().toUtf8());
    return model.claimSucceeded().value_or(false) ? 0 : 1;
}

// The drive notices over the service's status until SIGTERM or SIGINT; each notice posted
// is printed as "<title>\t<body>".
int driveNotices(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool drive-notices"_s);
        return kUsageExit;
    }
    AppLifecycle lifecycle;
    StatusModel model;
    statusModelReference() = &model;
    // "watching" once the first status is read: notices before it would be ignored.
    bool read = false;
    model.refresh([&read] { read = true; });
    while (!read)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    model.startPolling();
    NVMeMountNotifier &notices = NVMeMountNotifier::shared();
    QObject::connect(
        &notices, &NVMeMountNotifier::posted, &model, [](const QString &, const QString &title, const QString &body) {
            printPair(title, body);
            std::fflush(stdout);
        });
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &model, [] { QCoreApplication::exit(0); });
    notices.start();
    printDriveLine("watching");
    // Whoever reads the lines sees each as it comes, not when the program ends.
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    statusModelReference() = nullptr;
    return status;
}

} // namespace

std::vector<ToolCommand> drivesCommands()
{
    return {
        { u"drives"_s, kDrivesUsage, drivesCommand },
        { u"nvme-info"_s, u"nvme-info"_s, nvmeInfo },
        { u"claim"_s, u"claim"_s, claim },
        { u"drive-notices"_s, u"drive-notices"_s, driveNotices },
    };
}
