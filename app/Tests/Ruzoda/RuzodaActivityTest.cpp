/*
 * Checks how the manager stores, trims and reads back its activity log and its transfer-rate
 * samples, and how it treats state files it can only partly read. Most tests write a JSON state
 * file first and then call makeManager(), because the file is taken in at that point. They go on
 * to append events or refresh a scripted status, and save. Results are read through the manager's
 * queries or by decoding the saved bytes again. Dates are seconds counted from the fixture's
 * now(), so exact comparisons hold only while that clock stands still; step() moves it.
 */
#include <QDir>

#include "Ruzoda/RuzodaStateFiles.h"
#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using ActivityEvent = RuzodaManager::ActivityEvent;
using Kind = ActivityEvent::Kind;

namespace
{

constexpr double kDay = 86400;
const QString kActivity = u"ruzoda-activity.json"_s;

class RuzodaActivity : public RuzodaTest
{
protected:
    // Gives a time in the unit the state files use, as an offset from now(): t(-29 * kDay) is 29
    // days ago. Two calls with the same offset are equal as long as step() was not called in
    // between.
    double t(double secondsFromNow = 0) const
    {
        return Ruzoda::referenceSeconds(now()) + secondsFromNow;
    }

    // A complete event as the file holds it. Tests make an unreadable one from it by erasing a key
    // or passing a kind the manager does not know, so the defaults here must stay loadable.
    json storedEvent(double date, const char *kind = "connected", const char *peer = "P")
    {
        return { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() },
            { "date", date },
            { "kind", kind },
            { "peer", peer },
            { "name", "Mac" },
            { "text", "Connected" },
            { "category", "" },
            { "fileCount", 0 } };
    }

    // The in-memory counterpart of storedEvent, for events that go in through appendActivity. The
    // id is new on each call, which lets a test recognise one event among many.
    ActivityEvent made(Kind kind, const QString &peer, double date)
    {
        ActivityEvent e;
        e.id = QUuid::createUuid();
        e.date = date;
        e.kind = kind;
        e.peer = peer;
        e.name = u"Mac"_s;
        e.text = u"Connected"_s;
        return e;
    }

    // Status replies with these devices (peer, connected, rateIn, rateOut).
    void scriptStatus(const json &devices)
    {
        m_daemon.setScript({ { "replies", { { "status", { { { "reply", reply({ { "devices", devices } }) } } } } } } });
    }

    // Copies of unreadable files carry this marker in their names, followed by a suffix, so they
    // are found by the marker and not by a full name.
    QStringList asideFiles() const
    {
        return stateEntries().filter(u".unreadable-"_s);
    }
};

