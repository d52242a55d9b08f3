#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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
