// The engine's upkeep of the quarantine folder: the purge of one set-aside bundle when its move
// commits, and the one-time reclaim of bundles that committed moves left behind.
#include <QDir>
#include <QFile>

#include "AppCatalogue/AppUninstaller.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/NineStepMachine.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/ShellQuote.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

QString migrationsFolder()
{
    return QDir::homePath() + u"/.velmora/state/.migrations"_s;
}

// The name is the identifier itself, or the identifier, "." and a number (the machine's date),
// the identifier spelt as the machine names its quarantines.
bool matchesCommitted(const QString &name, const std::set<QString> &committed)
{
    for (const QString &bundleID : committed) {
        const QString id = NineStepMachine::quarantinePrefix(bundleID).chopped(1);
        // An identifier with nothing safe left must not claim the quarantines of id-less moves.
        if (id == u"unknown"_s && bundleID != id)
            continue;
        if (name == id)
            return true;
        const QString prefix = id + u'.';
        if (name.size() > prefix.size() && name.startsWith(prefix) && name.at(prefix.size()).isNumber())
            return true;
    }
    return false;
}

} // namespace

QString AppRelocatorEngine::quarantineRoot()
{
    return QDir::homePath() + u"/.velmora/quarantine/apps/"_s;
}

QString AppRelocatorEngine::reclaimMarkerPath()
{
    return migrationsFolder() + u"/quarantine-reclaim-v1.done"_s;
}

void AppRelocatorEngine::purgeQuarantineDir(const QString &url)
{
    if (!EngineFiles::exists(url))
        return;
    // ".." is resolved first: a/../../Documents is outside however it starts.
    if (!standardizedPath(url).startsWith(quarantineRoot())) {
        SystemLog::write(u"AppRelocatorEngine.purgeQuarantineDir: refusing path outside quarantine root: "_s + url);
        return;
    }
    // A bundle holds thousands of files, and the user waits for its space: on several threads.
    const EngineFiles::Outcome removed = EngineFiles::removeItemOnThreads(url);
    if (removed)
        return;
    if (PrivilegedSession::shared().run(u"/bin/rm -rf "_s + shellQuote(url)) != PrivilegedOutcome::Success)
        SystemLog::write(
            u"AppRelocatorEngine.purgeQuarantineDir: could not remove "_s + url + u": "_s + removed.error());
}

void AppRelocatorEngine::reclaimCommittedQuarantines(const std::set<QString> &committedBundleIDs)
{
    if (EngineFiles::exists(reclaimMarkerPath()) || EngineFiles::isSymlink(reclaimMarkerPath()))
        return;
    const QString folder = QDir::homePath() + u"/.velmora/quarantine/apps"_s;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    int reclaimed = 0;
    int skipped = 0;
    qint64 bytes = 0;
    for (const QString &name : names) {
        if (!matchesCommitted(name, committedBundleIDs))
            continue;
        const QString entry = folder + u'/' + name;
        QString probe = entry;
        const QStringList inside = QDir(entry).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &item : inside) {
            if (item.endsWith(u".app"_s)) {
                probe = entry + u'/' + item;
                break;
            }
        }
        if (!EngineFiles::isWritable(probe)) {
            ++skipped;
            continue;
        }
        const qint64 size = AppUninstaller::allocatedSize(entry);
        if (const auto removed = EngineFiles::removeItem(entry); removed) {
            ++reclaimed;
            bytes += size;
        } else {
            SystemLog::write(u"AppRelocatorEngine.reclaimCommittedQuarantines: couldn't remove "_s + entry + u": "_s
                + removed.error());
        }
    }
    if (!names.isEmpty())
        SystemLog::write(u"AppRelocatorEngine.reclaimCommittedQuarantines: reclaimed "_s + QString::number(reclaimed)
            + u" quarantine(s) (~"_s + QString::number(bytes / 1'000'000) + u" MB), skipped "_s
            + QString::number(skipped) + u" root-owned."_s);
    QDir().mkpath(migrationsFolder());
    QFile marker(reclaimMarkerPath());
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}
