#include "Foundation/NotificationDrain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include "Foundation/StateFiles.h"
#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace
{

// The titles of the low-space warnings, exact and case-sensitive.
const QStringList kStorageWarningPrefixes
    = { u"Internal disk"_s, u"Storage running"_s, u"Storage CRITICAL"_s, u"STORAGE EMERGENCY"_s };

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads at most `limit` bytes; none when the file cannot be read or is larger.
std::optional<QByteArray> readSmall(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

NotificationDrain::Options NotificationDrain::Options::standard()
{
    Options o;
    o.stateFolder = QFileInfo(stateURL(u"x"_s)).absolutePath();
    o.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    o.notifier = &UserNotifier::shared();
    return o;
}

NotificationDrain &NotificationDrain::shared()
{
    static NotificationDrain *drain = new NotificationDrain(Options::standard());
    return *drain;
}

NotificationDrain::NotificationDrain(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

NotificationDrain::~NotificationDrain() = default;

QString NotificationDrain::queuePath() const
{
    return m_options.stateFolder + u'/' + QString::fromUtf16(kQueueName);
}

void NotificationDrain::drainNotificationQueue()
{
    const qint64 ms = m_options.clock();
    const QString queue = queuePath();
    // A folder or anything else but a file at the queue's place is not the service's queue.
    if (!isRegularFile(queue))
        return;
    const QString processed = m_options.stateFolder + u'/' + QString::fromUtf16(kProcessedPrefix) + QString::number(ms);
    if (::rename(QFile::encodeName(queue).constData(), QFile::encodeName(processed).constData()) != 0)
        return;
    // A queue the service made since the rename is kept: created, never truncated.
    const int fd = ::open(QFile::encodeName(queue).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    const std::optional<QByteArray> data = readSmall(processed, kMaxQueueBytes);
    if (!data || data->isEmpty() || !decodeStrictUtf8(*data)) {
        QFile::remove(processed);
        return;
    }
    for (const QByteArray &line : NotificationPayload::splitLines(*data))
        handleLine(line);
    QFile::remove(processed);
}

void NotificationDrain::handleLine(const QByteArray &line)
{
    const std::optional<NotificationPayload> payload = NotificationPayload::fromLine(line);
    if (!payload)
        return;
    if (const auto thread = NotificationPayload::given(payload->dismiss)) {
        dismiss(*thread);
        return;
    }
    const auto title = NotificationPayload::given(payload->title);
    const auto body = NotificationPayload::given(payload->body);
    if (title && body)
        deliver(*title, *body, *payload);
}

UserNotifier::InterruptionLevel NotificationDrain::interruptionLevel(const std::optional<QString> &severity)
{
    if (!severity)
        return UserNotifier::InterruptionLevel::Passive;
    if (*severity == u"emergency"_s || *severity == u"critical"_s)
        return UserNotifier::InterruptionLevel::TimeSensitive;
    if (*severity == u"warn"_s)
        return UserNotifier::InterruptionLevel::Active;
    return UserNotifier::InterruptionLevel::Passive;
}

void NotificationDrain::deliver(const QString &title, const QString &body, const NotificationPayload &payload)
{
    if (!m_options.notifier)
        return;
    UserNotifier::Content content;
    content.title = title;
    if (const auto subtitle = NotificationPayload::given(payload.subtitle))
        content.subtitle = *subtitle;
    content.body = body;
    content.level = interruptionLevel(payload.severity);
    UserNotifier::Sound sound;
    if (const auto named = NotificationPayload::given(payload.sound)) {
        sound.kind = UserNotifier::Sound::Kind::Named;
        sound.name = *named + u".aiff"_s;
    } else if (content.level == UserNotifier::InterruptionLevel::TimeSensitive) {
        sound.kind = UserNotifier::Sound::Kind::DefaultCritical;
    }
    content.sound = sound;
    QString identifier;
    if (const auto thread = NotificationPayload::given(payload.thread)) {
        content.threadIdentifier = *thread;
        // The notifier replaces what the identifier shows in place.
        identifier = *thread;
    } else {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    m_options.notifier->add(identifier, content);
}

void NotificationDrain::dismiss(const QString &thread)
{
    if (thread.isEmpty() || !m_options.notifier)
        return;
    m_options.notifier->remove({ thread });
}

void NotificationDrain::removeStaleStorageWarnings(const QList<UserNotifier::Delivered> &delivered)
{
    QStringList stale;
    for (const UserNotifier::Delivered &d : delivered) {
        for (const QString &prefix : kStorageWarningPrefixes) {
            if (d.title.startsWith(prefix, Qt::CaseSensitive)) {
                stale << d.identifier;
                break;
            }
        }
    }
    if (!stale.isEmpty() && m_options.notifier)
        m_options.notifier->remove(stale);
}

UserNotifier::PresentationOptions NotificationDrain::presentationOptions(const UserNotifier::Content &content)
{
    using Option = UserNotifier::PresentationOption;
    if (content.level == UserNotifier::InterruptionLevel::Passive)
        return Option::List;
    return Option::Banner | Option::List | Option::Sound;
}

bool NotificationDrain::isActive() const
{
    return m_timer != nullptr;
}

void NotificationDrain::activate()
{
    if (m_timer || !m_options.notifier)
        return;
    UserNotifier &notifier = *m_options.notifier;
    notifier.setPresentationDelegate(&NotificationDrain::presentationOptions);
    notifier.requestAuthorization(this, [](bool) {});
    notifier.getDelivered(this, [this](const QList<UserNotifier::Delivered> &delivered) {
        removeStaleStorageWarnings(delivered);
    });
    drainNotificationQueue();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->drainNotificationQueue();
    });
    m_timer->start();
}