TEST_F(RuzodaActivity, LoadKeepsThirtyDaysOfEventsAndSamplesAndDropsEmptyKeys)
{
    // Each list holds one entry past the thirty days and one inside them, while OLD has only a
    // sample of 40 days ago. Trimming leaves one event, one sample under "all" and nothing under
    // OLD.
    const json file = { { "events", { storedEvent(t(-31 * kDay)), storedEvent(t(-29 * kDay)) } },
        { "hist",
            { { "all",
                  { { { "t", t(-31 * kDay) }, { "i", 1 }, { "o", 1 } },
                      { { "t", t(-29 * kDay) }, { "i", 2 }, { "o", 2 } } } },
                { "OLD", { { { "t", t(-40 * kDay) }, { "i", 1 }, { "o", 1 } } } } } } };
    writeState(kActivity, QByteArray::fromStdString(file.dump()));
    RuzodaManager &manager = makeManager();
    ASSERT_EQ(manager.activityLog().size(), 1);
    EXPECT_DOUBLE_EQ(manager.activityLog()[0].date, t(-29 * kDay));
    // The query reaches back 60 days, so the 31-day-old sample is absent because the load dropped
    // it and not because the range left it out.
    EXPECT_EQ(manager.historySamples(u"all"_s, now().addDays(-60), now()).size(), 1);
    EXPECT_TRUE(manager.historySamples(u"OLD"_s, now().addDays(-60), now()).isEmpty());
    // Trimming at load does not count as a change: the save finds nothing to write, and the file
    // still holds the old entries byte for byte.
    await(manager.saveActivityIfDirty());
    EXPECT_EQ(readState(kActivity), QByteArray::fromStdString(file.dump())) << "a load alone writes nothing";
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(RuzodaActivity, OneBadEventNoLongerErasesTheHistoryAndTheFileIsKeptAsideBeforeTheNextSave)
{
    // Two of the three events cannot be read, one for a missing key and one for the unknown kind
    // "beamed". The middle one and the sample must survive them.
    json bad = storedEvent(t(-kDay));
    bad.erase("category");
    const json file = { { "events", { bad, storedEvent(t(-2 * kDay)), storedEvent(t(-kDay), "beamed") } },
        { "hist", { { "all", { { { "t", t(-kDay) }, { "i", 1 }, { "o", 2 } } } } } } };
    const QByteArray original = QByteArray::fromStdString(file.dump());
    writeState(kActivity, original);
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(manager.activityLog().size(), 1);
    EXPECT_EQ(manager.historySamples(u"all"_s, now().addDays(-2), now()).size(), 1);

    // The append makes the log dirty, so the next save really writes. That write would lose the
    // two unreadable events, which is why the original bytes must be set aside first.
    manager.appendActivity(made(Kind::Paused, u"P"_s, t()));
    await(manager.saveActivityIfDirty());
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside[0].startsWith(u"ruzoda-activity.json.unreadable-"_s));
    EXPECT_EQ(readState(aside[0]), original);
    const RuzodaStateFiles::Activity written = RuzodaStateFiles::decodeActivity(readState(kActivity));
    EXPECT_FALSE(written.unreadable);
    // One event that survived the load plus the appended one.
    EXPECT_EQ(written.events.size(), 2);
    EXPECT_EQ(written.hist.at(u"all"_s).size(), 1);

    // Only the first save keeps the file aside.
    manager.appendActivity(made(Kind::Resumed, u"P"_s, t()));
    await(manager.saveActivityIfDirty());
    EXPECT_EQ(asideFiles().size(), 1);
}

TEST_F(RuzodaActivity, AFileThatDoesNotParseIsKeptAsideAndReplaced)
{
    // The text breaks off in the middle of an event, so there is nothing to salvage. The log
    // starts empty, yet the broken bytes are still kept when the first save replaces them.
    writeState(kActivity, "{\"events\":[{\"id\":");
    RuzodaManager &manager = makeManager();
    EXPECT_TRUE(manager.activityLog().isEmpty());
    manager.appendActivity(made(Kind::Connected, u"P"_s, t()));
    await(manager.saveActivityIfDirty());
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(readState(asideFiles()[0]), "{\"events\":[{\"id\":");
    EXPECT_EQ(RuzodaStateFiles::decodeActivity(readState(kActivity)).events.size(), 1);
}

TEST_F(RuzodaActivity, ExtraKeysLoadAndAreGoneAfterTheNextSave)
{
    // Unknown keys, in an event or at the top level, do not make a file unreadable: no copy is set
    // aside, and the next save writes just the keys the manager knows.
    json e = storedEvent(t(-60));
    e["colour"] = "red";
    writeState(kActivity,
        QByteArray::fromStdString(json { { "events", { e } }, { "hist", json::object() }, { "v", 2 } }.dump()));
    RuzodaManager &manager = makeManager();
    ASSERT_EQ(manager.activityLog().size(), 1);
    manager.appendActivity(made(Kind::Connected, u"P"_s, t()));
    await(manager.saveActivityIfDirty());
    EXPECT_TRUE(asideFiles().isEmpty());
    const QByteArray saved = readState(kActivity);
    EXPECT_FALSE(saved.contains("colour"));
    EXPECT_FALSE(saved.contains("\"v\""));
}

