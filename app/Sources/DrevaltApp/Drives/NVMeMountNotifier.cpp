/*
 * Turns mount and unmount notices into user notifications. start() connects the watcher to the two
 * handlers; each handler lets a path through only if it is not empty, is the managed drive and is
 * not a repeat, and then calls post(). The managed drive is looked up in the service status at
 * every notice, so a changed path counts from the next notice on. The two time stamps are the only
 * state that passes from one notice to the next.
 */
#include "Drives/NVMeMountNotifier.h"

#include <QUuid>

#include "Platform/MountWatcher.h"
#include "Platform/SystemLog.h"
#include "Platform/UserNotifier.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"

using namespace Qt::StringLiterals;

namespace
{

// The last component of the mount point, blanks kept.
QString volumeName(const QString &path)
{
    // The slashes go first, since the last section of "/Volumes/My Disk/" would be empty; trimmed,
    // it gives "My Disk".
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.section(u'/', -1);
}

} // namespace

NVMeMountNotifier &NVMeMountNotifier::shared()
{
    // Allocated once and never deleted, so no destructor runs while the process exits.
    static NVMeMountNotifier *notifier = new NVMeMountNotifier();
    return *notifier;
}

NVMeMountNotifier::NVMeMountNotifier(QObject *parent)
    : NVMeMountNotifier(Options(), parent)
{
}

NVMeMountNotifier::NVMeMountNotifier(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Filled in here so that takeTurn() can call the clock without testing it.
    if (!m_options.clock)
        m_options.clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
}

void NVMeMountNotifier::start()
{
    if (m_didStart)
        return;
    // Set before connecting; a second pass would connect the handlers twice.
    m_didStart = true;
    if (!m_options.watcher)
        m_options.watcher = new MountWatcher(this);
    connect(m_options.watcher, &MountWatcher::mounted, this, &NVMeMountNotifier::handleDidMount);
    connect(m_options.watcher, &MountWatcher::unmounted, this, &NVMeMountNotifier::handleDidUnmount);
    // The signal carries the identifier of the failed notice; the prefix picks out those posted
    // here.
    connect(&notifier(), &UserNotifier::failed, this, [](const QString &identifier, const QString &reason) {
        if (identifier.startsWith(QString::fromUtf16(kIdentifierPrefix)))
            SystemLog::write(u"Velmora: NVMeMountNotifier post failed: "_s + reason);
    });
    Q_EMIT started();
}

void NVMeMountNotifier::handleDidMount(const QString &volumePath)
{
    // takeTurn() must stay last: it moves the time stamp on, so another volume tested after it
    // would use up the managed drive's turn.
    if (volumePath.isEmpty() || !isManagedDrive(volumePath) || !takeTurn(m_lastMountNotifyAt))
        return;
    post(u"External drive connected"_s,
        u"Velmora detected "_s + volumeName(volumePath) + u". Queued work will resume automatically."_s);
}

void NVMeMountNotifier::handleDidUnmount(const QString &volumePath)
{
    if (volumePath.isEmpty() || !isManagedDrive(volumePath) || !takeTurn(m_lastUnmountNotifyAt))
        return;
    post(u"External drive disconnected"_s,
        volumeName(volumePath)
            + u" is no longer connected. In-flight transfers are paused; Velmora will resume them when you plug it "
              u"back in."_s);
}

bool NVMeMountNotifier::isManagedDrive(const QString &path)
{
    const StatusModel *model = statusModelReference().data();
    // The empty path has to be refused here: normalised, "/" is empty too and would match it.
    if (!model || !model->status() || model->status()->nvmePath.isEmpty())
        return false;
    return normalisedPath(path) == normalisedPath(model->status()->nvmePath);
}

QString NVMeMountNotifier::normalisedPath(const QString &path)
{
    QString normalised = path;
    while (normalised.endsWith(u'/'))
        normalised.chop(1);
#ifdef Q_OS_MACOS
    normalised = normalised.toLower();
#endif
    return normalised;
}

bool NVMeMountNotifier::takeTurn(QDateTime &last)
{
    const QDateTime now = m_options.clock();
    // With a notice posted at 12:00:00.000, one at 12:00:10.000 is still held back and one at
    // 12:00:10.001 passes. A held-back notice leaves `last` alone, so the window runs from the
    // last notice let through and a long burst cannot extend it.
    if (last.isValid() && last.msecsTo(now) <= qint64(kDedupWindowSeconds) * 1000)
        return false;
    last = now;
    return true;
}

void NVMeMountNotifier::post(const QString &title, const QString &body)
{
    UserNotifier::Content content;
    content.title = title;
    content.body = body;
    content.sound = UserNotifier::Sound {};
    content.categoryIdentifier = QString::fromUtf16(kCategory);
    // A fresh identifier each time: no notice replaces another.
    const QString identifier =
        QString::fromUtf16(kIdentifierPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    notifier().add(identifier, content);
    Q_EMIT posted(identifier, title, body);
}

UserNotifier &NVMeMountNotifier::notifier() const
{
    return m_options.notifier ? *m_options.notifier : UserNotifier::shared();
}
