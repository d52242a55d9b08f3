/*
 * Scans for reclaimable space or runs the care routine from the command line, on the application's
 * shared runner and home model. careCommand picks the subcommand; careRun takes its steps from the
 * arguments or from homePlan, which feeds the decoded service status to the home model. The runner
 * answers through callbacks and signals, so each operation registers for them first, starts the
 * work, and then holds the process in a local event loop until the end is announced.
 */
#include "CareCommands.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include "Service/ServiceStatus.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kCareUsage = u"care scan | run --wait [--plan <step>,<step>…]   (steps: the action keywords "
                                       u"freeUpSpace, reclaimSnapshots, optimizeCloud, … or devcaches, syslog, trash)";
constexpr qint64 kMaxStatusBytes = 1024 * 1024;

int careUsage(const QString &problem = {})
{
    if (!problem.isEmpty())
        printError(u"velmora-tool care: "_s + problem);
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kCareUsage));
    return kUsageExit;
}

void printTextLine(const QString &text)
{
    printOut(text.toUtf8() + '\n');
}

QString stageName(SmartCareRunner::Stage stage)
{
    switch (stage) {
    case SmartCareRunner::Stage::Idle:
        return u"idle"_s;
    case SmartCareRunner::Stage::Reviewing:
        return u"reviewing"_s;
    case SmartCareRunner::Stage::Running:
        return u"running"_s;
    case SmartCareRunner::Stage::Done:
        return u"done"_s;
    }
    return {};
}

// A reclaim step is named by its category and any other step by its action, the same two kinds of
// word that parsePlan reads.
QString stepName(const CareStep &step)
{
    return step.kind == CareStep::Kind::Reclaim ? rawValue(step.category) : rawKeyword(step.action);
}

// Tries each word as a category before an action, and one unknown word rejects the whole plan.
// Example: "syslog,,trash" gives two steps because empty parts are skipped. An empty text gives an
// empty plan, which still counts as given and keeps careRun from asking homePlan.
std::optional<std::vector<CareStep>> parsePlan(const QString &text)
{
    std::vector<CareStep> steps;
    for (const QString &word : text.split(u',', Qt::SkipEmptyParts)) {
        if (const auto category = reclaimCategoryFromRaw(word))
            steps.push_back(CareStep::reclaim(*category));
        else if (const auto action = simpleActionFromKeyword(word))
            steps.push_back(CareStep::run(*action));
        else
            return std::nullopt;
    }
    return steps;
}

// The service's status as the application reads it; none when missing or undecodable.
std::optional<ServiceStatus> readStatus()
{
    QFile file(QDir::homePath() + u"/.velmora/state/status.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Result<ServiceStatus, StatusDecodeError> status = ServiceStatus::decode(file.read(kMaxStatusBytes));
    if (!status)
        return std::nullopt;
    return status.value();
}

// The home model's plan for the status of the moment, as the Home tab would run it.
std::vector<CareStep> homePlan()
{
    SimpleHomeModel &model = SimpleHomeModel::shared();
    QEventLoop loop;
    model.refresh(readStatus(), true, [&loop] { loop.quit(); });
    // A refresh that finished inside the call has already used up its quit, which does nothing to
    // a loop that is not running yet; entering the loop then would wait for a second quit.
    if (model.isRefreshing())
        loop.exec();
    return model.plan() ? model.plan()->steps : std::vector<CareStep> {};
}

// Copies the result out of the callback because the lines are printed after the loop ends. The
// third field, delete_disabled, appears only on categories that carry that mark.
int careScan()
{
    SmartCareRunner &runner = SmartCareRunner::shared();
    QEventLoop loop;
    SmartCareRunner::ScanResult result;
    runner.scanReclaimables([&](const SmartCareRunner::ScanResult &scan) {
        result = scan;
        loop.quit();
    });
    loop.exec();
    for (const auto &[category, found] : result)
        printTextLine(rawValue(category) + u'\t' + QString::number(found.bytes)
            + (found.deleteDisabled ? u"\tdelete_disabled"_s : QString()));
    return 0;
}

int careRun(const QStringList &arguments)
{
    bool wait = false;
    std::optional<std::vector<CareStep>> plan;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == u"--wait"_s) {
            wait = true;
        } else if (arguments.at(i) == u"--plan"_s && i + 1 < arguments.size()) {
            // The index moves on to the value here, so the error below names the plan text and not
            // the flag. A --plan with nothing after it falls to the last branch as an unknown
            // argument.
            plan = parsePlan(arguments.at(++i));
            if (!plan)
                return careUsage(u"unknown step in "_s + arguments.at(i));
        } else {
            return careUsage(u"unknown argument "_s + arguments.at(i));
        }
    }
    // The run lives in this process: without waiting for it there is nothing to run.
    if (!wait)
        return careUsage(u"run needs --wait"_s);
    if (!plan)
        plan = homePlan();

    SmartCareRunner &runner = SmartCareRunner::shared();
    QEventLoop loop;
    // Connected before start so that the first stage is not missed. The loop is the context
    // object, which ends both connections when this method returns although the shared runner
    // lives on.
    QObject::connect(&runner, &SmartCareRunner::stageChanged, &loop, [&] {
        printTextLine(u"stage: "_s + stageName(runner.stage()));
        if (runner.stage() == SmartCareRunner::Stage::Running) {
            QStringList names;
            for (const CareStep &step : runner.steps())
                names << stepName(step);
            printTextLine(u"steps: "_s + names.join(u","_s));
        }
        if (runner.stage() == SmartCareRunner::Stage::Done)
            loop.quit();
    });
    QObject::connect(
        &runner, &SmartCareRunner::stepLabelChanged, &loop, [&] { printTextLine(u"step: "_s + runner.stepLabel()); });
    runner.start(*plan);
    // A run that reached Done inside start has already asked the loop to quit, so the loop is
    // entered only while the end is still to come.
    if (runner.stage() != SmartCareRunner::Stage::Done)
        loop.exec();
    printTextLine(u"summary:"_s);
    printTextLine(runner.careSummary());
    printTextLine(u"freed_bytes: "_s + QString::number(runner.freedBytes()));
    printTextLine(u"reclaimed_bytes: "_s + QString::number(runner.creditableFreedBytes()));
    printTextLine(u"moved_bytes: "_s + QString::number(runner.movedBytes()));
    printTextLine(u"deferred_bytes: "_s + QString::number(runner.deferredReclaimBytes()));
    return runner.stage() == SmartCareRunner::Stage::Done ? 0 : 1;
}

int careCommand(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return careUsage();
    if (arguments.at(0) == u"scan"_s)
        return arguments.size() == 1 ? careScan() : careUsage();
    if (arguments.at(0) == u"run"_s)
        return careRun(arguments.mid(1));
    return careUsage(u"unknown subcommand "_s + arguments.at(0));
}

} // namespace

std::vector<ToolCommand> careCommands()
{
    return { { u"care"_s, QString::fromUtf16(kCareUsage), careCommand } };
}
