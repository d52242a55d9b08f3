// The daemon's event lines as the manager handles them: transfers and their scraps, fetched
// files on the clipboard with their notice, coalesced status events and what is dropped.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include "Platform/Pasteboard.h"
#include "Platform/UserNotifier.h"
#include "Ruzoda/HelperChannel.h"
#include "RuzodaFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingNotifications.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Feeds event objects to the manager's handleEvent() and checks what they change: the table of
// active transfers, the file scraps in the store, the clipboard and the notices. A scrap has to be
// in the store before the event that concerns it, and the tests look it up again by id afterwards.
// Status events are also sent by the scripted daemon itself, because there the timing between
// events and refreshes is what counts.
class RuzodaEventsTest : public RuzodaTest
{
protected:
    // A file scrap, added to the store: from the clipboard (this Mac sends it), or a file P1
    // offered under `fileID`.
    JunkItem addFileScrap(JunkSource source, const QString &fileID = {}, double progress = 0)
    {
        JunkItem item;
        item.id = QUuid::createUuid();
        item.kind = JunkKind::FileRef;
        item.plainText = u"report.pdf"_s;
        item.source = source;
        // Creation and expiry both follow the fixture's clock, so the scrap has a full day left
        // when the event arrives.
        item.createdAt = m_now;
        item.expiresAt = m_now.addDays(1);
        // Without a file id the peer stays unset too. That is the state of an outgoing file before
        // a transfer event mentions it.
        if (!fileID.isEmpty()) {
            item.ruzodaFileID = fileID;
            item.ruzodaPeer = u"P1"_s;
        }
        item.ruzodaProgress = progress;
        m_junk->add(item);
        // The caller gets a copy that later events do not touch; its id is the key for finding the
        // stored item.
        return item;
    }

    JunkItem outgoingFile()
    {
        return addFileScrap(JunkSource::Clipboard);
    }

    // Gives null for an unknown id. Call it after the event, since the copy from addFileScrap()
    // still shows the state before it.
    const JunkItem *find(const QUuid &id) const
    {
        for (const JunkItem &item : m_junk->items()) {
            if (item.id == id)
                return &item;
        }
        return nullptr;
    }

    static json transfer(json fields)
    {
        return { { "event", "transfer" }, { "transfer", std::move(fields) } };
    }
};

struct TransferCase {
    const char *name;
    json payload;
    std::optional<QString> state; // of the outgoing scrap afterwards
    double progress;
    bool listed; // an entry of the peer in activeTransfers
    QString direction;
};

// The fraction is sent / total: 50 of 200 gives 0.25, and a total of 0 gives 0.0 instead of a
// division. A finished transfer puts the fraction back to 0.0 even at 9 of 9. Values of the wrong
// type count as absent, so "dir": 7 is a send and "done": "yes" is not finished.
const std::vector<TransferCase> kTransfers = {
    { "WithoutDirIsASend", { { "peer", "P1" }, { "name", "report.pdf" }, { "sent", 50 }, { "total", 200 } },
        u"sending"_s, 0.25, true, u"send"_s },
    { "ZeroTotalIsNoProgress", { { "peer", "P1" }, { "dir", "send" }, { "sent", 50 }, { "total", 0 } }, u"sending"_s,
        0.0, true, u"send"_s },
    { "DoneAndOkIsSent", { { "peer", "P1" }, { "done", true }, { "ok", true }, { "sent", 9 }, { "total", 9 } },
        u"sent"_s, 0.0, true, u"send"_s },
    { "DoneNotOkIsFailed", { { "peer", "P1" }, { "dir", "send" }, { "done", true }, { "ok", false } }, u"failed"_s,
        0.0, true, u"send"_s },
    { "MistypedValuesTakeDefaults",
        { { "peer", "P1" }, { "dir", 7 }, { "sent", "50" }, { "total", "x" }, { "done", "yes" } }, u"sending"_s, 0.0,
        true, u"send"_s },
    { "AReceiveLeavesTheOutgoingScrapAlone", { { "peer", "P1" }, { "dir", "receive" }, { "sent", 1 }, { "total", 2 } },
        std::nullopt, 0.0, true, u"receive"_s },
    { "WithoutPeerIsDropped", { { "name", "x" }, { "sent", 1 }, { "total", 2 } }, std::nullopt, 0.0, false, {} },
    { "AnEmptyPeerIsDropped", { { "peer", "" }, { "sent", 1 }, { "total", 2 } }, std::nullopt, 0.0, false, {} },
};

void PrintTo(const TransferCase &c, std::ostream *os)
{
    *os << c.name;
}

class TransferEvents : public RuzodaEventsTest, public testing::WithParamInterface<TransferCase>
{
};

