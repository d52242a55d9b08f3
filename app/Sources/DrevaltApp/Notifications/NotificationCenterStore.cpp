/*
 * Keeps the list of notifications current and decides when the centre opens by itself. Signals
 * from the sources start a debounce timer and a ticker runs beside it; both lead to rebuild(),
 * which passes the undismissed items to apply(). There they are dated, sorted, mirrored as native
 * notifications and compared with the earlier list to find new ones. Seen marks, dismissals,
 * snooze and mute are written to the user defaults and read back at construction. An observed
 * store must be released through setInputs() before it is destroyed.
 */
#include "Notifications/NotificationCenterStore.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "CleanupRules/GeneratedRulesStore.h"
#include "CollabSync/ConflictLogStore.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserNotifier.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kTwelveHoursSeconds = 43200;
constexpr qint64 kEightHoursSeconds = 28800;
// revealIfNeeded() requires both waits to have passed: five seconds since the centre was closed or
// muted and twenty since it was last revealed.
constexpr qint64 kRevealAfterDismissMs = 5000;
constexpr qint64 kRevealAfterRevealMs = 20000;

// Stands for "never happened" with a valid date. Deadlines set to it have already passed and waits
// counted from it are long over, whereas msecsTo() on an invalid date gives 0 and would hold back
// every reveal.
const QDateTime &distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

double toSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// A stored array of texts; none when the value is anything else.
std::optional<std::set<QString>> textSet(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::set<QString> set;
    for (const QVariant &element : value.toList()) {
        // One element that is not text rejects the whole array, so load() keeps its empty set
        // instead of taking part of the data.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        set.insert(element.toString());
    }
    return set;
}

QVariantList toList(const std::set<QString> &set)
{
    QVariantList list;
    for (const QString &s : set)
        list << s;
    return list;
}

// The prefix marks the native notifications that belong to this store; reconcile() recognises them
// by it and cuts it off again.
QString nativeID(const QString &id)
{
    return QString::fromUtf16(NotificationCenterStore::kNativePrefix) + id;
}

QString severityText(NotifSeverity severity)
{
    switch (severity) {
    case NotifSeverity::Success:
    case NotifSeverity::Info:
        return u"info"_s;
    case NotifSeverity::Warning:
        return u"warn"_s;
    case NotifSeverity::Critical:
        return u"critical"_s;
    }
    return u"info"_s;
}

} // namespace

NotificationCenterStore::Options NotificationCenterStore::Options::standard()
{
    Options o;
    o.clock = [] { return QDateTime::currentDateTimeUtc(); };
    o.defaults = &UserDefaults::shared();
    o.jobs = &BackgroundJobsStore::shared();
    o.drain = &NotificationDrain::shared();
    o.notifier = &UserNotifier::shared();
    return o;
}

// Allocated once and never deleted, so its destructor does not run at exit, when the other shared
// objects may already be gone. It starts without inputs, which are supplied later through
// setInputs().
NotificationCenterStore &NotificationCenterStore::shared()
{
    static NotificationCenterStore *store = new NotificationCenterStore(Options::standard(), Inputs {});
    return *store;
}

