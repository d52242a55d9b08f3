#include "CloudMountFixtures.h"

#include <chrono>
#include <csignal>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>

#include "Platform/MountTable.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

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

RcloneMount::RcloneMount(const QString &remote, const QString &mountPoint, const QStringList &extra, int asUid)
    : m_mountPoint(mountPoint)
{
    const QStringList mount = QStringList { u"mount"_s, remote, mountPoint } + extra;
    if (asUid >= 0) {
        const QString id = QString::number(asUid);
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

void RcloneMount::killServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(60000);
}

void RcloneMount::release()
{
    if (isListedMount(m_mountPoint)) {
        QString type;
        isListedMount(m_mountPoint, &type);
        if (type == u"fuse.rclone"_s) {
            QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, m_mountPoint });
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
