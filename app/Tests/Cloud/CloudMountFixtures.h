#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "CloudFixtures.h"
#include "Cloud/CloudMountManager.h"

class DriveFixture;

// A real FUSE mount of an rclone remote, made with `rclone mount` as this user (or, with
// `asUid`, as another account through setpriv), ready once the mount table shows it.
class RcloneMount
{
public:
    RcloneMount(const QString &remote, const QString &mountPoint, const QStringList &extra = {}, int asUid = -1);
    ~RcloneMount();
    RcloneMount(const RcloneMount &) = delete;
    RcloneMount &operator=(const RcloneMount &) = delete;

    // False (with a reason) when it did not come up.
    bool isReady() const
    {
        return m_ready;
    }
    QString failure() const
    {
        return m_failure;
    }
    qint64 pid() const
    {
        return m_process.processId();
    }
    // Kills the server outright; the kernel keeps the dead mount.
    void killServer();
    // Unmounts whatever is left, lazily if it must.
    void release();

    static bool fuseAvailable();

private:
    QProcess m_process;
    QString m_mountPoint;
    bool m_ready = false;
    QString m_failure;
};

// Whether the mount table shows something mounted on `path`, and its type.
bool isListedMount(const QString &path, QString *type = nullptr);

#define VELMORA_REQUIRE_FUSE()                                                                                         \
    do {                                                                                                               \
        if (!RcloneMount::fuseAvailable())                                                                             \
            GTEST_SKIP() << "FUSE is not available here (/dev/fuse or fusermount3 missing)";                           \
    } while (false)

// The drive with this computer's folder, reported by the service, the volume switched on and
// the mount point's roots kept inside the home. pkill is recorded, not run: the real one would
// reach every test's mount on this machine.
class BringUpHome
{
public:
    explicit BringUpHome(DriveFixture &drive);
    ~BringUpHome();
    BringUpHome(const BringUpHome &) = delete;
    BringUpHome &operator=(const BringUpHome &) = delete;

    // The log so far, one line each, for failure messages.
    std::string logText() const;
    // An rclone account `name` over a folder of the home holding plan.txt ("plan"), with the
    // helper script the accounts are listed through installed; false when that fails.
    bool addFolderAccount(const QString &name);
    // The volume as an earlier run left it: the combine remote over the drive folder and a live
    // rclone mount of it at the volume's mount point; none (the test failed) when it did not
    // come up.
    std::unique_ptr<RcloneMount> mountAsAnEarlierRun();
    static QString volumePoint();
    // Waits (generously) until no queued operation of the volume runs or waits.
    bool settle() const;

    CloudHome cloud;
    const QString bundleBefore;
    QString folder;
    std::unique_ptr<CloudMountManager> manager;
    QStringList logged;
};

// The processes of this user whose command line holds `text`.
QList<qint64> processesWith(const QString &text);
