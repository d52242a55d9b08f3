/*
 * Shows desktop notifications through the session's D-Bus notification service and remembers the
 * server's id for each identifier, so a notice can be replaced or closed later, even by the next
 * run. A new notice waits until the server's capabilities are known, is sent, and gets its id from
 * the reply. One Notify call per identifier is under way at a time; what is added or removed
 * meanwhile is noted in the entry and carried out when the reply comes. Nothing is locked and
 * replies arrive through the event loop, so calls belong on the object's own thread.
 */
#include "Platform/UserNotifier.h"

#include <limits>

#include <nlohmann/json.hpp>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include "Platform/AtomicFile.h"
#include "Platform/PlatformLog.h"
#include "Platform/StateFolder.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kRecordName = u"notifications-delivered.json"_s;
// Sound-theme names of the two default sounds.
const QString kDefaultSoundName = u"message-new-instant"_s;
const QString kCriticalSoundName = u"dialog-warning"_s;
// A record larger than this is not ours.
constexpr qint64 kMaxRecordBytes = 4 * 1024 * 1024;

// Urgency levels as the notification service defines them: 0 low, 1 normal, 2 critical. The hint
// has to travel as a D-Bus byte, hence uchar. The last return covers a value outside the
// enumerators.
uchar urgency(UserNotifier::InterruptionLevel level)
{
    switch (level) {
    case UserNotifier::InterruptionLevel::Passive:
        return 0;
    case UserNotifier::InterruptionLevel::Active:
        return 1;
    case UserNotifier::InterruptionLevel::TimeSensitive:
        return 2;
    }
    return 1;
}

// One pass over the text, so the ampersands it inserts are not escaped again, as could happen with
// one replacement after another.
QString escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += u"&amp;"_s;
        else if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else
            out += c;
    }
    return out;
}

// True when nobody is there to show notices, as opposed to a server that refused or was too slow.
// Callers then turn to the fallback or ask for the capabilities again.
bool serviceMissing(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected
        || error.type() == QDBusError::NoServer || error.type() == QDBusError::UnknownObject
        || error.type() == QDBusError::UnknownInterface || error.type() == QDBusError::UnknownMethod;
}

} // namespace

UserNotifier::Options UserNotifier::Options::standard()
{
    Options o;
    o.connection = QDBusConnection::sessionBus();
    o.recordPath = stateURL(kRecordName);
    return o;
}

UserNotifier &UserNotifier::shared()
{
    // Allocated and never deleted, so no destructor runs at exit after the bus connection or other
    // statics are gone.
    static UserNotifier *notifier = new UserNotifier(Options::standard());
    return *notifier;
}

UserNotifier::UserNotifier(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Ids from an earlier run are read back first, so a notice still on screen can be replaced,
    // closed or recognised when the server reports it closed.
    load();
    if (m_options.connection.isConnected()) {
        m_options.connection.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this,
            SLOT(onNotificationClosed(uint, uint)));
    }
}

UserNotifier::~UserNotifier() = default;

void UserNotifier::setPresentationDelegate(PresentationDelegate delegate)
{
    m_delegate = std::move(delegate);
}

void UserNotifier::setActiveProbe(std::function<bool()> probe)
{
    m_activeProbe = std::move(probe);
}

void UserNotifier::setFallback(std::function<void(const QString &, const QString &)> fallback)
{
    m_fallback = std::move(fallback);
}

// There is no permission to ask for here: granted means that a notification service answered. The
// answer comes through the event loop in each case, so done never runs inside this call.
void UserNotifier::requestAuthorization(QObject *context, std::function<void(bool)> done)
{
    const QPointer guard(context);
    const auto answer = [this, guard, hasContext = context != nullptr, done](bool granted) {
        QTimer::singleShot(0, this, [guard, hasContext, done, granted] {
            // The guard is null both when no context was given and when the context has been
            // destroyed; hasContext tells these apart, and only the second drops the answer.
            if (done && (!hasContext || guard))
                done(granted);
        });
    };
    if (!m_options.connection.isConnected()) {
        answer(false);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetServerInformation"_s);
    auto *watcher = this->call(call);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        answer(!w->isError());
    });
}

// Shows a notice, or replaces the one shown under the same identifier. An empty identifier is
// ignored.
void UserNotifier::add(const QString &identifier, const Content &content)
{
    if (identifier.isEmpty())
        return;
    if (!m_capabilitiesKnown) {
        // Whether the body needs escaping is not known yet, so the notice is held back;
        // onCapabilities passes it to add() again or to the fallback.
        m_waiting.append({ identifier, content });
        queryCapabilities();
        return;
    }
    // Creates an entry with no server id when the identifier is new.
    Entry &entry = m_entries[identifier];
    if (entry.inFlight) {
        // Sent when the shown one's id is known, so it replaces that one.
        entry.next = content;
        // A remove() made during the same call is overruled by this newer notice. Only the latest
        // content is kept: with A under way, adding B and then C sends A and C, and B is never
        // shown.
        entry.closeWhenShown = false;
        return;
    }
    send(identifier, content);
}