NotificationCenterStore::NotificationCenterStore(Options options, Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_snoozeUntil(distantPast())
    , m_mutedUntil(distantPast())
    , m_lastRevealAt(distantPast())
    , m_lastDismissedAt(distantPast())
{
    // The clock has to be in place before load(), which calls now().
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // The order matters: setInputs() rebuilds at once and needs the dismissals, mute and snooze
    // that load() restores, and its observers use the debounce timer that startObserving()
    // creates.
    load();
    startObserving();
    setInputs(inputs);
}

NotificationCenterStore::~NotificationCenterStore()
{
    // Ends the observers, which hold a plain pointer to this object. With no inputs left and the
    // first build done, it does not rebuild.
    setInputs({});
}

QDateTime NotificationCenterStore::now() const
{
    return m_options.clock();
}

void NotificationCenterStore::load()
{
    if (!m_options.defaults)
        return;
    const UserDefaults &d = *m_options.defaults;
    const QDateTime current = now();
    if (const auto seen = textSet(d.value(QString::fromUtf16(kSeenKey))))
        m_seenIDs = *seen;
    const QVariant snooze = d.value(QString::fromUtf16(kSnoozeKey));
    // Deadlines are stored as seconds since the epoch. Anything that is not a positive number
    // leaves the distant past, meaning no snooze.
    if (UserDefaults::isNumber(snooze) && snooze.toDouble() > 0)
        m_snoozeUntil = UserDefaults::dateFromSeconds(snooze.toDouble());
    if (const auto snoozed = textSet(d.value(QString::fromUtf16(kSnoozedIDsKey))))
        m_snoozedIDs = *snoozed;
    const QVariant dismissed = d.value(QString::fromUtf16(kDismissedKey));
    if (dismissed.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = dismissed.toMap();
        // A single value that is not a number discards the whole map, so nothing counts as
        // dismissed.
        const bool allNumbers = std::all_of(map.begin(), map.end(), [](const QVariant &v) { return UserDefaults::isNumber(v); });
        if (allNumbers) {
            for (auto it = map.begin(); it != map.end(); ++it) {
                const QDateTime until = UserDefaults::dateFromSeconds(it.value().toDouble());
                // Dismissals that ran out while the app was closed are not taken over; the stored
                // copy loses them at the next saveDismissed().
                if (until > current)
                    m_dismissedUntil[it.key()] = until;
            }
        }
    }
    const QVariant muted = d.value(QString::fromUtf16(kMutedKey));
    if (UserDefaults::isNumber(muted) && muted.toDouble() > 0)
        m_mutedUntil = UserDefaults::dateFromSeconds(muted.toDouble());
}

void NotificationCenterStore::startObserving()
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(m_options.debounceMs);
    connect(m_debounce, &QTimer::timeout, this, &NotificationCenterStore::rebuild);
    if (m_options.jobs) {
        connect(m_options.jobs, &BackgroundJobsStore::jobsChanged, this, &NotificationCenterStore::scheduleRebuild);
        connect(m_options.jobs, &BackgroundJobsStore::runningKindsChanged, this,
            &NotificationCenterStore::scheduleRebuild);
    }
    // Rebuilds at a steady interval too, because some changes send no signal: a dismissal running
    // out, or a new state from setSystem().
    m_ticker = new QTimer(this);
    m_ticker->setInterval(m_options.tickMs);
    connect(m_ticker, &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->rebuild();
    });
    m_ticker->start();
}

void NotificationCenterStore::setInputs(Inputs inputs)
{
    const auto unobserve = [](auto *store) {
        if (store)
            store->observeChanges({});
    };
    // The old observers are ended before the new ones are set. The other way round, a store
    // present in both sets would lose the observer it had just been given.
    unobserve(m_inputs.engagement);
    unobserve(m_inputs.updater);
    unobserve(m_inputs.rules);
    unobserve(m_inputs.conflicts);
    unobserve(m_inputs.simpleHome);
    m_inputs = inputs;
    // The store outlives the subscriptions: setInputs({}) ends them before a store goes.
    const auto observe = [this](auto *store) {
        if (store)
            store->observeChanges([this] { scheduleRebuild(); });
    };
    observe(m_inputs.engagement);
    observe(m_inputs.updater);
    observe(m_inputs.rules);
    observe(m_inputs.conflicts);
    observe(m_inputs.simpleHome);
    // Letting the stores go changes nothing listed: what they gave stays until a later rebuild.
    const bool any = m_inputs.engagement || m_inputs.updater || m_inputs.rules || m_inputs.conflicts
        || m_inputs.simpleHome;
    // The first call rebuilds even without inputs, so items that come from the system state and
    // the jobs are listed from the start.
    if (any || !m_builtOnce)
        rebuild();
    m_builtOnce = true;
}

