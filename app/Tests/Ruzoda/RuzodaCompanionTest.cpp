// The companion release check: version order, the release served by a loopback server, the
// six-hour throttle and one update notice per outdated connected device.
#include "RuzodaFixture.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Checks how the manager compares companion versions, chooses a download address and tells paired
// devices about a newer release. Two of the tables call static functions of RuzodaManager
// directly. The other tests script the daemon's device list, queue a release on the loopback
// server and then call refreshStatus(), which sets off the check. Results are read from both ends:
// the HTTP requests the server received, and the push-update commands the daemon received. Script
// and release have to be in place before the refresh that uses them.
struct VersionCase {
    const char *name;
    QString device;
    QString latest;
    bool older;
};

// Versions compare piece by piece as numbers: 1.2 is older than 1.10 because 2 < 10, though as
// text "10" sorts before "2". A missing piece counts as 0, so 1.2 equals 1.2.0. A piece that gives
// no number, or one too large to hold, also counts as 0, which makes "V9" and the 23-digit number
// older than 1.
const std::vector<VersionCase> kVersions = {
    { "TrailingZeroIsEqual", u"1.2"_s, u"1.2.0"_s, false },
    { "EqualTheOtherWay", u"1.2.0"_s, u"1.2"_s, false },
    { "NumericNotTextual", u"1.2"_s, u"1.10"_s, true },
    { "NewerIsNotOlder", u"1.10"_s, u"1.2"_s, false },
    { "LeadingVIsDropped", u"v1.3"_s, u"1.3"_s, false },
    { "SeveralLeadingVs", u"vv2.0"_s, u"2.0.1"_s, true },
    { "SuffixIsIgnored", u"2.0-beta"_s, u"2.0"_s, false },
    { "NoDigitsCountsAsZero", u"beta"_s, u"0.0.1"_s, true },
    { "NoDigitsEqualsZero", u"beta"_s, u"0"_s, false },
    { "EmptyPiecesAreDropped", u"1..2"_s, u"1.2"_s, false },
    { "CapitalVIsNoPrefix", u"V9"_s, u"1"_s, true },
    { "HugeNumberReadsAsZero", u"99999999999999999999999"_s, u"1"_s, true },
};

// GoogleTest finds this overload through the argument's type and prints the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.name;
}

class VersionOrder : public testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionOrder, Compare)
{
    EXPECT_EQ(RuzodaManager::isOlderVersion(GetParam().device, GetParam().latest), GetParam().older);
}

