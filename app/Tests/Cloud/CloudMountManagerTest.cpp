/*
 * Checks the parts of the volume manager that need no mounted drive: how accounts and devices
 * become named entries, which stored defaults are accepted, what a new manager holds, and how its
 * states are shown. Raw remotes go through cloudRemotes, which filters them, and then through
 * entries, which names them; activeEntries takes out the ones switched off. These steps are static
 * and get their input as arguments, while the defaults tests build a manager inside a TempHome.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariant>

#include "Cloud/CloudMountManager.h"
#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using Entry = CloudMountManager::Entry;

Remote account(const QString &name, const QString &type = u"drive"_s)
{
    return Remote(name, type);
}

Ruzoda::Device device(const QString &peer, const QString &name)
{
    Ruzoda::Device d;
    d.peer = peer;
    d.name = name;
    return d;
}

// Without a `cachedHome` there is no local entry, and the name Home is free for an account.
struct EntriesCase {
    const char *name;
    std::optional<QString> cachedHome;
    QList<Remote> remotes;
    QList<Ruzoda::Device> devices;
    // id, remote (or peer for a device) of each entry, in order.
    QList<std::pair<QString, QString>> expected;
};

// The `peer:` mark keeps a device's peer apart from a remote name in the same column. The peer is
// looked at first, as a device from entries() has no remote.
QString remoteOrPeer(const Entry &entry)
{
    if (entry.isLocal)
        return entry.localPath.value_or(u"<no path>"_s);
    return entry.peer ? u"peer:"_s + *entry.peer : entry.remote.value_or(u"<none>"_s);
}

// Names are compared without regard to case, in the order home, accounts, devices, and a taken one
// gets a number. In the last case `A` is free, `a` clashes and becomes `a 2`, and `A 2` then
// clashes with that and becomes `A 2 2`. Only the shown name changes; `remote` keeps the spelling
// rclone knows, slash and blanks included. Accounts are dropped by name (the manager's two
// remotes, the `VLRuzoda_` one) as well as by type (`local`, `combine`), so `VelmoraCloud` goes
// even as a `drive`.
const EntriesCase kEntriesCases[] = {
    { "NoHomeLetsAnAccountBeHome", std::nullopt, { account(u"home"_s) }, {}, { { u"home"_s, u"home"_s } } },
    { "HomeTakesHomeAndAnAccountBecomesHome2",
        u"/d/VELM-Desk"_s,
        { account(u"Home"_s) },
        {},
        { { u"Home"_s, u"/d/VELM-Desk"_s }, { u"Home 2"_s, u"Home"_s } } },
    { "WorkAndworkAreWorkAndwork2",
        std::nullopt,
        { account(u"Work"_s), account(u"work"_s) },
        {},
        { { u"Work"_s, u"Work"_s }, { u"work 2"_s, u"work"_s } } },
    { "SlashBecomesDashButTheRemoteStays",
        std::nullopt,
        { account(u"team/photos"_s) },
        {},
        { { u"team-photos"_s, u"team/photos"_s } } },
    { "BlankDevicesAreDeviceAndDevice2",
        std::nullopt,
        {},
        { device(u"12D3KooWaaaa"_s, u"   "_s), device(u"12D3KooWbbbb"_s, QString()) },
        { { u"Device"_s, u"peer:12D3KooWaaaa"_s }, { u"Device 2"_s, u"peer:12D3KooWbbbb"_s } } },
    { "OwnRemotesAndLocalAndCombineNeverAppear",
        std::nullopt,
        { account(u"VelmoraCloud"_s, u"combine"_s),
            account(u"VelmoraLocal"_s, u"local"_s),
            account(u"VLRuzoda_12D3KooWabcd"_s, u"webdav"_s),
            account(u"disk"_s, u"local"_s),
            account(u"mix"_s, u"combine"_s),
            account(u"VelmoraCloud"_s, u"drive"_s),
            account(u"kept"_s, u"sftp"_s) },
        {},
        { { u"kept"_s, u"kept"_s } } },
    { "OrderIsHomeAccountsDevicesAndNamesStayUniqueAcrossThem",
        u"/d/VELM-Desk"_s,
        { account(u"Desk Mac"_s) },
        { device(u"12D3KooWcccc"_s, u"desk mac"_s), device(u"12D3KooWdddd"_s, u"home"_s) },
        { { u"Home"_s, u"/d/VELM-Desk"_s },
            { u"Desk Mac"_s, u"Desk Mac"_s },
            { u"desk mac 2"_s, u"peer:12D3KooWcccc"_s },
            { u"home 2"_s, u"peer:12D3KooWdddd"_s } } },
    { "BlanksAroundAreTrimmedButLineBreaksStay",
        std::nullopt,
        { account(u"  Photos\t"_s), account(u"\nNotes"_s) },
        {},
        { { u"Photos"_s, u"  Photos\t"_s }, { u"\nNotes"_s, u"\nNotes"_s } } },
    { "ASecondCollisionCountsOn",
        std::nullopt,
        { account(u"A"_s), account(u"a"_s), account(u"A 2"_s) },
        {},
        { { u"A"_s, u"A"_s }, { u"a 2"_s, u"a"_s }, { u"A 2 2"_s, u"A 2"_s } } },
};

TEST(CloudMountManagerEntriesTest, EntriesFollowTheNamingRules)
{
    for (const EntriesCase &c : kEntriesCases) {
        SCOPED_TRACE(c.name);
        // Filtering comes before naming, so a remote dropped here uses up no name.
        const QList<Remote> accounts = CloudMountManager::cloudRemotes(c.remotes, u"VelmoraCloud"_s, u"VelmoraLocal"_s);
        const QList<Entry> entries = CloudMountManager::entries(c.cachedHome, accounts, c.devices);
        QList<std::pair<QString, QString>> got;
        for (const Entry &entry : entries) {
            got.append({ entry.id, remoteOrPeer(entry) });
            EXPECT_EQ(entry.title, entry.id);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(CloudMountManagerEntriesTest, EachKindOfEntryCarriesItsFields)
{
    // The third account has the type `Drive` with a capital, which must miss the match for `drive`
    // and fall back to the plain cloud icon.
    const QList<Entry> entries = CloudMountManager::entries(u"/d/VELM-Desk"_s,
        { account(u"g"_s, u"drive"_s), account(u"p"_s, u"googlephotos"_s), account(u"s"_s, u"Drive"_s) },
        { device(u"12D3KooWeeee"_s, u"Phone"_s) });
    // Stops the test before the indexing below, which would be out of range on a shorter list.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0],
        (Entry { u"Home"_s, u"Home"_s, u"externaldrive.fill"_s, true, std::nullopt, u"/d/VELM-Desk"_s, std::nullopt, std::nullopt }));
    EXPECT_EQ(entries[1],
        (Entry { u"g"_s, u"g"_s, u"externaldrive.connected.to.line.below.fill"_s, false, u"g"_s, std::nullopt, u"drive"_s, std::nullopt }));
    EXPECT_EQ(entries[2].icon, u"photo.on.rectangle.angled"_s);
    // Types compare case-sensitively.
    EXPECT_EQ(entries[3].icon, u"cloud.fill"_s);
    EXPECT_EQ(entries[4],
        (Entry { u"Phone"_s, u"Phone"_s, u"laptopcomputer"_s, false, std::nullopt, std::nullopt, u"ruzoda"_s, u"12D3KooWeeee"_s }));
}

TEST(CloudMountManagerEntriesTest, SwitchedOffIdsCompareExactly)
{
    const QList<Entry> entries
        = CloudMountManager::entries(std::nullopt, { account(u"Work"_s), account(u"Play"_s), account(u"Keep"_s) }, {});
    QStringList ids;
    // `work` leaves `Work` switched on, although the naming rules treat the two as a clash. An
    // exact id is enough to pick one entry, because the naming has already made the ids unique.
    for (const Entry &entry : CloudMountManager::activeEntries(entries, { u"work"_s, u"Play"_s }))
        ids.append(entry.id);
    EXPECT_EQ(ids, (QStringList { u"Work"_s, u"Keep"_s }));
}

// An empty optional leaves the key unset, which is a separate case from storing `false` or an
// empty list, even where the result is the same.
struct DefaultsCase {
    const char *name;
    std::optional<QVariant> enabled;
    std::optional<QVariant> excluded;
    bool expectEnabled;
    QSet<QString> expectExcluded;
};

// A value of the wrong type is not converted: the text `true` and the number 1 both leave the
// switch off. The excluded list is accepted or refused as a whole, so one number in it drops
// `Work` too.
const DefaultsCase kDefaultsCases[] = {
    { "Absent", std::nullopt, std::nullopt, false, {} },
    { "SetAndTexts", QVariant(true), QVariant(QVariantList { u"Work"_s, u"Home"_s }), true, { u"Work"_s, u"Home"_s } },
    { "False", QVariant(false), QVariant(QVariantList {}), false, {} },
    { "EnabledAsTextIsAbsent", QVariant(u"true"_s), std::nullopt, false, {} },
    { "EnabledAsNumberIsAbsent", QVariant(qlonglong(1)), std::nullopt, false, {} },
    { "ExcludedAsTextIsAbsent", QVariant(true), QVariant(u"Work"_s), true, {} },
    { "ExcludedWithANumberIsAbsent", QVariant(true), QVariant(QVariantList { u"Work"_s, qlonglong(3) }), true, {} },
    { "ExcludedAsObjectIsAbsent", std::nullopt, QVariant(QVariantMap { { u"Work"_s, true } }), false, {} },
};

TEST(CloudMountManagerDefaultsTest, TheTwoDefaultsAreReadOnceWithWrongTypesAsAbsent)
{
    for (const DefaultsCase &c : kDefaultsCases) {
        SCOPED_TRACE(c.name);
        // A new home per case keeps the values stored by one from showing up in the next.
        TempHome home;
        if (c.enabled) {
            // Stored before the manager is constructed, so that the value is there whenever the
            // manager reads its defaults.
            ASSERT_TRUE(UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, *c.enabled));
        }
        if (c.excluded) {
            ASSERT_TRUE(UserDefaults::shared().setValue(u"CloudDriveExcludedRemotes"_s, *c.excluded));
        }
        CloudMountManager manager;
        manager.setRemoteManager(nullptr);
        EXPECT_EQ(manager.enabled(), c.expectEnabled);
        EXPECT_EQ(manager.disabledIDs(), c.expectExcluded);
        // Whatever the switch says, the volume starts off.
        EXPECT_EQ(manager.status(), CloudMountManager::Status::off());
    }
}

TEST(CloudMountManagerDefaultsTest, AFreshManagerHoldsTheInitialValues)
{
    TempHome home;
    CloudMountManager manager;
    // Leaves no source of accounts and devices, which the empty entries() at the end relies on.
    manager.setRemoteManager(nullptr);
    EXPECT_EQ(manager.combineRemote(), u"VelmoraCloud"_s);
    EXPECT_EQ(manager.localRemote(), u"VelmoraLocal"_s);
    EXPECT_EQ(manager.volumeName(), u"Velmora"_s);
    EXPECT_FALSE(manager.mountPoint());
    EXPECT_TRUE(manager.entryStatus().isEmpty());
    // An id with no recorded state reads as Idle, so a caller need not look first whether the map
    // holds it.
    EXPECT_EQ(manager.entryStatusOf(u"Home"_s), CloudMountManager::EntryStatus::Idle);
    EXPECT_EQ(manager.serve(), nullptr);
    EXPECT_FALSE(manager.servePID());
    EXPECT_EQ(manager.healthTimer(), nullptr);
    EXPECT_EQ(manager.autoRepairs(), 0);
    EXPECT_EQ(manager.maxAutoRepairs(), 2);
    EXPECT_FALSE(manager.tearingDown());
    EXPECT_FALSE(manager.remounting());
    EXPECT_FALSE(manager.cachedHome());
    // No accounts, no devices, no drive: nothing to list.
    EXPECT_TRUE(manager.entries().isEmpty());
}

TEST(CloudMountManagerStatusTest, StatusesCompareByCaseAndMessage)
{
    using Status = CloudMountManager::Status;
    // The message is part of the comparison, so two failures with different reasons count as
    // different statuses.
    EXPECT_EQ(Status::failed(u"a"_s), Status::failed(u"a"_s));
    EXPECT_NE(Status::failed(u"a"_s), Status::failed(u"b"_s));
    EXPECT_NE(Status::mounted(), Status::mounting());
    EXPECT_EQ(Status(), Status::off());
}

TEST(CloudMountManagerStatusTest, TheRemotesWindowShowsEachStatusAndRow)
{
    using Status = CloudMountManager::Status;
    using Tone = CloudMountManager::Tone;
    using P = CloudMountManager::Presentation;
    // After the text and the tone come two flags. The first is set for the two states in which
    // work is under way, mounting and repairing. A failure shows its own message as the text.
    const std::pair<Status, P> statuses[] = {
        { Status::off(), P { u"Off"_s, Tone::Secondary, false, false } },
        { Status::mounting(), P { u"Mounting…"_s, Tone::Secondary, true, false } },
        { Status::mounted(), P { u"Mounted as “Velmora”"_s, Tone::Green, false, false } },
        { Status::repairing(), P { u"Repairing…"_s, Tone::Orange, true, false } },
        { Status::failed(u"Nothing selected to mount"_s), P { u"Nothing selected to mount"_s, Tone::Red, false, false } },
    };
    for (const auto &[status, expected] : statuses) {
        SCOPED_TRACE(expected.text.toStdString());
        EXPECT_EQ(CloudMountManager::statusPresentation(status), expected);
    }
    using E = CloudMountManager::EntryStatus;
    EXPECT_EQ(CloudMountManager::entryPresentation(E::Idle), P {});
    EXPECT_EQ(CloudMountManager::entryPresentation(E::Checking), (P { u"checking…"_s, Tone::Secondary, false, false }));
    // Online sets the second flag in place of a text.
    EXPECT_EQ(CloudMountManager::entryPresentation(E::Online), (P { QString(), Tone::Green, false, true }));
    EXPECT_EQ(CloudMountManager::entryPresentation(E::Unavailable), (P { u"unavailable"_s, Tone::Orange, false, false }));
}

} // namespace