TEST_F(RuzodaActivity, TheLogKeepsTheNewestFiveThousandAfterAnAppend)
{
    // The events lie one second apart, from 6000 seconds ago to 1 second ago, oldest first.
    json events = json::array();
    for (int n = 0; n < 6000; ++n)
        events.push_back(storedEvent(t(-6000 + n)));
    writeState(kActivity, QByteArray::fromStdString(json { { "events", events }, { "hist", json::object() } }.dump()));
    RuzodaManager &manager = makeManager();
    EXPECT_EQ(manager.activityLog().size(), 6000) << "the limit is not applied at load";
    const QUuid newest = QUuid::createUuid();
    ActivityEvent e = made(Kind::Sent, u"P"_s, t());
    e.id = newest;
    manager.appendActivity(e);
    // The append makes 6001 events, so the 1001 oldest go, those of 6000 to 5000 seconds ago. The
    // first one left is at -4999 and the appended one is last.
    ASSERT_EQ(manager.activityLog().size(), 5000);
    EXPECT_DOUBLE_EQ(manager.activityLog().first().date, t(-4999));
    EXPECT_EQ(manager.activityLog().last().id, newest);
}

// A device's name comes from the other device: each of up to 5,000 events holds it, so a huge name or
// one that breaks lines or turns text around is kept clean and short, from a file and on append alike.
TEST_F(RuzodaActivity, DeviceNamesAreKeptCleanAndShort)
{
    json stored = storedEvent(t(-10));
    // The line feed, the escape character and the direction override (the three bytes E2 80 AE)
    // are taken out, but the printable "[2J" stays. "Evil[2J" is 7 characters, so 57 of the y's
    // fill the name up to 64.
    stored["name"] = "Evil\n\x1b[2J\xE2\x80\xAE" + std::string(1'000'000, 'y');
    writeState(kActivity, QByteArray::fromStdString(json { { "events", { stored } }, { "hist", json::object() } }.dump()));
    RuzodaManager &manager = makeManager();
    ASSERT_EQ(manager.activityLog().size(), 1);
    const QString loaded = manager.activityLog()[0].name;
    // Compared inside EXPECT_TRUE so that a failure prints the length and not a name that may be a
    // million characters long.
    EXPECT_TRUE(loaded == u"Evil[2J"_s + QString(57, u'y')) << loaded.size();

    struct Case {
        QString sent;
        QString kept;
    };
    // Each face takes two UTF-16 units, so the 64 characters that are kept are 128 units. A limit
    // counted in units would keep 32 faces.
    QString faces;
    for (int i = 0; i < 70; ++i)
        faces += u"😀"_s;
    const QList<Case> cases = {
        { u"Mac\u2028mini\u202E\u2066"_s, u"Macmini"_s },
        { u"  Ben\u0000's\u0085 iMac \t"_s, u"Ben's iMac"_s },
        { faces, faces.left(128) },
        { u"Zoë's MacBook"_s, u"Zoë's MacBook"_s },
    };
    for (const Case &c : cases) {
        ActivityEvent e = made(Kind::Connected, u"P"_s, t());
        e.name = c.sent;
        manager.appendActivity(e);
        EXPECT_EQ(manager.activityLog().last().name, c.kept) << c.sent.left(20).toStdString();
    }
}

TEST_F(RuzodaActivity, AnAppendDropsEventsOlderThanThirtyDaysButKeepsOneExactlyAtTheCutoff)
{
    RuzodaManager &manager = makeManager();
    // Exactly thirty days old is still kept, and one second more is too old. The too-old event is
    // appended after the one at the cutoff, so the log's order alone cannot explain which one is
    // missing.
    manager.appendActivity(made(Kind::Connected, u"P"_s, t(-30 * kDay)));
    manager.appendActivity(made(Kind::Connected, u"P"_s, t(-30 * kDay - 1)));
    manager.appendActivity(made(Kind::Connected, u"P"_s, t()));
    ASSERT_EQ(manager.activityLog().size(), 2);
    EXPECT_DOUBLE_EQ(manager.activityLog()[0].date, t(-30 * kDay));
}

