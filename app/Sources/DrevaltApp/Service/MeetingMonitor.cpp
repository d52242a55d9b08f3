#include "Service/MeetingMonitor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "Platform/AtomicFile.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/CaptureDevices.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kFlagContent = "meeting\n";

QString stateFolder()
{
    return QDir::homePath() + u"/.velmora/state"_s;
}

} // namespace

MeetingMonitor &MeetingMonitor::shared()
{
    static MeetingMonitor monitor;
    return monitor;
}

MeetingMonitor::MeetingMonitor(QObject *parent)
    : QObject(parent)
{
}

MeetingMonitor::~MeetingMonitor() = default;

double MeetingMonitor::pollInterval() const
{
    return kPollInterval;
}

const std::optional<QDateTime> &MeetingMonitor::lastWroteAt() const
{
    return m_lastWroteAt;
}

bool MeetingMonitor::isTimerRunning() const
{
    return m_timer != nullptr;
}

QString MeetingMonitor::flagPath() const
{
    return stateFolder() + u"/meeting.flag"_s;
}

void MeetingMonitor::start()
{
    // A folder that cannot be made leaves the flag unwritten: the script sees no meeting.
    AtomicFile::createFolders(stateFolder(), 0700);
    QTimer::singleShot(0, this, [this] { tick(); });
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(int(kPollInterval * 1000));
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->tick();
    });
    m_timer->start();
}

void MeetingMonitor::tick(std::function<void()> done)
{
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(), &MeetingMonitor::isMeetingActive), this,
        [this, done = std::move(done)](bool active) {
            if (active)
                writeFlag();
            // A flag an earlier run left behind is not ours: it expires for the script.
            else if (m_lastWroteAt)
                removeFlag();
            if (done)
                done();
        });
}

bool MeetingMonitor::isMeetingActive()
{
    return CaptureDevices::isCameraInUse() || CaptureDevices::isMicrophoneInUse();
}

void MeetingMonitor::writeFlag()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString path = flagPath();
    // Errors are left be: without a fresh flag the script sees no meeting.
    if (!QFileInfo::exists(path)) {
        AtomicFile::Options options;
        options.mode = 0600;
        AtomicFile::write(path, QByteArray(kFlagContent), options);
    }
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    m_lastWroteAt = now;
}

void MeetingMonitor::removeFlag()
{
    QFile::remove(flagPath());
    m_lastWroteAt.reset();
}
