#include "Foundation/Launchctl.h"

#include <unistd.h>

#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kLoadLimit = 10;
constexpr double kUnloadLimit = 10;
constexpr double kKickstartLimit = 15;
constexpr double kListLimit = 5;

void runLaunchctl(const QStringList &args, double limit, QObject *context, ProcessCompletion done)
{
    runProcess(PlatformTools::path(Tool::Launchctl), args, limit, {}, context, std::move(done));
}

} // namespace

void launchctlReload(const QString &plistPath, QObject *context, ProcessCompletion done)
{
    runLaunchctl({ u"unload"_s, plistPath },
        kUnloadLimit,
        context,
        [plistPath, context, done = std::move(done)](const ProcessResult &) mutable {
            runLaunchctl({ u"load"_s, plistPath }, kLoadLimit, context, std::move(done));
        });
}

void launchctlUnload(const QString &plistPath, QObject *context, ProcessCompletion done)
{
    runLaunchctl({ u"unload"_s, plistPath }, kUnloadLimit, context, std::move(done));
}

void launchctlKickstart(const QString &label, QObject *context, ProcessCompletion done)
{
    const QString target = u"gui/"_s + QString::number(getuid()) + u'/' + label;
    runLaunchctl({ u"kickstart"_s, u"-k"_s, target }, kKickstartLimit, context, std::move(done));
}

void launchctlList(const QString &label, QObject *context, std::function<void(bool loaded)> done)
{
    runLaunchctl({ u"list"_s, label }, kListLimit, context, [done = std::move(done)](const ProcessResult &result) {
        done(result.status == 0);
    });
}