TEST_P(TransferEvents, Handle)
{
    const TransferCase &c = GetParam();
    RuzodaManager &manager = makeManager();
    // Present in every case, also for receives and dropped events, so that a state set by mistake
    // would show up on it.
    const JunkItem sending = outgoingFile();
    manager.handleEvent(transfer(c.payload));
    const JunkItem *after = find(sending.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ruzodaState, c.state);
    EXPECT_DOUBLE_EQ(after->ruzodaProgress, c.progress);
    const auto entry = manager.activeTransfers().find(u"P1"_s);
    // Must be an ASSERT: if an expected entry is missing, the test stops here and does not
    // dereference the end iterator below.
    ASSERT_EQ(entry != manager.activeTransfers().end(), c.listed);
    if (c.listed) {
        EXPECT_EQ(entry->second.direction, c.direction);
    }
}

INSTANTIATE_TEST_SUITE_P(RuzodaEvents, TransferEvents, testing::ValuesIn(kTransfers),
    [](const testing::TestParamInfo<TransferCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaEventsTest, AFinishedTransferLeavesAfterItsLingerUnlessANewOneReplacedIt)
{
    RuzodaManager &manager = makeManager();
    QElapsedTimer timer;
    // Started before the events, so the measured time covers the whole linger and some overhead.
    timer.start();
    manager.handleEvent(transfer({ { "peer", "P1" }, { "done", true }, { "ok", false } }));
    manager.handleEvent(transfer({ { "peer", "P2" }, { "done", true }, { "ok", true } }));
    // Within the linger P2 starts another transfer: that entry stays.
    manager.handleEvent(transfer({ { "peer", "P2" }, { "sent", 1 }, { "total", 10 } }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.activeTransfers().count(u"P1"_s); }, 6000));
    // The linger is 2.5 s. A coarse timer may fire up to 5 % early and the elapsed time is read
    // in whole milliseconds after its own start, so the bound leaves 10 %: the check is that
    // the entry lingers at all, never how closely the timer keeps time.
    EXPECT_GE(timer.elapsed(), 2250) << "the linger is 2.5 s";
    // P2's first transfer ended right after P1's, so its removal falls due at nearly the same
    // moment. The extra wait lets it pass before the test checks that the newer entry is still
    // there.
    QTest::qWait(200);
    ASSERT_TRUE(manager.activeTransfers().count(u"P2"_s));
    EXPECT_FALSE(manager.activeTransfers().at(u"P2"_s).done);
    // A total of 10 identifies the entry as the second transfer, since the finished one carried no
    // total.
    EXPECT_EQ(manager.activeTransfers().at(u"P2"_s).total, 10);
}

TEST_F(RuzodaEventsTest, AFetchedFileGoesToTheClipboardWithOneNoticeAndIsNotSharedBack)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingNotifications server;
    // The recording server has to be on the bus before the notifier's client connects and sends to
    // it.
    ASSERT_TRUE(server.serveOn(bus));
    const QString state = m_home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    UserNotifier::Options notifierOptions;
    notifierOptions.connection = bus.newClient();
    notifierOptions.recordPath = state + u"/notifications-delivered.json"_s;
    UserNotifier notifier(notifierOptions);
    NotificationDrain::Options drainOptions;
    drainOptions.stateFolder = state;
    drainOptions.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The drain keeps a pointer to the notifier. Declared later, it is destroyed first, so the
    // pointer stays valid for as long as the drain exists.
    drainOptions.notifier = &notifier;
    NotificationDrain drain(drainOptions);
    // Set before makeManager(), so that the manager made next reports to this drain.
    m_notifications = &drain;
    RuzodaManager &manager = makeManager();

    const JunkItem offered = addFileScrap(JunkSource::Ruzoda, u"F1"_s);
    // The space in the file name checks that the path survives the way through a file URL and
    // back.
    const QString path = m_home.file(u".velmora/state/ruzoda/ruzoda-received/pulled/Holiday Plan.key"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("slides");
    file.close();

    // Cleared by hand so that finding it set after the event can only be the event's doing.
    manager.setSuppressNextOutgoing(false);
    Pasteboard::setString(u"before"_s);
    manager.handleEvent({ { "event", "fetch-done" }, { "transfer", { { "id", "F1" }, { "ok", true }, { "path", path.toStdString() } } } });

    const QList<QUrl> urls = Pasteboard::fileURLs();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first().toLocalFile(), path);
    // Putting the file on the clipboard is itself a clipboard change. The flag marks the next one
    // as the manager's own, so the file is not sent straight back to the devices.
    EXPECT_TRUE(manager.suppressNextOutgoing());
    const JunkItem *done = find(offered.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->fileRefPath, path);
    EXPECT_EQ(done->ruzodaState, u"sent"_s);
    // Waits until nothing is pending as well, so that a second notice would have arrived before
    // the count is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty() && !notifier.hasPendingWork(); }, 10000));
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown.first().summary, u"Received"_s);
    EXPECT_EQ(server.shown.first().body, u"“Holiday Plan.key” received — copied to the clipboard, ready to paste."_s);
}

struct FailedFetchCase {
    const char *name;
    json payload;
    bool told; // the scrap heard of it (its fraction reset, no path)
};

