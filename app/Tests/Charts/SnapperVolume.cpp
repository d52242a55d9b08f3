/*
 * Prepares a btrfs image with a snapper configuration and runs snapper as a child process for each
 * later step. The constructor stops at the first obstacle and leaves the reason in m_skipReason;
 * m_configured turns true only once create-config has succeeded. Snapshots go through the same
 * runner, which passes this object's configuration name each time.
 */
#include "Charts/SnapperVolume.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;

SnapperVolume::SnapperVolume()
    : m_config(u"velmora-test-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    if (QStandardPaths::findExecutable(u"snapper"_s).isEmpty()
        || QStandardPaths::findExecutable(u"mkfs.btrfs"_s).isEmpty()) {
        m_skipReason = u"snapper and btrfs-progs are needed for snapper volumes; skipped"_s;
        return;
    }
    DriveFixture::Options options;
    options.fileSystem = DriveFixture::FileSystem::Btrfs;
    options.label = u"Snaps"_s;
    m_drive = std::make_unique<DriveFixture>(options);
    if (!m_drive->isAvailable()) {
        m_skipReason = m_drive->skipReason();
        return;
    }
    QByteArray output;
    if (snapper({ u"create-config"_s, m_drive->backingPath() }, &output) != 0) {
        m_skipReason =
            u"snapper could not configure the btrfs image ("_s + QString::fromUtf8(output).trimmed() + u"); skipped"_s;
        return;
    }
    m_configured = true;
}

// The body runs before m_drive is destroyed, so the configuration is deleted while its image still
// exists.
SnapperVolume::~SnapperVolume()
{
    if (m_configured)
        snapper({ u"delete-config"_s });
}

int SnapperVolume::snapper(const QStringList &args, QByteArray *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"snapper"_s, QStringList { u"--no-dbus"_s, u"-c"_s, m_config } + args);
    // Also false when snapper could not be started, so -1 covers that as well as the timeout.
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int SnapperVolume::create(const QString &type, const QString &description) const
{
    QByteArray output;
    if (snapper({ u"create"_s, u"-t"_s, type, u"-p"_s, u"-d"_s, description }, &output) != 0)
        return -1;
    bool ok = false;
    // With -p snapper prints the new number; output that is not a plain integer counts as failure.
    const int number = output.trimmed().toInt(&ok);
    return ok ? number : -1;
}
