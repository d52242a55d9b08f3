/*
 * Finds the desktop application or application bundle a process belongs to from its entries under
 * the proc root, and sends signals to bundle processes. applicationFor turns the unit names in the
 * process's cgroup path into candidate desktop ids, takes the first with a usable desktop entry,
 * and otherwise falls back to the bundle around the executable. Bundle records carry the pid
 * together with the start time, and the signalling functions compare that pair again before they
 * send. The proc files are read afresh on each call, so a process that ends halfway simply yields
 * nothing.
 */
#include "Platform/RunningApps.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QStandardPaths>

#include "Platform/StrictUtf8.h"
#include "Platform/BundleInfo.h"
#include "Platform/DesktopEntryFile.h"
#include "Platform/ProcessSignal.h"

using namespace Qt::StringLiterals;

namespace
{

#ifdef VELMORA_TEST_BUILD
// Guards s_procRoot: a test may set it while another thread is building a path from it.
std::mutex s_rootMutex;
QString s_procRoot;
#endif

QString procRoot()
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_rootMutex);
    if (!s_procRoot.isEmpty())
        return s_procRoot;
#endif
    return u"/proc"_s;
}

// systemd escapes every byte outside [A-Za-z0-9:_.] of a unit name as \xNN.
QString unescapeUnitName(const QString &text)
{
    // Works on bytes, because one character outside ASCII arrives as several escapes: \xc3\xa9
    // must be joined before it decodes to a single é. Bytes that do not decode give an empty
    // string, which desktopIdsInUnitName drops.
    QByteArray bytes;
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // The bound makes sure both digits are there. A backslash without a full, readable escape
        // is copied as it stands.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        bytes.append(raw[i]);
    }
    return decodeStrictUtf8(bytes).value_or(QString());
}

struct DesktopEntry {
    QString name;
    QString icon;
};

std::optional<DesktopEntry> readDesktopEntry(const QString &desktopId)
{
    // Unescaping can produce a slash (\x2f), and a slash would turn the id into a path to some
    // other folder. Only plain file names go on to the lookup.
    if (desktopId.isEmpty() || desktopId.contains(u'/'))
        return std::nullopt;
    const QString path = QStandardPaths::locate(
        QStandardPaths::ApplicationsLocation, desktopId + u".desktop"_s, QStandardPaths::LocateFile);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString locale = QLocale::system().name(); // "de_DE"
    // From the most to the least specific: for de_DE the keys are Name[de_DE], Name[de] and then
    // Name, and the first one present wins.
    const QStringList nameKeys {
        u"Name["_s + locale + u']', u"Name["_s + locale.section(u'_', 0, 0) + u']', u"Name"_s
    };
    const DesktopEntryFile::MainGroup group = DesktopEntryFile::parse(file.readAll());
    if (!group.decoded)
        return std::nullopt;
    const QMap<QString, QString> &values = group.values;
    // A hidden entry is one the user deleted.
    if (values.value(u"Hidden"_s) == u"true")
        return std::nullopt;
    DesktopEntry entry;
    for (const QString &key : nameKeys) {
        if (values.contains(key)) {
            entry.name = values.value(key);
            break;
        }
    }
    entry.icon = values.value(u"Icon"_s);
    return entry;
}

// The paths of the unified hierarchy and of systemd's own named one (hybrid set-ups).
QStringList cgroupPaths(const QByteArray &content)
{
    QStringList paths;
    for (const QByteArray &line : content.split('\n')) {
        // Only the first two colons separate fields, so a path may hold colons itself. In
        // "0::/a/b" they stand at 1 and 2, the controller list between them is empty, and the path
        // is "/a/b". A line such as "4:cpu:/a" is passed over.
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        if (controllers.isEmpty() || controllers == "name=systemd")
            paths.append(QString::fromUtf8(line.mid(second + 1)));
    }
    return paths;
}

