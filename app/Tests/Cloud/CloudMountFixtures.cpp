#include "CloudMountFixtures.h"

#include <chrono>
#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Foundation/PerMacFolder.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/HomeProcesses.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

// `type` is written only when a mount is found; otherwise it keeps its earlier value.
bool isListedMount(const QString &path, QString *type)
{
    const std::optional<Platform::MountRecord> record = Platform::mountedOn(Platform::mountTable(), path);
    if (record && type)
        *type = record->type;
    return record.has_value();
}

bool RcloneMount::fuseAvailable()
{
    return QFileInfo::exists(u"/dev/fuse"_s) && QFileInfo(u"/usr/bin/fusermount3"_s).isExecutable();
}

// Returns once the mount is listed, rclone has exited or the time is up; isReady() and failure()
// tell which way it went.
RcloneMount::RcloneMount(const QString &remote, const QString &mountPoint, const QStringList &extra, int asUid)
    : m_mountPoint(mountPoint)
{
    const QStringList mount = QStringList { u"mount"_s, remote, mountPoint } + extra;
    if (asUid >= 0) {
        const QString id = QString::number(asUid);
        // setpriv and env each replace themselves with the next program, so m_process keeps the
        // pid of rclone itself. HOME becomes the mount point's parent: "/tmp/t/mnt" gives
        // "/tmp/t".
        m_process.start(u"/usr/bin/setpriv"_s,
            QStringList { u"--reuid="_s + id,
                u"--regid="_s + id,
                u"--clear-groups"_s,
                u"/usr/bin/env"_s,
                u"HOME="_s + QFileInfo(mountPoint).path(),
                u"/usr/bin/rclone"_s }
                + mount);
    } else {
        m_process.start(u"/usr/bin/rclone"_s, mount);
    }
    // Generous: a loaded machine can take long to start rclone.
    const auto limit = TestHooks::scaled(std::chrono::milliseconds(90000));
    QString type;
    // The type check keeps another filesystem at the same path from passing as this mount. An
    // early exit also ends the wait, so the process state is checked again below.
    m_ready = QTest::qWaitFor(
        [&] { return m_process.state() == QProcess::NotRunning || (isListedMount(mountPoint, &type) && type == u"fuse.rclone"_s); },
        int(limit.count()));
    m_ready = m_ready && m_process.state() == QProcess::Running;
    if (!m_ready)
        m_failure = u"rclone mount did not come up: "_s + QString::fromUtf8(m_process.readAllStandardError());
}

RcloneMount::~RcloneMount()
{
    release();
}

// SIGKILL leaves rclone no chance to unmount, so its entry can stay in the mount table with
// nothing serving it. release() still clears that, as it looks at the table apart from the
// process.
void RcloneMount::killServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    HomeProcesses::signalChild(m_process, SIGKILL);
    m_process.waitForFinished(60000);
}

// Unmounts first, which normally lets rclone end by itself, and only then stops the process. Safe
// to repeat: each half is skipped when there is nothing left to do.
void RcloneMount::release()
{
    if (isListedMount(m_mountPoint)) {
        QString type;
        isListedMount(m_mountPoint, &type);
        // Whatever else is mounted at this path is left alone.
        if (type == u"fuse.rclone"_s) {
            QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, m_mountPoint });
            // Still listed means the plain unmount failed, for instance because a file is open; -z
            // detaches it now and finishes when the last user is gone.
            if (isListedMount(m_mountPoint))
                QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-uz"_s, m_mountPoint });
        }
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
}

BringUpHome::BringUpHome(DriveFixture &drive)
    : bundleBefore(PlatformPaths::bundlePath())
{
    cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", cloud.folder(u"roots"_s));
    cloud.environment.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
    UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, true);
    CloudHome::writeFile(cloud.file(u".velmora/state/status.json"_s),
        QByteArray::fromStdString(nlohmann::json { { "nvme_path", drive.path().toStdString() } }.dump()));
    folder = perMacFolder(drive.path());
    CloudHome::writeFile(folder + u"/notes.txt"_s, "notes");
    const QString pkill = cloud.file(u"bin/pkill"_s);
    // Records the call and signals nothing: `pkill -f rclone` adds the line "-f rclone".
    CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
    PlatformTools::setToolPathForTesting(Tool::Pkill, pkill);
    manager = std::make_unique<CloudMountManager>();
    manager->setRemoteManager(nullptr);
    // Connected after construction, so lines logged by the manager's constructor are not
    // collected. The lambda holds `this`, so the manager must not outlive this object.
    QObject::connect(manager.get(), &CloudMountManager::logged, [this](const QString &line) { logged.append(line); });
}

BringUpHome::~BringUpHome()
{
    if (manager)
        manager->shutdownNow();
    manager.reset();
    PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    PlatformTools::setToolPathForTesting(Tool::Pkill, std::nullopt);
    PlatformPaths::setBundlePath(bundleBefore);
}

// The account is an alias of a local folder holding plan.txt. True only when that file was written
// and rclone exited with 0.
bool BringUpHome::addFolderAccount(const QString &name)
{
    CloudHome::installHelperScript();
    const QString docs = cloud.folder(u"docs"_s);
    if (!CloudHome::writeFile(docs + u"/plan.txt"_s, "plan"))
        return false;
    int status = -1;
    cloud.rclone({ u"config"_s, u"create"_s, name, u"alias"_s, u"remote="_s + docs }, &status);
    return status == 0;
}

QString BringUpHome::volumePoint()
{
    return CloudMountManager::mountsRoot() + u"/Velmora"_s;
}

// Mounts without the manager, so the manager meets a mount it did not start. The caller owns the
// result, and destroying it unmounts; null comes with a recorded failure.
std::unique_ptr<RcloneMount> BringUpHome::mountAsAnEarlierRun()
{
    int status = -1;
    // Upstreams are a space-separated list, so the quotes keep a folder with spaces in one entry.
    // The folder's notes.txt then appears as Home/notes.txt under the mount point.
    cloud.rclone({ u"config"_s, u"create"_s, u"VelmoraCloud"_s, u"combine"_s, u"upstreams"_s,
                     u"\"Home="_s + folder + u'"' },
        &status);
    if (status != 0 || !QDir().mkpath(volumePoint())) {
        ADD_FAILURE() << "the combine remote or the mount point could not be made";
        return nullptr;
    }
    auto mount = std::make_unique<RcloneMount>(u"VelmoraCloud:"_s, volumePoint());
    if (!mount->isReady()) {
        ADD_FAILURE() << mount->failure().toStdString();
        return nullptr;
    }
    return mount;
}

std::string BringUpHome::logText() const
{
    return logged.join(u'\n').toStdString();
}

// Runs the event loop while waiting, and gives false if work is still pending after 180 s. The
// manager must exist.
bool BringUpHome::settle() const
{
    return QTest::qWaitFor([this] { return !manager->operationsPending(); }, 180000);
}

QList<qint64> processesWith(const QString &text)
{
    QList<qint64> found;
    const QByteArray needle = text.toUtf8();
    for (const QString &name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        // Entries such as "sys" are not numbers, and other users' processes are passed over.
        if (!number || QFileInfo(u"/proc/"_s + name).ownerId() != ::getuid())
            continue;
        QFile cmdline(u"/proc/"_s + name + u"/cmdline"_s);
        // NUL separators become spaces, so the text may span arguments: "rclone mount" matches two
        // neighbouring ones. The calling process is found too if its own command line holds the
        // text.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(needle))
            found.append(pid);
    }
    return found;
}
