#include "AppRelocationCommands.h"

#include <QFile>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/BundleVersionInfo.h"
#include "Relocation/MoveManifest.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Names and paths are printed with their control bytes escaped: a line feed in a name
// cannot fake a second manifest line.
QByteArray text(const QString &value)
{
    return escapeControlBytes(value.toUtf8());
}

int listManifests(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-manifests"_s);
        return kUsageExit;
    }
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll())
        printOut(uuidText(manifest.id).toUtf8() + '\t' + rawValue(manifest.phase).toUtf8() + '\t'
            + text(manifest.displayName) + '\t' + text(manifest.originalPath) + " → " + text(manifest.nvmePath) + '\n');
    return 0;
}

int bundleVersion(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool app-version <bundle>"_s);
        return kUsageExit;
    }
    printOut(text(BundleVersionInfo::read(arguments.first()).summary()) + '\n');
    return 0;
}

} // namespace

std::vector<ToolCommand> appRelocationCommands()
{
    return {
        { u"app-manifests"_s, u"app-manifests"_s, listManifests },
        { u"app-version"_s, u"app-version <bundle>"_s, bundleVersion },
    };
}