TEST_F(RuzodaActivity, SamplesAreTakenAtMostEveryThirtySecondsAndWithoutDevicesAllIsZero)
{
    scriptStatus(json::array());
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    // This save leaves nothing pending. The save at the end can then bring the file to two samples
    // only if taking a sample marks the log as changed.
    await(manager.saveActivityIfDirty());
    // Ten seconds after the first sample is too soon for another. The next step brings the
    // distance to exactly 30 seconds, which is enough, so three refreshes give two samples.
    step(10);
    await(manager.refreshStatus());
    step(20);
    await(manager.refreshStatus());
    const QList<RuzodaManager::HistSample> all = manager.historySamples(u"all"_s, now().addDays(-1), now());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].i, 0);
    EXPECT_EQ(all[0].o, 0);
    await(manager.saveActivityIfDirty());
    EXPECT_EQ(RuzodaStateFiles::decodeActivity(readState(kActivity)).hist.at(u"all"_s).size(), 2);
}

TEST_F(RuzodaActivity, ConnectedDevicesAreSummedUnderAllAndEachHasItsOwnList)
{
    // B's rateOut is not a number and counts as 0, and C is not connected, so its 999 is left out.
    // "all" therefore gets 100 + 50.5 = 150.5 in and 5 + 0 = 5 out.
    scriptStatus({ { { "peer", "A" }, { "connected", true }, { "rateIn", 100 }, { "rateOut", 5 } },
        { { "peer", "B" }, { "connected", true }, { "rateIn", 50.5 }, { "rateOut", "lots" } },
        { { "peer", "C" }, { "connected", false }, { "rateIn", 999 } } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    const auto at = [&](const QString &key) {
        // A range that starts and ends at now() finds just the sample taken at this very moment,
        // since both ends count.
        return manager.historySamples(key, now(), now());
    };
    ASSERT_EQ(at(u"all"_s).size(), 1);
    EXPECT_DOUBLE_EQ(at(u"all"_s)[0].i, 150.5);
    EXPECT_DOUBLE_EQ(at(u"all"_s)[0].o, 5);
    ASSERT_EQ(at(u"B"_s).size(), 1);
    EXPECT_DOUBLE_EQ(at(u"B"_s)[0].o, 0);
    EXPECT_TRUE(at(u"C"_s).isEmpty());
}

TEST_F(RuzodaActivity, ADisconnectedDevicesListKeepsItsOldSamples)
{
    const json file = { { "events", json::array() },
        { "hist", { { "A", { { { "t", t(-29 * kDay) }, { "i", 1 }, { "o", 1 } } } } } } };
    writeState(kActivity, QByteArray::fromStdString(file.dump()));
    scriptStatus(json::array());
    RuzodaManager &manager = makeManager();
    // The sample was 29 days old at load and is 31 days old now. A is missing from the status,
    // gets no new sample, and so its list is not trimmed.
    step(2 * kDay);
    await(manager.refreshStatus());
    EXPECT_EQ(manager.historySamples(u"A"_s, now().addDays(-40), now()).size(), 1) << "trimmed only on a new sample";
}

TEST_F(RuzodaActivity, RangeQueriesIncludeBothEndsAndAnUnknownKeyIsEmpty)
{
    const json file = { { "events", json::array() },
        { "hist",
            { { "all",
                { { { "t", t(-100) }, { "i", 1 }, { "o", 1 } },
                    { { "t", t(-50) }, { "i", 2 }, { "o", 2 } },
                    { { "t", t(-10) }, { "i", 3 }, { "o", 3 } } } } } } };
    writeState(kActivity, QByteArray::fromStdString(file.dump()));
    RuzodaManager &manager = makeManager();
    // Both ends fall exactly on a sample, at -100 and at -50, and both are returned; the one at
    // -10 lies outside.
    const QList<RuzodaManager::HistSample> got =
        manager.historySamples(u"all"_s, now().addSecs(-100), now().addSecs(-50));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].i, 1);
    EXPECT_EQ(got[1].i, 2);
    EXPECT_TRUE(manager.historySamples(u"nobody"_s, now().addDays(-1), now()).isEmpty());
}

