// This Mac's sharing requests against the scripted daemon: the pairing window, the code,
// answers to waiting devices and each device's folder list.
#include "RuzodaFixture.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr auto once = onceReplying;

// The message expected in the rows that need the daemon but run without one.
const QString kUnreachable = u"Couldn't reach the Ruzoda helper."_s;

class RuzodaSharingTest : public RuzodaTest
{
protected:
    // The requests sent with that command, parsed.
    QList<json> sent(const char *cmd) const
    {
        // Requests that did not parse to an object are passed over before value() is called,
        // because value() throws on a json that is no object. A request without a cmd reads as an
        // empty string and so does not match.
        QList<json> out;
        for (const FakeRavelind::Request &r : m_daemon.requests()) {
            if (r.parsed.is_object() && r.parsed.value("cmd", "") == cmd)
                out << r.parsed;
        }
        return out;
    }
    // A sharing status listing one device with these folders.
    static json sharingWith(json folders)
    {
        // The folders go into the reply as given, so a caller can leave out keys such as name or
        // rw to see what the manager makes of it.
        return { { "sharing-status",
            once({ { "ok", true }, { "shareDevices", { { { "peer", "P1" }, { "name", "Studio" }, { "folders", folders } } } } }) } };
    }
};

// run starts one request and hands back its future. shareError is the error left once that future
// has finished, with nullopt for none, and commands is the complete, ordered list of what the
// daemon got by then.
struct RequestCase {
    const char *name;
    std::function<QFuture<void>(RuzodaManager &)> run;
    json script; // null: no daemon
    std::optional<QString> shareError;
    QStringList commands;
};

std::vector<RequestCase> requestCases()
{
    const auto rotate = [](RuzodaManager &m) { return m.rotateCode(); };
    const auto confirm = [](RuzodaManager &m) { return m.confirmPairing(u"Q"_s); };
    const auto shares = [](RuzodaManager &m) {
        return m.setDeviceShares(u"P1"_s, { { u"/h/Docs"_s, u"Docs"_s, u"/h/Docs"_s, true } });
    };
    // What follows a request that refreshes: first the sharing status, then the pending pairings.
    // Rows append it to their own command, since the lists are compared in order.
    const QStringList refreshed { u"sharing-status"_s, u"pending-pairings"_s };
    // An error is shown trimmed and with a capital, so "  no code\n" becomes "No code". Whether a
    // refresh follows a failure differs: confirming still refreshes, rotating and setting shares
    // do not. Rejecting drops the error and refreshes, and opening the window without a daemon
    // reports none. An empty object as script is not null, so "Shares" runs with the daemon
    // present.
    return {
        { "RotateWithoutDaemon", rotate, nullptr, kUnreachable, {} },
        { "RotateError", rotate, { { "rotate-code", once({ { "ok", false }, { "error", "  no code\n" } }) } },
            u"No code"_s, { u"rotate-code"_s } },
        { "Rotate", rotate, { { "rotate-code", once({ { "ok", true }, { "code", "NEW1-NEW1-NEW1" } }) } }, std::nullopt,
            QStringList { u"rotate-code"_s } + refreshed },
        { "ConfirmWithoutDaemon", confirm, nullptr, kUnreachable, {} },
        { "ConfirmErrorStillRefreshes", confirm,
            { { "confirm-pairing", once({ { "ok", false }, { "error", "no pairing awaiting confirmation for that device" } }) } },
            u"No pairing awaiting confirmation for that device"_s, QStringList { u"confirm-pairing"_s } + refreshed },
        { "Reject", [](RuzodaManager &m) { return m.rejectPairing(u"Q"_s); },
            { { "reject-pairing", once({ { "ok", false }, { "error", "ignored" } }) } }, std::nullopt,
            QStringList { u"reject-pairing"_s } + refreshed },
        { "SharesWithoutDaemon", shares, nullptr, kUnreachable, {} },
        { "SharesErrorDoesNotRefresh", shares, { { "set-device-shares", once({ { "ok", false }, { "error", "bad peer id" } }) } },
            u"Bad peer id"_s, { u"set-device-shares"_s } },
        { "Shares", shares, json::object(), std::nullopt, QStringList { u"set-device-shares"_s } + refreshed },
        { "OpenForPairingWithoutDaemon", [](RuzodaManager &m) { return m.openForPairing(); }, nullptr, std::nullopt, {} },
    };
}

// GoogleTest finds this by the type's namespace and prints the name for a failed case instead of
// the raw bytes of the struct.
void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharingRequests : public RuzodaSharingTest, public testing::WithParamInterface<RequestCase>
{
};