// NotOk carries a path that must be ignored. WithoutId looks like a success, but it names no scrap
// and must not reach the clipboard either.
const std::vector<FailedFetchCase> kFailedFetches = {
    { "NotOk", { { "id", "F1" }, { "ok", false }, { "path", "/tmp/x" } }, true },
    { "OkWithoutPath", { { "id", "F1" }, { "ok", true } }, true },
    { "OkWithAnEmptyPath", { { "id", "F1" }, { "ok", true }, { "path", "" } }, true },
    { "WithoutId", { { "ok", true }, { "path", "/tmp/x" } }, false },
};

void PrintTo(const FailedFetchCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedFetches : public RuzodaEventsTest, public testing::WithParamInterface<FailedFetchCase>
{
};

TEST_P(FailedFetches, LeaveTheClipboardAlone)
{
    const FailedFetchCase &c = GetParam();
    RuzodaManager &manager = makeManager();
    // Starts at 0.5 so that a reset can be seen: 0.0 afterwards means the scrap was told of the
    // failure, 0.5 that it was not.
    const JunkItem offered = addFileScrap(JunkSource::Ruzoda, u"F1"_s, 0.5);
    manager.setSuppressNextOutgoing(false);
    Pasteboard::setString(u"untouched"_s);
    manager.handleEvent({ { "event", "fetch-done" }, { "transfer", c.payload } });
    EXPECT_EQ(Pasteboard::string(), u"untouched"_s);
    EXPECT_FALSE(manager.suppressNextOutgoing());
    const JunkItem *after = find(offered.id);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->fileRefPath);
    EXPECT_DOUBLE_EQ(after->ruzodaProgress, c.told ? 0.0 : 0.5);
}

INSTANTIATE_TEST_SUITE_P(RuzodaEvents, FailedFetches, testing::ValuesIn(kFailedFetches),
    [](const testing::TestParamInfo<FailedFetchCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaEventsTest, StatusEventsWithinTheWindowCauseOneRefreshAndOneAfterItsStartAnother)
{
    const json status = { { "event", "status" } };
    // The daemon writes three status events at once, and one more after its first status reply.
    m_daemon.setScript({ { "atStart", { status.dump(), status.dump(), status.dump() } },
        { "replies", { { "status", json::array({ { { "after", { status.dump() } } }, json::object() }) } } } });
    RuzodaManager &manager = makeManager();
    // The signal count stands for completed refreshes; the daemon's command log is compared with
    // it at the end.
    QSignalSpy statuses(&manager, &RuzodaManager::statusesChanged);
    QElapsedTimer timer;
    timer.start();
    // The test asks for no refresh itself. Starting the daemon makes it write its three events,
    // and these must lead to the first refresh as a group.
    manager.channel().ensureRunning();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.size() == 1; }, 5000));
    // The bound lies 50 ms below the 0.7 s wait, because a coarse timer may fire up to 5 % (35 ms)
    // early.
    EXPECT_GE(timer.elapsed(), 650) << "the refresh waits 0.7 s after the first event";
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.size() == 2; }, 5000));
    // Longer than the 0.7 s window, so a third refresh would have begun by now. The second status
    // reply is followed by no event, which ends the chain.
    QTest::qWait(1000);
    EXPECT_EQ(m_daemon.commands().count(u"status"_s), 2) << m_daemon.commands().join(u' ').toStdString();
    EXPECT_EQ(statuses.size(), 2);
}

TEST_F(RuzodaEventsTest, UnknownAndMalformedEventsChangeNothing)
{
    RuzodaManager &manager = makeManager();
    const JunkItem sending = outgoingFile();
    QSignalSpy transfers(&manager, &RuzodaManager::activeTransfersChanged);
    // Event names are matched with their case, so "Transfer" is unknown. The others have an event
    // or transfer field that is missing or of the wrong type, or are an array where an object is
    // needed; none of these may throw or leave an entry.
    const std::vector<json> events = {
        { { "event", "hello" }, { "transfer", { { "peer", "P1" } } } },
        { { "event", "Transfer" }, { "transfer", { { "peer", "P1" } } } },
        { { "event", 3 } },
        { { "transfer", { { "peer", "P1" } } } },
        { { "event", "transfer" } },
        { { "event", "transfer" }, { "transfer", "P1" } },
        { { "event", "transfer" }, { "transfer", json::array({ { { "peer", "P1" } } }) } },
        { { "event", "fetch-done" }, { "transfer", nullptr } },
        json::array({ "event", "status" }),
        { { "event", "transfer" },
            { "transfer", { { "peer", std::string(1 << 20, 'p') }, { "dir", "sideways" }, { "sent", -5 } } } },
    };
    for (const json &event : events)
        manager.handleEvent(event);
    // Only the oversized peer is a real (if odd) transfer; a direction outside the two moves no scrap.
    EXPECT_EQ(transfers.size(), 1);
    EXPECT_EQ(manager.activeTransfers().size(), 1u);
    // The outgoing scrap would have a state if "sideways" had been taken for a send.
    EXPECT_FALSE(find(sending.id)->ruzodaState);
    // Longer than the 0.7 s that a status refresh waits, so a refresh asked for by mistake would
    // have started the daemon by the next line.
    QTest::qWait(900);
    EXPECT_TRUE(m_daemon.launches().isEmpty()) << "no status refresh was asked for";
}

} // namespace