// Starting a running timer begins its interval again, so a burst of changes leads to one rebuild
// after the last of them.
void NotificationCenterStore::scheduleRebuild()
{
    if (m_debounce)
        m_debounce->start();
}

const QList<AppNotification> &NotificationCenterStore::items() const
{
    return m_items;
}

bool NotificationCenterStore::isPresented() const
{
    return m_isPresented;
}

void NotificationCenterStore::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT changed();
}

const std::optional<QString> &NotificationCenterStore::flashID() const
{
    return m_flashID;
}

void NotificationCenterStore::setFlashID(std::optional<QString> id)
{
    if (m_flashID == id)
        return;
    m_flashID = std::move(id);
    Q_EMIT changed();
}

const NotificationCenterStore::SystemState &NotificationCenterStore::system() const
{
    return m_system;
}

// Only stores the state. The list shows it at the next rebuild, so a caller that wants it sooner
// must ask for one.
void NotificationCenterStore::setSystem(SystemState system)
{
    m_system = std::move(system);
}

std::optional<NotifSeverity> NotificationCenterStore::highestSeverity() const
{
    // The leading colons select the free function; without them the name would find this method,
    // which takes no list.
    return ::highestSeverity(m_items);
}

QList<AppNotification> NotificationCenterStore::attentionItems() const
{
    QList<AppNotification> list;
    for (const AppNotification &item : m_items) {
        if (item.needsAttention)
            list << item;
    }
    return list;
}

int NotificationCenterStore::attentionCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const AppNotification &i) { return i.needsAttention; }));
}

QString NotificationCenterStore::summaryText() const
{
    const int n = attentionCount();
    // One item gives "1 notification seeking your attention" and three give "3 notifications
    // seeking your attention". The other two texts tell a list without urgent items from an empty
    // one.
    if (n >= 1)
        return QString::number(n) + u" notification"_s + (n == 1 ? QString() : u"s"_s) + u" seeking your attention"_s;
    if (!m_items.isEmpty())
        return u"Nothing needs your attention"_s;
    return u"You're all caught up"_s;
}

void NotificationCenterStore::toggle()
{
    if (m_isPresented)
        close();
    else
        reveal();
}

// Marks the listed items as seen before showing them, and notes the time so that revealIfNeeded()
// waits before it opens the centre again.
void NotificationCenterStore::reveal()
{
    markAllSeen();
    m_lastRevealAt = now();
    setPresented(true);
}

// Snoozes just the items listed now, for twelve hours. If the centre is closed at 10:00 with one
// item listed, that item coming back before 22:00 does not open it, but a different new one that
// needs attention does.
void NotificationCenterStore::close()
{
    const QDateTime current = now();
    m_lastDismissedAt = current;
    m_snoozeUntil = current.addSecs(kTwelveHoursSeconds);
    m_snoozedIDs.clear();
    for (const AppNotification &item : std::as_const(m_items))
        m_snoozedIDs.insert(item.id);
    if (m_options.defaults) {
        m_options.defaults->setValue(QString::fromUtf16(kSnoozeKey), toSeconds(m_snoozeUntil));
        m_options.defaults->setValue(QString::fromUtf16(kSnoozedIDsKey), toList(m_snoozedIDs));
    }
    setPresented(false);
}

// Stops every automatic opening for eight hours, new items included. The list itself goes on being
// updated, and toggle() still opens the centre.
void NotificationCenterStore::mute()
{
    const QDateTime current = now();
    m_mutedUntil = current.addSecs(kEightHoursSeconds);
    if (m_options.defaults)
        m_options.defaults->setValue(QString::fromUtf16(kMutedKey), toSeconds(m_mutedUntil));
    m_lastDismissedAt = current;
    setPresented(false);
}

