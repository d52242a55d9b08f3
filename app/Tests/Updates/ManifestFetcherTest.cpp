/*
 * Runs a ManifestFetcher against a local HTTPS server inside a temporary home and checks what it
 * publishes, what it sends and what it leaves in its cache file. The fixture points the fetcher at
 * the server through environment variables, so they have to be in place before a test fetches.
 * Tests then queue an answer, or write the cache file by hand, and only afterwards build the
 * fetcher, because its constructor already publishes a readable cache. A table of refused answers
 * shares one test body, which proves that a failed fetch leaves both the published manifest and
 * the cache alone.
 */
#include "Updates/ManifestFetcher.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ManifestSigner.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using ManifestSigner::waitFor;

namespace
{

// Every top-level member sits on a line of its own, with nested objects kept on one line, because
// edited() works line by line. The release date names no real day (month 13, day 45), which shows
// that the text is not parsed as a date.
const QByteArray kGood = R"({
    "product": "velmora",
    "owner": "Example Maker",
    "owner_url": "https://maker.example.test",
    "latest_version": "2.4.1",
    "minimum_version": "2.0",
    "release_date": "2026-13-45",
    "update": {"url": "https://downloads.example.test/Velmora.dmg", "notes": "Faster scans."},
    "support": {"email": "help@example.test"},
    "channel": "stable"
})";

// kGood with the line holding `key` replaced by `line` (dropped when `line` is empty).
QByteArray edited(const QByteArray &key, const QByteArray &line)
{
    // The closing quote is part of the match, so the key owner does not hit the owner_url line.
    // The replacement must bring its own trailing comma: edited("owner", R"("owner": 5,)") swaps
    // that one line and leaves valid JSON. A key that is not found returns kGood unchanged.
    QByteArrayList lines = kGood.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith("\"" + key + "\"")) {
            if (line.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = "    " + line;
            // Stops at the first match, so the index is not used again after removeAt() has
            // shifted the lines.
            break;
        }
    }
    return lines.join('\n');
}

class ProductManifest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no fetch is tried against a
        // server that never started.
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_environment.set("VELMORA_TEST_URL_manifestV1URL", m_server.url(u"/velmora/manifest.json"_s).toString());
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    }

    // Used for accepted and refused answers alike: lastChecked() must be set after either, as it
    // records a finished attempt and not a success.
    void fetchWith(ManifestFetcher &fetcher)
    {
        ASSERT_TRUE(waitFor(fetcher.fetch()));
        EXPECT_FALSE(fetcher.inFlight());
        EXPECT_TRUE(fetcher.lastChecked());
    }

    // Members are built from top to bottom and destroyed in reverse, so the home exists before the
    // bundle, the server and the environment and outlasts them all.
    TempHome m_home;
    TestBundle m_bundle { u"2.1.0"_s, u"7"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_environment;
};

TEST_F(ProductManifest, AcceptsItsProductSendsOnlyItsUserAgentAndCachesTheBody)
{
    m_server.enqueue({ .status = 200, .body = kGood });
    ManifestFetcher fetcher;
    EXPECT_FALSE(fetcher.manifest());
    EXPECT_FALSE(fetcher.lastChecked());
    fetchWith(fetcher);

    ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    const Manifest &m = *fetcher.manifest();
    EXPECT_EQ(m.product, u"velmora"_s);
    EXPECT_EQ(m.owner, u"Example Maker"_s);
    EXPECT_EQ(m.releaseDate, u"2026-13-45"_s) << "the date is kept as received";
    EXPECT_EQ(m.update.url, QUrl(u"https://downloads.example.test/Velmora.dmg"_s));
    EXPECT_EQ(m.update.notes, u"Faster scans."_s);
    ASSERT_TRUE(m.support);
    EXPECT_EQ(m.support->email, u"help@example.test"_s);
    EXPECT_FALSE(fetcher.lastError());
    EXPECT_EQ(contentOf(ManifestFetcher::cachePath()), kGood);

    // Fatal, because at(0) on the next line needs a recorded request.
    ASSERT_EQ(m_server.requestCount(), 1);
    const LocalHttpServer::Request request = m_server.requests().at(0);
    EXPECT_EQ(request.path, "/velmora/manifest.json");
    EXPECT_EQ(request.header("User-Agent"), "Velmora/2.1.0");
    // No header may carry the x-vl- prefix. Names are lowered first, since HTTP header names
    // ignore case.
    for (const auto &[name, value] : request.headers)
        EXPECT_FALSE(name.toLower().startsWith("x-vl-")) << name.toStdString();

    // Records round-trip through their JSON form.
    const auto again = Manifest::decode(QByteArray::fromStdString(m.toJson().dump()));
    ASSERT_TRUE(again.ok()) << again.error().description.toStdString();
    EXPECT_EQ(again.value(), m);

    // A second fetcher stands for a restart. It gets its manifest from the cache the first one
    // wrote, but lastChecked() stays empty because it has not fetched anything itself.
    ManifestFetcher restarted;
    ASSERT_TRUE(restarted.manifest());
    EXPECT_EQ(*restarted.manifest(), m);
    EXPECT_FALSE(restarted.lastChecked());
}

