/*
 * Checks the environment variables that let a test redirect the program: service addresses, a
 * trusted certificate authority, the computer's name and the length of waits. One test runs only
 * where the hooks are compiled out and expects them to be ignored; the others run only where they
 * are compiled in and skip otherwise. Each sets its variables through a ScopedEnvironment, and
 * asks the hooks again after each change, so an answer remembered from an earlier value would
 * fail. The certificate test goes furthest, making real HTTPS requests to a local server.
 */
#include "Platform/TestHooks.h"

#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include "Platform/HostNames.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// A release build must not react to any of the variables.
TEST(TestHooksTest, ReleaseBuildsIgnoreTheVariables)
{
    if (TestHooks::kCompiledIn)
        GTEST_SKIP() << "this is a test build; the hooks are read";
    ScopedEnvironment env;
    env.set("VELMORA_TEST_URL_serviceBaseURL", u"https://127.0.0.1:1/"_s);
    env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    env.set("VELMORA_TEST_COMPUTER_NAME", u"Hooked"_s);
    env.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    EXPECT_FALSE(TestHooks::serviceAddress(u"serviceBaseURL"_s));
    EXPECT_FALSE(TestHooks::trustedCaFile());
    EXPECT_FALSE(TestHooks::computerName());
    // The scale set above would turn 25 s into 250 ms if it were read; the wait has to come back
    // unchanged.
    EXPECT_EQ(TestHooks::scaled(25s), 25s);
}

