#include "CleanupRulesCommands.h"

#include <QDir>

#include "CleanupRules/RulesArray.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kUsage = u"rules list [<config>]";

// One row a line: manual or auto, then the five columns, tab-separated.
QByteArray rowLine(const QString &part, const RuleRow &row)
{
    return QStringList { part, row.action, row.source, row.dest, QString::number(row.ageDays), row.extras }
               .join(u'\t')
               .toUtf8()
        + '\n';
}

int rules(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() != u"list"_s || arguments.size() > 2) {
        printError(u"usage: velmora-tool "_s + QString::fromUtf16(kUsage));
        return kUsageExit;
    }
    const QString config = arguments.size() == 2
        ? arguments.at(1)
        : qEnvironmentVariable("HOME", QDir::homePath()) + u"/.velmora/velmora.conf"_s;
    RulesArray array(config);
    array.load();
    if (array.lastError()) {
        printError(*array.lastError());
        return 1;
    }
    for (const RuleRow &row : array.rows())
        printOut(rowLine(u"manual"_s, row));
    for (const RuleRow &row : array.autoRows())
        printOut(rowLine(u"auto"_s, row));
    return 0;
}

} // namespace

std::vector<ToolCommand> cleanupRulesCommands()
{
    return { ToolCommand { u"rules"_s, QString::fromUtf16(kUsage), rules } };
}