void NotificationCenterStore::dismiss(const AppNotification &item)
{
    // A nudge's dismissal belongs to the engagement store, so it is passed on there; other items
    // are hidden here for twelve hours. The direct rebuild removes the item without waiting for
    // the debounce.
    if (item.source == NotifSource::Nudge) {
        if (m_inputs.engagement)
            m_inputs.engagement->dismiss(item.id);
    } else {
        m_dismissedUntil[item.id] = now().addSecs(kTwelveHoursSeconds);
        saveDismissed();
    }
    rebuild();
}

void NotificationCenterStore::dismissAll()
{
    const QDateTime until = now().addSecs(kTwelveHoursSeconds);
    for (const AppNotification &item : std::as_const(m_items))
        m_dismissedUntil[item.id] = until;
    // Has to come before rebuild(), which replaces the m_items that markAllSeen() walks through.
    markAllSeen();
    saveDismissed();
    rebuild();
}

// Drops expired entries from memory and writes the rest as seconds since the epoch. Erasing yields
// the next iterator, so the loop advances by itself only when an entry is kept.
void NotificationCenterStore::saveDismissed()
{
    const QDateTime current = now();
    QVariantMap map;
    for (auto it = m_dismissedUntil.begin(); it != m_dismissedUntil.end();) {
        if (it->second <= current) {
            it = m_dismissedUntil.erase(it);
            continue;
        }
        map.insert(it->first, toSeconds(it->second));
        ++it;
    }
    if (m_options.defaults)
        m_options.defaults->setValue(QString::fromUtf16(kDismissedKey), map);
}

void NotificationCenterStore::markAllSeen()
{
    for (const AppNotification &item : std::as_const(m_items))
        m_seenIDs.insert(item.id);
    saveSeen();
}

void NotificationCenterStore::insertSeen(const QString &id)
{
    m_seenIDs.insert(id);
}

void NotificationCenterStore::saveSeen()
{
    // Forgets identifiers that are neither listed nor dated in m_firstSeen. This keeps the set
    // from growing, and an item that left the list and comes back later counts as unseen.
    std::erase_if(m_seenIDs, [this](const QString &id) {
        const bool listed = std::any_of(m_items.begin(), m_items.end(), [&](const AppNotification &i) { return i.id == id; });
        return !listed && !m_firstSeen.contains(id);
    });
    if (m_options.defaults)
        m_options.defaults->setValue(QString::fromUtf16(kSeenKey), toList(m_seenIDs));
}

void NotificationCenterStore::revealIfNeeded()
{
    const QDateTime current = now();
    if (m_isPresented || current < m_mutedUntil || attentionCount() == 0)
        return;
    // If the centre was revealed at 0 s and closed at 17 s, it may open again once 22 s have
    // passed: the twenty are over by then, and the five are counted from the closing. The snooze
    // is not consulted here.
    if (m_lastDismissedAt.msecsTo(current) > kRevealAfterDismissMs && m_lastRevealAt.msecsTo(current) > kRevealAfterRevealMs) {
        m_lastRevealAt = current;
        setPresented(true);
    }
}