// Sent through a pidfd: checked once the process is held, the start time cannot belong to a
// later process that took the pid in between.
bool signalIfSame(qint32 pid, quint64 startTime, int signal)
{
    // An exited process has no start time, and an empty optional never equals a number, so it
    // fails the check as a replaced one does.
    return ProcessSignal::ifStillTheOne(
        pid, signal, [pid, startTime] { return RunningApps::startTime(pid) == startTime; });
}

} // namespace

namespace RunningApps
{

QStringList desktopIdsInUnitName(const QString &unit)
{
    if (!unit.startsWith(u"app-"_s))
        return {};
    QString body;
    if (unit.endsWith(u".scope"_s)) {
        // Takes off "app-" (4) and ".scope" (6), then the random part after the last dash:
        // app-gnome-org.example.Edit-4711.scope leaves "gnome-org.example.Edit". The candidates
        // are then that whole text and "org.example.Edit".
        body = unit.sliced(4, unit.size() - 4 - 6);
        const qsizetype random = body.lastIndexOf(u'-');
        if (random > 0)
            body.truncate(random);
    } else if (unit.endsWith(u".service"_s)) {
        // Takes off "app-" (4) and ".service" (8). The instance after '@' is optional, so a name
        // without one stays whole.
        body = unit.sliced(4, unit.size() - 4 - 8);
        const qsizetype instance = body.indexOf(u'@');
        if (instance >= 0)
            body.truncate(instance);
    } else {
        return {};
    }
    QStringList ids;
    const QString whole = unescapeUnitName(body);
    if (!whole.isEmpty())
        ids.append(whole);
    // Searches the still escaped text: a dash that belongs to an id is written \x2d there, so a
    // plain dash can only be a separator. Unescaping first would lose that difference.
    const qsizetype launcher = body.indexOf(u'-');
    if (launcher > 0) {
        const QString rest = unescapeUnitName(body.sliced(launcher + 1));
        if (!rest.isEmpty() && !ids.contains(rest))
            ids.append(rest);
    }
    return ids;
}

std::optional<RunningApplication> applicationFor(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QString folder = procRoot() + u'/' + QString::number(pid);
    QFile cgroup(folder + u"/cgroup"_s);
    if (!cgroup.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QString &path : cgroupPaths(cgroup.readAll())) {
        // The process itself may sit in a sub-group of its application's unit.
        const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
        // Innermost component first, so the unit closest to the process wins over those it is
        // nested in.
        for (auto it = components.crbegin(); it != components.crend(); ++it) {
            for (const QString &id : desktopIdsInUnitName(*it)) {
                // The installed entries settle which reading of the unit name is right: a
                // candidate without a usable entry is passed over and the next one tried.
                const std::optional<DesktopEntry> entry = readDesktopEntry(id);
                if (!entry)
                    continue;
                RunningApplication app;
                app.pid = pid;
                app.desktopId = id;
                app.localizedName = entry->name;
                app.iconName = entry->icon;
                app.executablePath = QFile::symLinkTarget(folder + u"/exe"_s);
                return app;
            }
        }
    }
    // Reached only when no unit name led to a desktop entry, so an entry takes precedence over a
    // bundle. The icon name stays empty here, and so does the desktop id when the bundle declares
    // no identifier.
    if (const std::optional<RunningBundleApplication> bundleApp = bundleApplicationFor(pid)) {
        RunningApplication app;
        app.pid = pid;
        app.desktopId = bundleApp->bundleIdentifier;
        app.localizedName = bundleApp->localizedName;
        app.executablePath = bundleApp->executablePath;
        return app;
    }
    return std::nullopt;
}

std::optional<QString> enclosingBundle(const QString &executablePath)
{
    QString path = executablePath;
    if (path.endsWith(u" (deleted)"_s))
        path.chop(10);
    static constexpr QStringView kMarker = u".app/Contents/MacOS/";
    // The last marker counts, so for nested bundles the innermost is taken. For
    // "/opt/Foo.app/Contents/MacOS/foo" it is found at 8, which gives the program "foo" and, with
    // the 4 characters of ".app", the bundle "/opt/Foo.app".
    const qsizetype at = path.lastIndexOf(kMarker);
    if (at <= 0 || !path.startsWith(u'/'))
        return std::nullopt;
    const QString program = path.sliced(at + kMarker.size());
    const QString bundle = path.left(at + 4);
    // Refuses programs in a folder below MacOS and a bundle with no name before ".app".
    if (program.isEmpty() || program.contains(u'/') || bundle.endsWith(u"/.app"_s))
        return std::nullopt;
    return bundle;
}

std::optional<RunningBundleApplication> bundleApplicationFor(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // An unreadable link gives an empty path, for which enclosingBundle finds no bundle.
    const QString exe = QFile::symLinkTarget(procRoot() + u'/' + QString::number(pid) + u"/exe"_s);
    const std::optional<QString> bundle = enclosingBundle(exe);
    const std::optional<quint64> started = startTime(pid);
    if (!bundle || !started)
        return std::nullopt;
    // Any program's bundle can be removed or replaced while it runs: a list that is gone is no
    // fault of ours and no line in our log (a command's log is what it reports).
    const BundleInfo info(*bundle, BundleInfo::Reading::Quiet);
    RunningBundleApplication app;
    app.pid = pid;
    app.startTime = *started;
    app.bundlePath = *bundle;
    app.bundleIdentifier = info.identifier().value_or(QString());
    // completeBaseName takes off the last suffix only: "Foo.2.app" becomes "Foo.2".
    app.localizedName = info.string(u"CFBundleDisplayName"_s)
                            .value_or(info.string(u"CFBundleName"_s).value_or(QFileInfo(*bundle).completeBaseName()));
    app.executablePath = exe;
    const QFileInfo entry(procRoot() + u'/' + QString::number(pid));
    // ownerId() has no way to report failure, so the entry is checked first and ownerID otherwise
    // keeps its -1.
    if (entry.exists())
        app.ownerID = qint64(entry.ownerId());
    return app;
}

QList<RunningBundleApplication> bundleApplications()
{
    QList<qint32> pids;
    const QStringList names = QDir(procRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Entries that are not process ids, such as "self" or "sys", fail the conversion.
        bool ok = false;
        const qint32 pid = name.toInt(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    // The folder listing is sorted as text, which puts "10" before "9"; callers are promised pid
    // order.
    std::sort(pids.begin(), pids.end());
    QList<RunningBundleApplication> apps;
    for (const qint32 pid : pids) {
        // A process may have ended since the listing; it is then left out.
        if (std::optional<RunningBundleApplication> app = bundleApplicationFor(pid))
            apps.append(std::move(*app));
    }
    return apps;
}

QList<RunningBundleApplication> bundleApplications(const QString &bundleIdentifier)
{
    QList<RunningBundleApplication> found;
    // Bundles that declare no identifier carry an empty one, so an empty search would match all of
    // those.
    if (bundleIdentifier.isEmpty())
        return found;
    for (RunningBundleApplication &app : bundleApplications()) {
        if (app.bundleIdentifier == bundleIdentifier)
            found.append(std::move(app));
    }
    return found;
}

bool terminate(const RunningBundleApplication &app)
{
    return signalIfSame(app.pid, app.startTime, SIGTERM);
}

bool forceTerminate(const RunningBundleApplication &app)
{
    return signalIfSame(app.pid, app.startTime, SIGKILL);
}

std::optional<quint64> startTime(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(procRoot() + u'/' + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in brackets and may hold blanks and brackets itself.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() takes away the blank after the bracket. Without it the split would begin with
    // an empty field and every index below would be off by one.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state), so field 22 is fields[19]. A zombie (Z, or X while it
    // is reaped) has exited: only its entry waits for a parent that may never collect it.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(19).toULongLong(&ok);
    // An unreadable number gives none rather than 0, which could pass for a real start time.
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

bool terminateIfSame(qint32 pid, quint64 startTime)
{
    return signalIfSame(pid, startTime, SIGTERM);
}

#ifdef VELMORA_TEST_BUILD
void setProcRootForTesting(const QString &root)
{
    std::lock_guard lock(s_rootMutex);
    s_procRoot = root;
}
#endif

} // namespace RunningApps
