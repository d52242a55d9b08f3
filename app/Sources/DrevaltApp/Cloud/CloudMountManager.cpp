/*
 * Works out which entries the combined volume has and how each state is worded. The remotes are
 * filtered into accounts, then entries() joins them with the cached home and the peers' devices
 * under unique names, and activeEntries() drops those in m_disabledIDs. The static overloads work
 * on their arguments alone; the member overloads feed them the current state. The enabled switch
 * and the excluded names are read from the user defaults at construction.
 */
#include "Cloud/CloudMountManager.h"

#include <memory>

#include <QVariant>

#include "Cloud/PeerMounts.h"
#include "Cloud/RemoteManager.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// A slot rather than a plain static object, so resetSharedForTesting can destroy the instance and
// the next shared() builds a new one that reads the defaults again.
std::unique_ptr<CloudMountManager> &sharedSlot()
{
    static std::unique_ptr<CloudMountManager> instance;
    return instance;
}

bool enabledDefault()
{
    const QVariant value = UserDefaults::shared().value(QString::fromUtf16(CloudMountManager::kEnabledKey));
    // The type is checked because toBool() would also convert numbers and text: a stored 1 or
    // "true" counts as off, as does a missing value.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// An array of texts, else nothing at all: one element of another type spoils the whole value.
QSet<QString> excludedDefault()
{
    const QVariant value = UserDefaults::shared().value(QString::fromUtf16(CloudMountManager::kExcludedKey));
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QSet<QString> names;
    for (const QVariant &element : value.toList()) {
        // For example, ["Photos", 3] yields an empty set, so no entry is excluded.
        if (element.typeId() != QMetaType::QString)
            return {};
        names.insert(element.toString());
    }
    return names;
}

// White space other than line breaks, as trimmed from the ends of a member name.
bool isTrimmedSpace(QChar c)
{
    return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0B)
        && c != QChar(0x0C) && c != QChar(0x85);
}

QString baseName(const QString &name)
{
    QString base = name;
    // A slash can't stand inside a single path component, so " Work/Home " ends up as "Work-Home"
    // once the ends are trimmed.
    base.replace(u'/', u'-');
    qsizetype start = 0;
    qsizetype end = base.size();
    while (start < end && isTrimmedSpace(base[start]))
        ++start;
    while (end > start && isTrimmedSpace(base[end - 1]))
        --end;
    return base.mid(start, end - start);
}

// Names that differ only in case count as equal. With "Home" taken, "home" becomes "home 2" and
// then "HOME" becomes "HOME 3". The result is added to used, so whoever asks first keeps the bare
// name.
QString uniqueName(const QString &base, QSet<QString> &used)
{
    QString name = base;
    for (int n = 2; used.contains(name.toLower()); ++n)
        name = base + u' ' + QString::number(n);
    used.insert(name.toLower());
    return name;
}

QString accountIcon(const QString &type)
{
    if (type == u"drive"_s)
        return u"externaldrive.connected.to.line.below.fill"_s;
    if (type == u"googlephotos"_s)
        return u"photo.on.rectangle.angled"_s;
    return u"cloud.fill"_s;
}

} // namespace

CloudMountManager &CloudMountManager::shared()
{
    std::unique_ptr<CloudMountManager> &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<CloudMountManager>();
    return *slot;
}

#ifdef VELMORA_TEST_BUILD
void CloudMountManager::resetSharedForTesting()
{
    sharedSlot().reset();
}
#endif

CloudMountManager::CloudMountManager(QObject *parent)
    : QObject(parent)
    , m_enabled(enabledDefault())
    , m_disabledIDs(excludedDefault())
    , m_combineRemote(u"VelmoraCloud"_s)
    , m_localRemote(u"VelmoraLocal"_s)
    , m_volumeName(u"Velmora"_s)
    , m_remotes(&RemoteManager::shared())
{
}

CloudMountManager::~CloudMountManager() = default;

void CloudMountManager::setRemoteManager(RemoteManager *remotes)
{
    // Null is accepted and later read as having no remotes.
    m_remotes = remotes;
}

void CloudMountManager::setPeerMounts(PeerMounts *peers)
{
    m_peers = peers;
}

CloudMountManager::EntryStatus CloudMountManager::entryStatusOf(const QString &id) const
{
    // An id with no recorded status reads as Idle.
    return m_entryStatus.value(id, EntryStatus::Idle);
}

void CloudMountManager::setRemounting(bool remounting)
{
    m_remounting = remounting;
}