void UserNotifier::remove(const QStringList &identifiers)
{
    bool changed = false;
    for (const QString &identifier : identifiers) {
        // Notices still waiting for the capabilities have no entry that says so, and would
        // otherwise appear after their removal.
        m_waiting.removeIf([&](const Waiting &w) { return w.identifier == identifier; });
        const auto found = m_entries.find(identifier);
        if (found == m_entries.end())
            continue;
        Entry &entry = found->second;
        // The id is not known until the reply arrives, so the entry stays and onNotifyReply closes
        // the notice then.
        if (entry.inFlight) {
            entry.next.reset();
            entry.closeWhenShown = true;
            continue;
        }
        if (entry.serverId != 0)
            close(entry.serverId);
        m_entries.erase(found);
        changed = true;
    }
    if (changed)
        save();
}

// An id of 0 means not shown yet. While a replacement is under way, the entry is listed with its
// old title, which changes only with the reply.
QList<UserNotifier::Delivered> UserNotifier::delivered() const
{
    QList<Delivered> list;
    for (const auto &[identifier, entry] : m_entries) {
        if (entry.serverId != 0)
            list.append({ identifier, entry.title });
    }
    return list;
}

// The list is taken when done runs, not when this is called, so changes made in between are
// included.
void UserNotifier::getDelivered(QObject *context, std::function<void(const QList<Delivered> &)> done)
{
    const QPointer guard(context);
    ++m_outstanding;
    QTimer::singleShot(0, this, [this, guard, hasContext = context != nullptr, done] {
        --m_outstanding;
        if (done && (!hasContext || guard))
            done(delivered());
    });
}

void UserNotifier::onNotificationClosed(uint id, uint)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // An entry with a call under way is kept even if its old notice closes, since
        // onNotifyReply needs it for the new id. An id that remove() has already dropped matches
        // nothing.
        if (it->second.serverId == id && !it->second.inFlight) {
            m_entries.erase(it);
            save();
            return;
        }
    }
}

void UserNotifier::queryCapabilities()
{
    // Several notices can pile up before the first answer; one query serves them all.
    if (m_capabilitiesAsked)
        return;
    m_capabilitiesAsked = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetCapabilities"_s);
    auto *watcher = this->call(call);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &UserNotifier::onCapabilities);
}

void UserNotifier::onCapabilities(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_capabilitiesAsked = false;
    const QDBusPendingReply<QStringList> reply = *watcher;
    // Taken out before the loops, because a fallback handler may call add(), which appends to
    // m_waiting and starts a new query.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    if (reply.isError()) {
        // Asked again at the next notice: a server may start later.
        if (!serviceMissing(reply.error()))
            qCInfo(lcPlatform) << "notification service did not answer:" << reply.error().message();
        for (const Waiting &w : waiting)
            showFallback(w.identifier, w.content, reply.error().message());
        return;
    }
    // Set before the loop; otherwise add() would put each notice back in the queue.
    m_capabilitiesKnown = true;
    m_bodyMarkup = reply.value().contains(u"body-markup"_s);
    for (const Waiting &w : waiting)
        add(w.identifier, w.content);
}

// Sends one Notify call. The entry is marked first, so an add() or remove() before the reply
// leaves a note in it instead of sending another call.
void UserNotifier::send(const QString &identifier, const Content &content)
{
    Entry &entry = m_entries[identifier];
    entry.inFlight = true;
    QString body = content.subtitle.isEmpty() ? content.body : content.subtitle + u'\n' + content.body;
    // Escaped only for servers that read markup; others would show the entities literally.
    if (m_bodyMarkup)
        body = escapeMarkup(body);
    QVariantMap hints;
    hints.insert(u"urgency"_s, QVariant::fromValue<uchar>(urgency(content.level)));
    const Sound sound = content.sound.value_or(Sound {});
    if (sound.kind == Sound::Kind::Named)
        hints.insert(u"sound-file"_s, sound.name);
    else
        hints.insert(u"sound-name"_s, sound.kind == Sound::Kind::DefaultCritical ? kCriticalSoundName : kDefaultSoundName);
    if (!content.categoryIdentifier.isEmpty())
        hints.insert(u"category"_s, content.categoryIdentifier);
    // The delegate is asked only while the application is active, and it decides only about the
    // sound: the notice is sent either way.
    const bool active = m_activeProbe && m_activeProbe();
    if (active && m_delegate && !m_delegate(content).testFlag(PresentationOption::Sound))
        hints.insert(u"suppress-sound"_s, true);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    // The server id tells the service which notice to replace, 0 asking for a new one; the closing
    // -1 leaves the display time to the server.
    call << QString::fromUtf16(kAppName) << entry.serverId << QString() << content.title << body << QStringList()
         << hints << -1;
    auto *watcher = this->call(call);
    // Identifier and content are captured by value, as the caller's may be gone when the reply
    // comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, identifier, content](QDBusPendingCallWatcher *w) { onNotifyReply(identifier, content, w); });
}