TEST_F(ProductManifest, WithoutAVersionTheAgentSaysDev)
{
    // Built after the fixture's 2.1.0 bundle and before the fetcher, so the agent text comes from
    // a bundle with neither version nor build.
    TestBundle versionless(std::nullopt, std::nullopt);
    m_server.enqueue({ .status = 200, .body = kGood });
    ManifestFetcher fetcher;
    fetchWith(fetcher);
    ASSERT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_server.requests().at(0).header("User-Agent"), "Velmora/dev");
}

struct Refusal {
    const char *name;
    int status;
    QByteArray body;
    QString message; // the start of the message
    friend void PrintTo(const Refusal &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The 502 row carries a body that would be accepted with status 200, so the status alone must
// refuse it. The product rows show an exact comparison: a capital letter or one trailing space is
// enough to fail. Parse errors name the member by its path, such as update.url for a nested one.
const Refusal kRefusals[] = {
    { "Http304", 304, {}, u"Manifest fetch failed: HTTP 304"_s },
    { "Http204", 204, {}, u"Manifest fetch failed: HTTP 204"_s },
    { "Http502", 502, kGood, u"Manifest fetch failed: HTTP 502"_s },
    { "ProductInCapitals",
        200,
        edited("product", R"("product": "Velmora",)"),
        u"Manifest is for product 'Velmora', expected 'velmora'"_s },
    { "ProductWithSpace",
        200,
        edited("product", R"("product": "velmora ",)"),
        u"Manifest is for product 'velmora ', expected 'velmora'"_s },
    { "WithoutUpdate", 200, edited("update", {}), u"Couldn't parse manifest: update: "_s },
    { "WithoutOwner", 200, edited("owner", {}), u"Couldn't parse manifest: owner: "_s },
    { "WithoutLatestVersion", 200, edited("latest_version", {}), u"Couldn't parse manifest: latest_version: "_s },
    { "WithoutProduct", 200, edited("product", {}), u"Couldn't parse manifest: product: "_s },
    { "UpdateWithoutUrl",
        200,
        edited("update", R"("update": {"notes": "x"},)"),
        u"Couldn't parse manifest: update.url: "_s },
    { "OwnerUrlNotAUrl",
        200,
        edited("owner_url", R"("owner_url": "http://exa mple",)"),
        u"Couldn't parse manifest: owner_url: "_s },
    { "OwnerNotText", 200, edited("owner", R"("owner": 5,)"), u"Couldn't parse manifest: owner: "_s },
    { "Array", 200, "[]", u"Couldn't parse manifest: "_s },
    { "Empty", 200, {}, u"Couldn't parse manifest: "_s },
};

class ProductManifestRefusals : public ProductManifest, public testing::WithParamInterface<Refusal>
{
};

TEST_P(ProductManifestRefusals, KeepThePublishedManifestAndTheCache)
{
    const Refusal &c = GetParam();
    // Version 1.0 differs from the 2.4.1 in kGood, so a refused body that slipped through would
    // show up in the version check below.
    const QByteArray cached = edited("latest_version", R"("latest_version": "1.0",)");
    QDir().mkpath(QFileInfo(ManifestFetcher::cachePath()).path());
    QFile file(ManifestFetcher::cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cached);
    // Closing flushes the bytes to disk, and the fetcher built next reads them.
    file.close();
    ManifestFetcher fetcher;
    ASSERT_TRUE(fetcher.manifest());

    m_server.enqueue({ .status = c.status, .body = c.body });
    fetchWith(fetcher);
    ASSERT_TRUE(fetcher.lastError());
    EXPECT_TRUE(fetcher.lastError()->startsWith(c.message)) << fetcher.lastError()->toStdString();
    ASSERT_TRUE(fetcher.manifest());
    EXPECT_EQ(fetcher.manifest()->latestVersion, u"1.0"_s);
    EXPECT_EQ(contentOf(ManifestFetcher::cachePath()), cached);
}

INSTANTIATE_TEST_SUITE_P(Table, ProductManifestRefusals, testing::ValuesIn(kRefusals), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ProductManifest, OptionalMembersMayBeMissing)
{
    // Has just the members whose absence the refusal table reports, so everything left out here,
    // update notes included, must be optional.
    const QByteArray minimal =
        R"({"product": "velmora", "owner": "M", "latest_version": "2", "update": {"url": "https://d.example.test/v"}})";
    m_server.enqueue({ .status = 200, .body = minimal });
    ManifestFetcher fetcher;
    fetchWith(fetcher);
    ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(fetcher.manifest()->support);
    EXPECT_FALSE(fetcher.manifest()->ownerURL);
}

TEST_F(ProductManifest, ACacheOfAnotherProductIsPublishedAndAnUnreadableOneIgnored)
{
    QDir().mkpath(QFileInfo(ManifestFetcher::cachePath()).path());
    QFile file(ManifestFetcher::cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The product check applies to fetched answers and not to the cache: the same name coming from
    // the server would be refused.
    file.write(edited("product", R"("product": "other",)"));
    file.close();
    {
        // The scope ends this fetcher before the cache is rewritten, so the second one starts from
        // the broken file.
        ManifestFetcher fetcher;
        ASSERT_TRUE(fetcher.manifest());
        EXPECT_EQ(fetcher.manifest()->product, u"other"_s);
        EXPECT_FALSE(fetcher.lastError());
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // JSON cut off after the colon. The fetcher stays empty and reports no error, as no fetch has
    // failed.
    file.write("{\"product\": ");
    file.close();
    ManifestFetcher fetcher;
    EXPECT_FALSE(fetcher.manifest());
    EXPECT_FALSE(fetcher.lastError());
}

TEST_F(ProductManifest, AnUnwritableStateFolderStillAccepts)
{
    // A file where the state folder should be: the cache cannot be written.
    QDir().mkpath(m_home.file(u".velmora"_s));
    // A plain file takes the folder's name, so creating the folder or a file inside it fails.
    // Publishing must not depend on the cache write.
    QFile blocker(m_home.file(u".velmora/state"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_server.enqueue({ .status = 200, .body = kGood });
    ManifestFetcher fetcher;
    fetchWith(fetcher);
    EXPECT_TRUE(fetcher.manifest());
    EXPECT_FALSE(fetcher.lastError());
}

TEST_F(ProductManifest, ASecondFetchWhileOneRunsChangesNothing)
{
    // The 300 ms delay keeps the first fetch open while the second call is made.
    m_server.enqueue({ .status = 200, .body = kGood, .delay = std::chrono::milliseconds(300) });
    ManifestFetcher fetcher;
    QFuture<void> first = fetcher.fetch();
    // Waits until the first request has reached the server, so the second call surely meets a
    // running fetch.
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(fetcher.fetch().isFinished());
    // The second call returns a finished future, yet no attempt has ended, so lastChecked() must
    // still be empty.
    EXPECT_FALSE(fetcher.lastChecked());
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(m_server.requestCount(), 1);
}

} // namespace