CloudMountManager::Presentation CloudMountManager::statusPresentation(const Status &status)
{
    switch (status.kind()) {
    case Status::Kind::Off:
        return { u"Off"_s, Tone::Secondary, false, false };
    case Status::Kind::Mounting:
        return { u"Mounting…"_s, Tone::Secondary, true, false };
    case Status::Kind::Mounted:
        return { u"Mounted as “Velmora”"_s, Tone::Green, false, false };
    case Status::Kind::Repairing:
        return { u"Repairing…"_s, Tone::Orange, true, false };
    case Status::Kind::Failed:
        return { status.message(), Tone::Red, false, false };
    }
    return {};
}

CloudMountManager::Presentation CloudMountManager::entryPresentation(EntryStatus status)
{
    switch (status) {
    case EntryStatus::Idle:
        return {};
    case EntryStatus::Checking:
        return { u"checking…"_s, Tone::Secondary, false, false };
    case EntryStatus::Online:
        // Online has no caption: the tone and the last flag alone convey it, and no other entry
        // status sets that flag.
        return { QString(), Tone::Green, false, true };
    case EntryStatus::Unavailable:
        return { u"unavailable"_s, Tone::Orange, false, false };
    }
    return {};
}

QList<Remote> CloudMountManager::cloudRemotes(
    const QList<Remote> &remotes, const QString &combineRemote, const QString &localRemote)
{
    QList<Remote> accounts;
    for (const Remote &remote : remotes) {
        // Leaves out the local and combine types, the two remotes this class names itself, and
        // names with the kRuzodaRemotePrefix prefix. A remote with one of those names is dropped
        // whatever its type.
        if (remote.type == u"local"_s || remote.type == u"combine"_s || remote.name == combineRemote
            || remote.name == localRemote || remote.name.startsWith(QString::fromUtf16(kRuzodaRemotePrefix)))
            continue;
        accounts.append(remote);
    }
    return accounts;
}

// Home goes first, then accounts, then devices, and that order settles clashes: with a cached
// home, an account called "home" becomes "home 2". The ids are these unique names and
// m_disabledIDs is matched against them, so reordering the groups could change which entry a
// stored exclusion hits.
QList<CloudMountManager::Entry> CloudMountManager::entries(
    const std::optional<QString> &cachedHome, const QList<Remote> &accounts, const QList<Ruzoda::Device> &devices)
{
    QList<Entry> list;
    QSet<QString> used;
    if (cachedHome) {
        const QString id = uniqueName(u"Home"_s, used);
        list.append({ id, id, u"externaldrive.fill"_s, true, std::nullopt, cachedHome, std::nullopt, std::nullopt });
    }
    for (const Remote &account : accounts) {
        const QString id = uniqueName(baseName(account.name), used);
        list.append({ id, id, accountIcon(account.type), false, account.name, std::nullopt, account.type, std::nullopt });
    }
    for (const Ruzoda::Device &device : devices) {
        QString base = baseName(device.name);
        // A device name of spaces alone trims to nothing; two such devices become "Device" and
        // "Device 2".
        if (base.isEmpty())
            base = u"Device"_s;
        const QString id = uniqueName(base, used);
        list.append({ id, id, u"laptopcomputer"_s, false, std::nullopt, std::nullopt, u"ruzoda"_s, device.peer });
    }
    return list;
}

QList<CloudMountManager::Entry> CloudMountManager::activeEntries(
    const QList<Entry> &entries, const QSet<QString> &disabledIDs)
{
    QList<Entry> active;
    for (const Entry &entry : entries) {
        // Matches the id exactly, case included; an excluded id that fits no entry has no effect.
        if (!disabledIDs.contains(entry.id))
            active.append(entry);
    }
    return active;
}

QList<Remote> CloudMountManager::cloudRemotes() const
{
    return cloudRemotes(m_remotes ? m_remotes->remotes() : QList<Remote>(), m_combineRemote, m_localRemote);
}

QList<CloudMountManager::Entry> CloudMountManager::entries() const
{
    // Built afresh on each call from what the cached home, remotes and peers hold now; without
    // peers no devices are listed.
    return entries(m_cachedHome, cloudRemotes(), m_peers ? m_peers->devices() : QList<Ruzoda::Device>());
}

QList<CloudMountManager::Entry> CloudMountManager::activeEntries() const
{
    return activeEntries(entries(), m_disabledIDs);
}