void UserNotifier::onNotifyReply(const QString &identifier, const Content &content, QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    const auto found = m_entries.find(identifier);
    if (found == m_entries.end())
        return;
    Entry &entry = found->second;
    entry.inFlight = false;
    if (reply.isError()) {
        if (serviceMissing(reply.error())) {
            // A server that starts later may have other capabilities, so the next add() asks
            // again.
            m_capabilitiesKnown = false;
            showFallback(identifier, content, reply.error().message());
        } else {
            Q_EMIT failed(identifier, reply.error().message());
        }
        // Unless its removal was requested, an entry survives a failed call if an earlier notice
        // is still shown under its id or newer content is waiting.
        if (entry.closeWhenShown || (entry.serverId == 0 && !entry.next)) {
            m_entries.erase(found);
            return;
        }
    } else if (entry.closeWhenShown) {
        // The removal asked for during the call, possible now that the id is known.
        close(reply.value());
        m_entries.erase(found);
        save();
        return;
    } else {
        entry.serverId = reply.value();
        entry.title = content.title;
        save();
    }
    if (entry.next) {
        // Taken out of the entry before add() runs. With inFlight already false, add() sends it
        // with the id just stored, or queues it if the service has gone.
        const Content next = *std::exchange(entry.next, std::nullopt);
        add(identifier, next);
    }
}

void UserNotifier::close(uint serverId)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"CloseNotification"_s);
    call << serverId;
    auto *watcher = this->call(call);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

// Starts the call without blocking. The caller must delete the watcher when it finishes; as a
// child of the notifier, it goes with it at the latest.
QDBusPendingCallWatcher *UserNotifier::call(const QDBusMessage &message)
{
    ++m_outstanding;
    auto *watcher = new QDBusPendingCallWatcher(m_options.connection.asyncCall(message, m_options.callTimeoutMs), this);
    // Connected first, so the count is down before the caller's handler runs.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this] { --m_outstanding; });
    return watcher;
}

// Content held in an entry's next needs no check of its own: it waits on a Notify call that
// m_outstanding counts.
bool UserNotifier::hasPendingWork() const
{
    return m_outstanding > 0 || !m_waiting.isEmpty();
}

void UserNotifier::showFallback(const QString &identifier, const Content &content, const QString &reason)
{
    if (m_fallback)
        m_fallback(content.title, content.body);
    else
        Q_EMIT failed(identifier, reason);
}

// All or nothing: entries are collected in a local map, and one bad entry leaves m_entries empty.
void UserNotifier::load()
{
    QFile file(m_options.recordPath);
    if (m_options.recordPath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return;
    const nlohmann::json json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return;
    std::map<QString, Entry> entries;
    for (const auto &[key, value] : json.items()) {
        if (!value.is_object())
            return;
        const auto id = value.find("id");
        const auto title = value.find("title");
        if (id == value.end() || !id->is_number_unsigned() || title == value.end() || !title->is_string())
            return;
        const auto serverId = id->get<std::uint64_t>();
        // 0 is kept for notices not shown, and the id must fit a uint: 4294967295 passes,
        // 4294967296 does not.
        if (serverId == 0 || serverId > std::numeric_limits<uint>::max())
            return;
        Entry entry;
        entry.serverId = static_cast<uint>(serverId);
        entry.title = QString::fromStdString(title->get<std::string>());
        entries[QString::fromStdString(key)] = entry;
    }
    m_entries = std::move(entries);
}

void UserNotifier::save()
{
    // Emitted before the write and even without a record path, so listeners hear of the change
    // whether or not it reaches the disk.
    Q_EMIT deliveredChanged();
    if (m_options.recordPath.isEmpty())
        return;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto &[identifier, entry] : m_entries) {
        // Leaves out notices without an id, which load() would reject along with the whole record.
        if (entry.serverId != 0)
            json[identifier.toStdString()] = { { "id", entry.serverId }, { "title", entry.title.toStdString() } };
    }
    const QString folder = QFileInfo(m_options.recordPath).absolutePath();
    if (!AtomicFile::createFolders(folder))
        return;
    // Text that is not valid UTF-8 gets replacement characters instead of making dump throw.
    if (!AtomicFile::write(m_options.recordPath, QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))))
        qCWarning(lcPlatform) << "could not write" << m_options.recordPath;
}