// One value of the address variable and the address the hook should give for it. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct AddressCase {
    const char *name;
    const char *value; // nullptr: unset
    const char *expected; // nullptr: the hook answers nothing
    friend void PrintTo(const AddressCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const AddressCase kAddressCases[] = {
    { "Unset", nullptr, nullptr },
    { "LoopbackHttps", "https://127.0.0.1:4443/base", "https://127.0.0.1:4443/base" },
    { "LocalhostHttp", "http://localhost:8080", "http://localhost:8080" },
    { "IPv6Loopback", "https://[::1]:9/", "https://[::1]:9/" },
    { "OtherLoopbackAddress", "https://127.0.0.2:1", "https://127.0.0.2:1" },
    { "RemoteHostRefused", "https://example.com/", nullptr },
    { "PrivateAddressRefused", "https://192.168.1.2/", nullptr },
    { "OtherSchemeRefused", "ftp://127.0.0.1/", nullptr },
    { "RelativeRefused", "/just/a/path", nullptr },
    { "EmptyRefused", "", nullptr },
};

class ServiceAddressTest : public testing::TestWithParam<AddressCase>
{
};

// An accepted value must come back from both forms of the call. A refused one gives no value from
// the first form and the built-in address from the second.
TEST_P(ServiceAddressTest, OnlyLoopbackAddressesReplaceTheBuiltInOne)
{
    if (!TestHooks::kCompiledIn)
        GTEST_SKIP() << "not a test build";
    const AddressCase &c = GetParam();
    ScopedEnvironment env;
    if (c.value)
        env.set("VELMORA_TEST_URL_serviceBaseURL", QString::fromUtf8(c.value));
    else
        env.unset("VELMORA_TEST_URL_serviceBaseURL");
    // A second service's variable is set in each case, so a lookup that mixes up the names returns
    // the wrong address, most visibly in the unset case.
    env.set("VELMORA_TEST_URL_makerSiteURL", u"https://127.0.0.1:7/other"_s);
    const QUrl builtIn(u"https://service.example/"_s);

    const std::optional<QUrl> hooked = TestHooks::serviceAddress(u"serviceBaseURL"_s);
    if (c.expected) {
        ASSERT_TRUE(hooked);
        EXPECT_EQ(*hooked, QUrl(QString::fromUtf8(c.expected)));
        EXPECT_EQ(TestHooks::serviceAddress(u"serviceBaseURL"_s, builtIn), QUrl(QString::fromUtf8(c.expected)));
    } else {
        EXPECT_FALSE(hooked);
        EXPECT_EQ(TestHooks::serviceAddress(u"serviceBaseURL"_s, builtIn), builtIn);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServiceAddressTest, testing::ValuesIn(kAddressCases), [](const testing::TestParamInfo<AddressCase> &info) {
        return std::string(info.param.name);
    });

TEST(TestHooksTest, TimeScaleShortensWaitsAndIgnoresNonsense)
{
    if (!TestHooks::kCompiledIn)
        GTEST_SKIP() << "not a test build";
    struct Case {
        const char *value;
        double factor;
    };
    // Only finite factors above zero and within the accepted limit count; anything else leaves
    // waits at full length. "0.01" makes 25 s into 250 ms and "2" makes it 50 s, while "5000" is
    // refused and leaves 25 s.
    const Case cases[] = { { nullptr, 1.0 },
        { "0.01", 0.01 },
        { "2", 2.0 },
        { "0", 1.0 },
        { "-0.5", 1.0 },
        { "abc", 1.0 },
        { "inf", 1.0 },
        { "nan", 1.0 },
        { "5000", 1.0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnvironment env;
        if (c.value)
            env.set("VELMORA_TEST_TIME_SCALE", QString::fromUtf8(c.value));
        else
            env.unset("VELMORA_TEST_TIME_SCALE");
        EXPECT_DOUBLE_EQ(TestHooks::timeScale(), c.factor);
        // Rounded to whole milliseconds, so a product that falls just beside a whole number in
        // floating point still compares equal.
        EXPECT_EQ(TestHooks::scaled(25s), std::chrono::milliseconds(std::llround(25000 * c.factor)));
    }
    ScopedEnvironment env;
    env.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    // The exact product is 0.01 ms, which rounding alone would make 0.
    EXPECT_EQ(TestHooks::scaled(1ms), 1ms); // a wait never shrinks to nothing
    EXPECT_EQ(TestHooks::scaled(0ms), 0ms);
    env.set("VELMORA_TEST_TIME_SCALE", u"1000"_s);
    // A thousand times the largest duration does not fit the type, so the result must stop at the
    // maximum and not wrap round.
    EXPECT_EQ(TestHooks::scaled(std::chrono::milliseconds::max()), std::chrono::milliseconds::max());
}

TEST(TestHooksTest, ComputerNameHookIsWhatTheMachineReports)
{
    if (!TestHooks::kCompiledIn)
        GTEST_SKIP() << "not a test build";
    ScopedEnvironment env;
    env.unset("VELMORA_TEST_COMPUTER_NAME");
    EXPECT_FALSE(TestHooks::computerName());
    // Taken with the hook off, to compare with the name once the variable is removed again.
    const QString machine = HostNames::computerName();

    // The first name has a curly apostrophe, quotes, a space and a dot suffix, which must come
    // through unaltered. The second is empty yet still counts as set: the hook answers with an
    // empty name, not with nothing.
    for (const QString &name : { u"Lab’s \"Mac\" mini.local"_s, QString() }) {
        SCOPED_TRACE(name.toStdString());
        env.set("VELMORA_TEST_COMPUTER_NAME", name);
        ASSERT_TRUE(TestHooks::computerName());
        EXPECT_EQ(*TestHooks::computerName(), name);
        EXPECT_EQ(HostNames::computerName(), name);
    }
    env.unset("VELMORA_TEST_COMPUTER_NAME");
    EXPECT_EQ(HostNames::computerName(), machine);
}

// Makes one request with the hook applied and returns its error. The wait runs the event loop,
// which the reply needs to make progress; after 10 s it gives TimeoutError, which none of the
// callers expects. The reply belongs to the manager and goes with it, so only the error code
// leaves the function.
QNetworkReply::NetworkError fetchWithHook(const QUrl &url)
{
    QNetworkAccessManager manager; // fresh: no connection verified earlier is reused
    QNetworkRequest request(url);
    TestHooks::applyTrustedCa(request);
    QNetworkReply *reply = manager.get(request);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return QNetworkReply::TimeoutError;
    return reply->error();
}

TEST(TestHooksTest, TrustedCaHookLetsOurRequestsReachTheTestServer)
{
    if (!TestHooks::kCompiledIn)
        GTEST_SKIP() << "not a test build";
    TempHome home;
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    server.setFallback({ .status = 200, .body = "ok" });
    ScopedEnvironment env;

    env.unset("VELMORA_TEST_CA_FILE");
    EXPECT_FALSE(TestHooks::trustedCaFile());
    // The server's certificate comes from the tests' own authority, which the system does not
    // know, so the handshake has to fail without the hook.
    EXPECT_EQ(fetchWithHook(server.url(u"/"_s)), QNetworkReply::SslHandshakeFailedError);

    QFile notPem(home.file(u"empty.pem"_s));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("not a certificate\n");
    notPem.close();
    env.set("VELMORA_TEST_CA_FILE", notPem.fileName());
    // A file that holds no certificate must add no trust, and must not turn checking off either.
    EXPECT_EQ(fetchWithHook(server.url(u"/"_s)), QNetworkReply::SslHandshakeFailedError);

    env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    EXPECT_EQ(TestHooks::trustedCaFile(), TestCa::shared().caFile());
    EXPECT_EQ(fetchWithHook(server.url(u"/"_s)), QNetworkReply::NoError);
    // Three fetches, one request: the first two ended in the handshake, before any HTTP was sent.
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