TEST_F(RuzodaActivity, LastTransferAndEarliestDate)
{
    RuzodaManager &manager = makeManager();
    // An empty log gives no value at all, not a date of zero or a blank event.
    EXPECT_FALSE(manager.earliestActivityDate());
    EXPECT_FALSE(manager.lastTransferEvent(std::nullopt));

    // The transfers come first, and two newer events that are not transfers follow, so simply
    // taking the last entry of the log would fail.
    ActivityEvent sentToX = made(Kind::Sent, u"X"_s, t(-30));
    ActivityEvent receivedNoPeer = made(Kind::Received, QString(), t(-20));
    ActivityEvent sentToY = made(Kind::Sent, u"Y"_s, t(-15));
    manager.appendActivity(sentToX);
    manager.appendActivity(receivedNoPeer);
    manager.appendActivity(sentToY);
    manager.appendActivity(made(Kind::Connected, u"X"_s, t(-10)));
    manager.appendActivity(made(Kind::Paused, u"X"_s, t(-5)));

    struct Case {
        std::optional<QString> peer;
        QUuid expected;
    };
    // An event without a peer matches whichever device is asked for. X therefore gets the one
    // received at -20, not its own from -30, and the unknown Z gets it too. Y has a newer one of
    // its own at -15, which is also the answer when no device is named.
    for (const Case &c : { Case { std::nullopt, sentToY.id },
             Case { u"X"_s, receivedNoPeer.id },
             Case { u"Y"_s, sentToY.id },
             Case { u"Z"_s, receivedNoPeer.id } }) {
        SCOPED_TRACE(c.peer.value_or(u"<none>"_s).toStdString());
        const std::optional<ActivityEvent> got = manager.lastTransferEvent(c.peer);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->id, c.expected);
    }
    ASSERT_TRUE(manager.earliestActivityDate());
    EXPECT_EQ(*manager.earliestActivityDate(), Ruzoda::fromReferenceSeconds(t(-30)));
}

TEST_F(RuzodaActivity, EarliestDateLooksAtTheFirstSampleOfEveryKey)
{
    // The oldest date sits under a device's key, older than the event and than the first sample of
    // "all", so looking at just one of these places would give -100 or -200.
    const json file = { { "events", { storedEvent(t(-100)) } },
        { "hist",
            { { "A", { { { "t", t(-500) }, { "i", 1 }, { "o", 1 } } } },
                { "all", { { { "t", t(-200) }, { "i", 1 }, { "o", 1 } } } } } } };
    writeState(kActivity, QByteArray::fromStdString(file.dump()));
    EXPECT_EQ(makeManager().earliestActivityDate(), Ruzoda::fromReferenceSeconds(t(-500)));
}

TEST_F(RuzodaActivity, DevicesFileWithABadEntryKeepsTheGoodOnesAndIsKeptAsideBeforeTheFirstSave)
{
    // The entry for A has no readWrite key and is left out, while B loads.
    const QByteArray original =
        R"([{"peer":"A","name":"a","addedAt":10.25},{"peer":"B","name":"b","addedAt":0,"readWrite":false}])";
    writeState(u"ruzoda-devices.json"_s, original);
    RuzodaManager &manager = makeManager();
    ASSERT_EQ(manager.devices().size(), 1);
    EXPECT_EQ(manager.devices()[0].peer, u"B"_s);
    EXPECT_EQ(readState(u"ruzoda-devices.json"_s), original) << "reading changes nothing";
    // The save writes only what was loaded, so A would be lost here without the copy made first.
    // The second save finds a file the manager wrote itself and sets nothing aside.
    ASSERT_TRUE(manager.saveDevices());
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readState(aside[0]), original);
    EXPECT_EQ(readState(u"ruzoda-devices.json"_s), R"([{"peer":"B","name":"b","addedAt":0,"readWrite":false}])");
    ASSERT_TRUE(manager.saveDevices());
    EXPECT_EQ(asideFiles().size(), 1);
}

} // namespace
