/*
 * Asks the user's service script for the cloud folders and keeps the last list it gave. refresh()
 * sends the blocking listCloudRoots() to the global thread pool; its output goes through parse()
 * and rootOf(), and publish() then stores list and time together and tells listeners. No value
 * (bash not started, or timed out) leaves the stored list alone, while an empty list is a result
 * and replaces it.
 */
#include "Cloud/CloudRoots.h"

#include <QDir>
#include <QThreadPool>
#include <QtConcurrent>

#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

// After the terminate request, the script's output has this long to come in.
constexpr double kReaderGraceSeconds = 1.0;

// The line's label and path: leading tabs skipped, the label up to the next tab, the path
// everything after it (further tabs included).
std::optional<CloudRoot> rootOf(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == u'\t')
        ++start;
    const qsizetype tab = line.indexOf(u'\t', start);
    // "\tDrive\t/home/a" has start 1 and tab 6, giving "Drive" and "/home/a"; "Drive" alone has no
    // tab and gives nothing.
    if (start == line.size() || tab < 0)
        return std::nullopt;
    const QString path = line.mid(tab + 1);
    if (path.isEmpty())
        return std::nullopt;
    return CloudRoot { line.mid(start, tab - start), path };
}

} // namespace

CloudRoots &CloudRoots::shared()
{
    // Never deleted, so no destructor runs during static destruction at exit.
    static CloudRoots *roots = new CloudRoots;
    return *roots;
}

CloudRoots::CloudRoots(QObject *parent)
    : QObject(parent)
{
}

const std::vector<CloudRoot> &CloudRoots::roots() const
{
    return m_roots;
}

std::optional<QDateTime> CloudRoots::lastRefresh() const
{
    return m_lastRefresh;
}

QString CloudRoots::scriptPath()
{
    return QDir::homePath() + u"/.velmora/velmora.sh"_s;
}

QFuture<void> CloudRoots::refresh()
{
    // Script and timeout are fixed here and captured by value, so the pool job touches no member
    // of this object.
    const QString script = scriptPath();
    const std::chrono::milliseconds timeout = TestHooks::scaled(kTimeout);
    QFuture<std::optional<std::vector<CloudRoot>>> listed =
        QtConcurrent::run(QThreadPool::globalInstance(), [script, timeout] { return listCloudRoots(script, timeout); });
    return thenWhileAlive(listed, this, [this](std::optional<std::vector<CloudRoot>> roots) {
        if (roots)
            publish(std::move(*roots));
    });
}

void CloudRoots::publish(std::vector<CloudRoot> roots)
{
    // Both members are set before the signal, so a slot reads a matching pair. It is emitted even
    // for an unchanged list.
    m_roots = std::move(roots);
    m_lastRefresh = QDateTime::currentDateTime();
    Q_EMIT rootsChanged();
}

std::optional<std::vector<CloudRoot>> CloudRoots::listCloudRoots(
    const QString &scriptPath, std::chrono::milliseconds timeout)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Bash);
    request.args = { scriptPath, u"list-cloud-roots"_s };
    request.mergeStderr = false;
    request.discardStderr = true;
    request.timeoutSeconds = std::chrono::duration<double>(timeout).count();
    request.killGraceSeconds = kReaderGraceSeconds;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    // Output gathered before a timeout is dropped, unlike that of a script that exits with an
    // error.
    if (!finished.launched || finished.timedOut)
        return std::nullopt;
    // The exit status carries nothing: lines printed before a failure still count.
    return parse(finished.output);
}

std::vector<CloudRoot> CloudRoots::parse(const QByteArray &output)
{
    const std::optional<QString> text = decodeStrictUtf8(output);
    // An empty list, not "no value": refresh() publishes it and the former roots go.
    if (!text)
        return {};
    std::vector<CloudRoot> roots;
    for (const QString &line : text->split(u'\n', Qt::SkipEmptyParts)) {
        if (std::optional<CloudRoot> root = rootOf(line))
            roots.push_back(std::move(*root));
    }
    return roots;
}