// The case name becomes part of the test name, so it must be unique within the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(RuzodaCompanion, VersionOrder, testing::ValuesIn(kVersions),
    [](const testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

class RuzodaCompanionTest : public RuzodaTest
{
protected:
    RuzodaCompanionTest()
    {
        // Runs before the test body, so a manager made there already finds the loopback server as
        // its service address. The port is known only once m_server has been constructed.
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
    }

    static json device(const char *peer, const char *version, bool connected = true)
    {
        json d = { { "peer", peer }, { "connected", connected } };
        // An empty version leaves the key out altogether, which is how a device that reports no
        // version is played.
        if (*version)
            d["version"] = version;
        return d;
    }

    // A list, also of one device: a braced json of one json is that json under clang, an array under GCC.
    void statusDevices(const std::vector<json> &devices)
    {
        m_daemon.setScript({ { "replies", { { "status", { { { "reply", reply({ { "devices", devices } }) } } } } } } });
    }

    void serveRelease(int status, QByteArray body)
    {
        m_server.enqueue({ .status = status, .headers = { { "Content-Type", "application/json" } }, .body = body,
            .path = u"/api/ruzoda/latest"_s });
    }

    // Keeps the order in which the daemon received the commands. The is_object() test has to come
    // first, because value() throws on JSON that is not an object.
    QList<json> notices() const
    {
        QList<json> out;
        for (const FakeRavelind::Request &r : m_daemon.requests()) {
            if (r.parsed.is_object() && r.parsed.value("cmd", "") == "push-update")
                out << r.parsed;
        }
        return out;
    }

    LocalHttpServer m_server;
    ScopedEnvironment m_environment;
};

TEST_F(RuzodaCompanionTest, OutdatedConnectedDevicesAreToldOneAfterTheOther)
{
    // Against 1.4.0, OLD1 (1.2) and OLD2 (1.3.9 once the v is dropped) are behind. NEW is equal
    // since 1.4 reads as 1.4.0, OFF is not connected and NOVER has no version, so two notices are
    // due.
    statusDevices({ device("OLD1", "1.2"), device("NEW", "1.4"), device("OFF", "1.0", false), device("NOVER", ""),
        device("OLD2", "v1.3.9") });
    serveRelease(200,
        R"({"version":"1.4.0","notes":"Faster links","files":[{"kind":"cli","url":"https://x/cli"},{"kind":"gui","url":"https://x/gui"}]})");
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(m_server.requests()[0].method, "GET");
    EXPECT_TRUE(m_server.requests()[0].header("User-Agent").startsWith("Velmora/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().size() == 2; }, 10000));
    // The whole object is compared, so an extra field fails as well. The address is that of the
    // gui entry although the cli entry comes first.
    const json first = { { "cmd", "push-update" }, { "peer", "OLD1" }, { "latest", "1.4.0" }, { "notes", "Faster links" },
        { "url", "https://x/gui" } };
    EXPECT_EQ(notices()[0], first);
    EXPECT_EQ(notices()[1].value("peer", ""), "OLD2");
    EXPECT_EQ(manager.lastRuzodaUpdateCheck(), now());
}

TEST_F(RuzodaCompanionTest, OneCheckInSixHoursEvenWhenItFailed)
{
    statusDevices({ device("OLD1", "1.0") });
    // The first check fails on purpose: the throttle counts from the attempt, not from a success.
    serveRelease(404, "{}");
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    ASSERT_TRUE(m_server.waitForRequests(1));
    step(3600);
    await(manager.refreshStatus());
    // Together with the first step this makes 3600 + 17999 = 21599 seconds, one short of six
    // hours. The step(1) further down reaches exactly 21600, where a check is allowed again.
    step(21600 - 3600 - 1);
    await(manager.refreshStatus());
    // A request that should not happen can only be ruled out by giving it real time to arrive
    // before counting.
    QTest::qWait(300);
    EXPECT_EQ(m_server.requestCount(), 1);
    step(1);
    serveRelease(200, R"({"version":"2.0"})");
    await(manager.refreshStatus());
    ASSERT_TRUE(m_server.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().size() == 1; }, 10000));
    // Without files the address is the download page on the service.
    EXPECT_EQ(notices()[0].value("url", ""), (m_server.baseUrl().toString() + u"/download/ruzoda"_s).toStdString());
    // The default "x" tells a missing field from an empty one: the notice must carry notes, as
    // empty text.
    EXPECT_EQ(notices()[0].value("notes", "x"), "");
}

TEST_F(RuzodaCompanionTest, NoConnectedDeviceWithAVersionStartsNoCheck)
{
    // A has a version but is offline, B is connected but has no version; a check needs one device
    // with both.
    statusDevices({ device("A", "1.0", false), device("B", "") });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    QTest::qWait(300);
    EXPECT_EQ(m_server.requestCount(), 0);
    // The time stays unset, so a refresh without a candidate does not count as a check.
    EXPECT_FALSE(manager.lastRuzodaUpdateCheck());
}

struct BadReleaseCase {
    const char *name;
    int status;
    QByteArray body;
};

// Where a version can be read it is newer than the device's 1.0, so a notice would go out if the
// reply were accepted. NotFound carries a good body and fails by its status alone; Oversized is
// well-formed JSON of slightly more than 1 MiB.
const std::vector<BadReleaseCase> kBadReleases = {
    { "NotFound", 404, R"({"version":"9.0"})" },
    { "NotAnObject", 200, R"(["9.0"])" },
    { "NotJson", 200, "version 9.0" },
    { "NoVersion", 200, R"({"notes":"x"})" },
    { "EmptyVersion", 200, R"({"version":""})" },
    { "VersionNotText", 200, R"({"version":9})" },
    { "Oversized", 200, R"({"version":"9.0","notes":")" + QByteArray(1024 * 1024, 'n') + R"("})" },
};

void PrintTo(const BadReleaseCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadReleases : public RuzodaCompanionTest, public testing::WithParamInterface<BadReleaseCase>
{
};

TEST_P(BadReleases, EndTheCheckQuietly)
{
    statusDevices({ device("OLD1", "1.0") });
    serveRelease(GetParam().status, GetParam().body);
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    // The request must have arrived first, or an empty list of notices would prove nothing. The
    // wait after it leaves time for a wrong notice to show up.
    ASSERT_TRUE(m_server.waitForRequests(1));
    QTest::qWait(500);
    EXPECT_TRUE(notices().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(RuzodaCompanion, BadReleases, testing::ValuesIn(kBadReleases),
    [](const testing::TestParamInfo<BadReleaseCase> &info) { return std::string(info.param.name); });

struct DownloadCase {
    const char *name;
    json release;
    QString url; // "" for the download page
};

// The order of choice is the gui entry's address, then the first entry's, then the download page;
// an empty address counts as none. With cli "u1" and gui "" the result is u1, and with a lone cli
// "" it is the page.
const std::vector<DownloadCase> kDownloads = {
    { "TheGuiEntry", { { "files", { { { "kind", "cli" }, { "url", "u1" } }, { { "kind", "gui" }, { "url", "u2" } } } } },
        u"u2"_s },
    { "AnEmptyGuiUrlTakesTheFirst",
        { { "files", { { { "kind", "cli" }, { "url", "u1" } }, { { "kind", "gui" }, { "url", "" } } } } }, u"u1"_s },
    { "EntriesWithoutKindAreSkippedWhileLooking",
        { { "files", { { { "url", "u0" } }, { { "kind", "gui" }, { "url", "u2" } } } } }, u"u2"_s },
    { "NoGuiTakesTheFirst", { { "files", { { { "kind", "cli" }, { "url", "u1" } } } } }, u"u1"_s },
    { "AnEmptyFirstUrlIsThePage", { { "files", { { { "kind", "cli" }, { "url", "" } } } } }, QString() },
    { "NoFiles", json::object(), QString() },
    { "EmptyFiles", { { "files", json::array() } }, QString() },
    { "FilesNotObjects", { { "files", { "u1" } } }, QString() },
};

void PrintTo(const DownloadCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadAddress : public RuzodaCompanionTest, public testing::WithParamInterface<DownloadCase>
{
};

TEST_P(DownloadAddress, Choose)
{
    // The page address cannot stand in the table, because the server's port is known only when the
    // test runs.
    const QString expected =
        GetParam().url.isEmpty() ? m_server.baseUrl().toString() + u"/download/ruzoda"_s : GetParam().url;
    EXPECT_EQ(RuzodaManager::companionDownloadURL(GetParam().release), expected);
}

INSTANTIATE_TEST_SUITE_P(RuzodaCompanion, DownloadAddress, testing::ValuesIn(kDownloads),
    [](const testing::TestParamInfo<DownloadCase> &info) { return std::string(info.param.name); });

} // namespace
