/*
 * Checks how a list of mount entries, a set of hidden ids and a status for each id are turned into
 * groups, counts and a line of text. Small builders make a local entry, an account or a device,
 * and a table combines them with the expected results. The one parameterised test derives the
 * sources for a row and compares the lists by id, so their order matters as well. No mount,
 * account or device is needed, since the entries are plain values.
 */
#include "Remotes/MountingSources.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

using Entry = CloudMountManager::Entry;
using EntryStatus = CloudMountManager::EntryStatus;

// The only builder that sets isLocal; it leaves remote and peer unset.
Entry home()
{
    Entry e;
    e.id = u"Home"_s;
    e.title = e.id;
    e.icon = u"internaldrive"_s;
    e.isLocal = true;
    return e;
}

// An account's id is also the name of its remote.
Entry account(const QString &id)
{
    Entry e;
    e.id = id;
    e.title = id;
    e.icon = u"cloud.fill"_s;
    e.remote = id;
    return e;
}

// A device has a remote too, but its name carries a prefix and differs from the id. It is the only
// kind here with a peer, and it must land among the devices and not in the cloud group.
Entry device(const QString &id)
{
    Entry e;
    e.id = id;
    e.title = id;
    e.icon = u"laptopcomputer"_s;
    e.remote = u"VLRuzoda_"_s + id;
    e.peer = u"12D3Koo"_s + id;
    return e;
}

// Keeps the order of the entries, so comparing two results also compares their order.
QStringList ids(const QList<Entry> &entries)
{
    QStringList out;
    for (const Entry &e : entries)
        out << e.id;
    return out;
}

// The first three lists and maps are the input, the rest is expected. An id may be missing from
// the status map; such a source counts as neither mounted nor unavailable.
struct SourcesCase {
    const char *name;
    QList<Entry> entries;
    QSet<QString> disabled;
    QHash<QString, EntryStatus> status;
    QStringList cloud, thisMac, devices, shown;
    int mounted, unavailable;
    QString counts;
};

// Has to stay above the table: both are built at start-up in the order they are written, and the
// table copies this string.
const QString kQuoted = u"Work \"Drive\" 'ü' ☁"_s;

// The three groups keep hidden sources, while shown and both counts leave them out. With Home and
// gdrive online and gdrive hidden, gdrive stays in the cloud group, but the line reads "1 mounted"
// and "1 of 2 sources shown". The word "source" follows the total, so it is singular only for a
// total of one.
const SourcesCase kSourcesCases[] = {
    { "NoSources", {}, {}, {}, {}, {}, {}, {}, 0, 0, u"0 mounted · 0 unavailable · 0 of 0 sources shown"_s },
    { "OneSourceIsSingular",
        { home() },
        {},
        { { u"Home"_s, EntryStatus::Online } },
        {},
        { u"Home"_s },
        {},
        { u"Home"_s },
        1,
        0,
        u"1 mounted · 0 unavailable · 1 of 1 source shown"_s },
    { "OneHiddenOfTwoIsNotCounted",
        { home(), account(u"gdrive"_s) },
        { u"gdrive"_s },
        { { u"Home"_s, EntryStatus::Online }, { u"gdrive"_s, EntryStatus::Online } },
        { u"gdrive"_s },
        { u"Home"_s },
        {},
        { u"Home"_s },
        1,
        0,
        u"1 mounted · 0 unavailable · 1 of 2 sources shown"_s },
    { "ThePluralFollowsTheTotalNotTheShown",
        { home(), account(u"a"_s) },
        { u"Home"_s, u"a"_s },
        {},
        { u"a"_s },
        { u"Home"_s },
        {},
        {},
        0,
        0,
        u"0 mounted · 0 unavailable · 0 of 2 sources shown"_s },
    { "KindsKeepTheManagersOrder",
        { home(), account(u"zeta"_s), account(u"alpha"_s), device(u"Studio"_s), device(u"Air"_s) },
        {},
        {},
        { u"zeta"_s, u"alpha"_s },
        { u"Home"_s },
        { u"Studio"_s, u"Air"_s },
        { u"Home"_s, u"zeta"_s, u"alpha"_s, u"Studio"_s, u"Air"_s },
        0,
        0,
        u"0 mounted · 0 unavailable · 5 of 5 sources shown"_s },
    { "CheckingAndIdleCountAsNeither",
        { account(u"a"_s), account(u"b"_s), account(u"c"_s), account(u"d"_s) },
        {},
        { { u"a"_s, EntryStatus::Checking }, { u"b"_s, EntryStatus::Idle }, { u"c"_s, EntryStatus::Unavailable } },
        { u"a"_s, u"b"_s, u"c"_s, u"d"_s },
        {},
        {},
        { u"a"_s, u"b"_s, u"c"_s, u"d"_s },
        0,
        1,
        u"0 mounted · 1 unavailable · 4 of 4 sources shown"_s },
    { "AHiddenUnavailableSourceIsNotCounted",
        { device(u"Studio"_s), account(u"a"_s) },
        { u"Studio"_s },
        { { u"Studio"_s, EntryStatus::Unavailable }, { u"a"_s, EntryStatus::Unavailable } },
        { u"a"_s },
        {},
        { u"Studio"_s },
        { u"a"_s },
        0,
        1,
        u"0 mounted · 1 unavailable · 1 of 2 sources shown"_s },
    // Hidden ids of sources that are gone, and ids differing only in case, hide nothing.
    { "StaleAndCaseDifferentHiddenIdsHideNothing",
        { account(u"Docs"_s) },
        { u"docs"_s, u"gone"_s },
        { { u"Docs"_s, EntryStatus::Online } },
        { u"Docs"_s },
        {},
        {},
        { u"Docs"_s },
        1,
        0,
        u"1 mounted · 0 unavailable · 1 of 1 source shown"_s },
    { "OddNamesAreKeptVerbatim",
        { account(kQuoted), account(u" spaced  name "_s) },
        { u" spaced  name "_s },
        { { kQuoted, EntryStatus::Online } },
        { kQuoted, u" spaced  name "_s },
        {},
        {},
        { kQuoted },
        1,
        0,
        u"1 mounted · 0 unavailable · 1 of 2 sources shown"_s },
};

// Empty because the test needs no shared state; it only fixes the type of the parameter.
class MountingSourcesTest : public ::testing::TestWithParam<SourcesCase>
{
};

TEST_P(MountingSourcesTest, GroupsAndCountsTheShownSources)
{
    const SourcesCase &c = GetParam();
    const MountingSources sources = MountingSources::derive(c.entries, c.disabled, c.status);
    // The full list must come through unchanged, hidden entries included.
    EXPECT_EQ(ids(sources.all), ids(c.entries));
    EXPECT_EQ(ids(sources.cloud), c.cloud);
    EXPECT_EQ(ids(sources.thisMac), c.thisMac);
    EXPECT_EQ(ids(sources.devices), c.devices);
    EXPECT_EQ(ids(sources.shown), c.shown);
    EXPECT_EQ(sources.mountedCount, c.mounted);
    EXPECT_EQ(sources.unavailableCount, c.unavailable);
    EXPECT_EQ(sources.countsLine(), c.counts);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases,
    MountingSourcesTest,
    ::testing::ValuesIn(kSourcesCases),
    [](const ::testing::TestParamInfo<SourcesCase> &info) { return std::string(info.param.name); });

} // namespace