void NotificationCenterStore::apply(QList<AppNotification> items, const QDateTime &now)
{
    // The old identifiers are gathered before m_items is replaced, as they are needed further down
    // to tell new items from ones already listed.
    std::set<QString> oldIDs;
    for (const AppNotification &item : std::as_const(m_items))
        oldIDs.insert(item.id);
    // Gives each item the time it was first listed instead of the time of this rebuild, so that it
    // does not look new on every pass.
    for (AppNotification &item : items) {
        const auto found = m_firstSeen.find(item.id);
        const QDateTime first = found != m_firstSeen.end() ? found->second : now;
        m_firstSeen[item.id] = first;
        item.date = first;
    }
    // The most severe come first, then the most recently listed; the stable sort leaves the
    // remaining ties in the order they were collected.
    std::stable_sort(items.begin(), items.end(), [](const AppNotification &a, const AppNotification &b) {
        if (a.severity != b.severity)
            return int(a.severity) > int(b.severity);
        return a.date > b.date;
    });
    // An item that has gone loses its date and gets a new one if it returns. This must precede
    // saveSeen(), which keeps any identifier still found in m_firstSeen.
    std::erase_if(m_firstSeen, [&](const auto &entry) {
        return std::none_of(items.begin(), items.end(), [&](const AppNotification &i) { return i.id == entry.first; });
    });
    // An unchanged list ends the pass here, so the regular rebuilds cause no signals, no writes
    // and no native notifications.
    if (items == m_items)
        return;
    m_items = items;
    saveSeen();
    // The first change goes through reconcile(), to learn what is already on show natively before
    // anything is posted again.
    if (m_didReconcileNative) {
        postNative(m_items);
    } else {
        m_didReconcileNative = true;
        reconcile();
    }

    QList<AppNotification> fresh;
    for (const AppNotification &item : std::as_const(m_items)) {
        if (item.needsAttention && !m_seenIDs.contains(item.id) && !oldIDs.contains(item.id))
            fresh << item;
    }
    if (fresh.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    // The snooze holds only if every new item was listed when the centre was closed; a single
    // other one lifts it for this pass.
    const bool allSnoozed
        = std::all_of(fresh.begin(), fresh.end(), [this](const AppNotification &i) { return m_snoozedIDs.contains(i.id); });
    const AppNotification *top = &fresh.first();
    for (const AppNotification &item : std::as_const(fresh)) {
        if (int(item.severity) > int(top->severity))
            top = &item;
    }
    // The flash is set even if the centre stays shut. The members are written directly, not
    // through their setters, so one signal covers list, flash and opening.
    m_flashID = top->id;
    const bool blocked = m_isPresented || now < m_mutedUntil || (allSnoozed && now < m_snoozeUntil);
    if (!blocked)
        m_isPresented = true;
    Q_EMIT changed();
}

// Brings the native notifications in line with the list: it withdraws those no longer listed, then
// delivers the ones not yet posted. An item already posted is not delivered again when its text or
// severity changes.
void NotificationCenterStore::postNative(const QList<AppNotification> &items)
{
    std::set<QString> listed;
    for (const AppNotification &item : items)
        listed.insert(item.id);
    for (const QString &id : m_nativelyPosted) {
        if (!listed.contains(id) && m_options.drain)
            m_options.drain->dismiss(nativeID(id));
    }
    std::erase_if(m_nativelyPosted, [&](const QString &id) { return !listed.contains(id); });
    for (const AppNotification &item : items) {
        if (m_nativelyPosted.contains(item.id))
            continue;
        if (m_options.drain) {
            NotificationPayload payload;
            payload.thread = nativeID(item.id);
            payload.severity = severityText(item.severity);
            m_options.drain->deliver(item.title, item.body, payload);
        }
        m_nativelyPosted.insert(item.id);
    }
}

// Takes over the native notifications already delivered under this store's prefix, so they are not
// sent twice and outdated ones are withdrawn. The reply posts m_items as it is at that moment, not
// as it was when the question was asked.
void NotificationCenterStore::reconcile()
{
    if (!m_options.notifier) {
        postNative(m_items);
        return;
    }
    m_options.notifier->getDelivered(this, [this](const QList<UserNotifier::Delivered> &delivered) {
        const QString prefix = QString::fromUtf16(kNativePrefix);
        for (const UserNotifier::Delivered &d : delivered) {
            if (d.identifier.startsWith(prefix))
                m_nativelyPosted.insert(d.identifier.mid(prefix.size()));
        }
        postNative(m_items);
    });
}

const std::set<QString> &NotificationCenterStore::seenIDs() const
{
    return m_seenIDs;
}

const std::map<QString, QDateTime> &NotificationCenterStore::dismissedUntil() const
{
    return m_dismissedUntil;
}

// May lie in the past: an expired snooze is not cleared, so compare it with the clock.
QDateTime NotificationCenterStore::snoozeUntil() const
{
    return m_snoozeUntil;
}

QDateTime NotificationCenterStore::mutedUntil() const
{
    return m_mutedUntil;
}