TEST_P(SharingRequests, Run)
{
    const RequestCase &c = GetParam();
    if (c.script.is_null())
        m_daemon.remove();
    else
        scriptReplies(c.script);
    // The daemon is removed or scripted before the manager exists, so no request can arrive ahead
    // of the script.
    RuzodaManager &manager = makeManager();
    await(c.run(manager), 15000);
    EXPECT_EQ(manager.shareError(), c.shareError);
    EXPECT_EQ(m_daemon.commands(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(RuzodaSharing, SharingRequests, testing::ValuesIn(requestCases()),
    [](const testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.name); });

TEST_F(RuzodaSharingTest, TheRotatedCodeShowsAtOnceAndOpenPairingStaysUntilAReplySaysOtherwise)
{
    // The refresh after rotating fails: the new code stays shown.
    scriptReplies({ { "rotate-code", once({ { "ok", true }, { "code", "NEW1-NEW1-NEW1" } }) },
        { "sharing-status", once({ { "ok", false } }) },
        { "open-for-pairing", { { { "noReply", true }, { "exit", 1 } } } } });
    RuzodaManager &manager = makeManager();
    await(manager.rotateCode());
    // The code comes from the rotate reply itself; the sharing status that follows is answered
    // with ok false and brings none.
    EXPECT_EQ(manager.sharingCode(), u"NEW1-NEW1-NEW1"_s);
    // The daemon dies without answering; the window counts as open all the same.
    await(manager.openForPairing());
    EXPECT_TRUE(manager.pairingOpen()) << "open until a sharing status reply says otherwise";
}

TEST_F(RuzodaSharingTest, FolderEditsSendTheWholeListOfTheDevice)
{
    // Photos comes without a name: the lists sent later carry "Photos", the last part of its path.
    scriptReplies(sharingWith({ { { "path", "/h/Docs" }, { "name", "Docs" }, { "rw", false } },
        { { "path", "/h/Photos" }, { "rw", true } } }));
    RuzodaManager &manager = makeManager();
    await(manager.refreshSharing());
    ASSERT_EQ(manager.sharedFolders(u"P1"_s).size(), 2);
    EXPECT_TRUE(manager.sharedFolders(u"nobody"_s).isEmpty());

    // Already shared: nothing sent.
    await(manager.addSharedFolder(u"P1"_s, u"/h/Docs"_s, true));
    EXPECT_TRUE(sent("set-device-shares").isEmpty());
    // An unknown id for the read-write switch: nothing sent.
    await(manager.setSharedFolderReadWrite(u"P1"_s, u"/h/Music"_s, true));
    EXPECT_TRUE(sent("set-device-shares").isEmpty());

    await(manager.setSharedFolderReadWrite(u"P1"_s, u"/h/Docs"_s, true));
    await(manager.addSharedFolder(u"P1"_s, u"/h/Work/Plans"_s, false));
    // Removing an id that is not there still sends the list, unchanged.
    await(manager.removeSharedFolder(u"P1"_s, u"/h/Music"_s));
    await(manager.removeSharedFolder(u"P1"_s, u"/h/Photos"_s));
    const QList<json> lists = sent("set-device-shares");
    ASSERT_EQ(lists.size(), 4);
    const json docsRW = { { "name", "Docs" }, { "path", "/h/Docs" }, { "rw", true } };
    // Read-only Docs is what the later lists hold, although the first edit sent it as read-write:
    // that edit never reached the published list.
    const json docs = { { "name", "Docs" }, { "path", "/h/Docs" }, { "rw", false } };
    const json photos = { { "name", "Photos" }, { "path", "/h/Photos" }, { "rw", true } };
    const json plans = { { "name", "Plans" }, { "path", "/h/Work/Plans" }, { "rw", false } };
    EXPECT_EQ(lists[0], json({ { "cmd", "set-device-shares" }, { "peer", "P1" }, { "folders", { docsRW, photos } } }));
    // Each edit starts from the published list, which the scripted daemon never changes.
    EXPECT_EQ(lists[1]["folders"], json({ docs, photos, plans }));
    EXPECT_EQ(lists[2]["folders"], json({ docs, photos }));
    // An explicit array, because braces round a single json value may copy that value instead of
    // wrapping it in a list.
    EXPECT_EQ(lists[3]["folders"], json::array({ docs }));
}

TEST_F(RuzodaSharingTest, SharingWithOneFolderCountsWithoutCodeOrWindow)
{
    scriptReplies(sharingWith({ { { "path", "/h/Docs" } } }));
    RuzodaManager &manager = makeManager();
    await(manager.refreshSharing());
    // An optional is tested here, so this asks for no code at all, not for an empty one.
    EXPECT_FALSE(manager.sharingCode());
    EXPECT_FALSE(manager.pairingOpen());
    // One listed folder is enough, even one with neither a name nor an rw key.
    EXPECT_TRUE(manager.isSharing());
}

} // namespace
