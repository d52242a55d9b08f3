// velmora-tool engagement fetch: one exchange with the service, then what it left, as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs the tool as a user would, with its service address pointed at the local server, and
// compares the printed JSON with the feed and the cache file. The second run shows that an unknown
// verb is refused before anything is sent.
TEST(EngagementToolTest, FetchPrintsTheAppliedContentAndActiveNudges)
{
    TempHome home;
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // b comes first but sorts last, a has no category and must print as "Highlights", and the
    // second nudge expired in 2001, so only n is active.
    const QByteArray feed = R"({"content": [{"id": "b", "title": "B", "sort_order": 3, "category": "Tips"},
        {"id": "a", "title": "A", "sort_order": 1, "cta_action": "openTier"}],
        "nudges": [{"id": "n", "title": "N", "message": "M", "severity": "warning"},
                   {"id": "gone", "title": "G", "message": "M", "expires_at": "2001-01-01T00:00:00Z"}]})";
    server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = feed });
    ScopedEnvironment environment;
    // Has to be set before the tool starts, since the environment is how it learns the address.
    environment.set("VELMORA_TEST_URL_serviceBaseURL", server.url(u"/base"_s).toString());
    const VelmoraToolRun run = runVelmoraTool(u"engagement"_s, { u"fetch"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path, "/base/api/engagement/feed");
    const nlohmann::json printed = nlohmann::json::parse(run.out.toStdString(), nullptr, false);
    ASSERT_TRUE(printed.is_object()) << run.out.toStdString();
    ASSERT_EQ(printed["content"].size(), 2);
    EXPECT_EQ(printed["content"][0]["id"], "a");
    EXPECT_EQ(printed["content"][0]["category"], "Highlights");
    EXPECT_EQ(printed["content"][0]["cta_action"], "openTier");
    EXPECT_EQ(printed["content"][1]["id"], "b");
    ASSERT_EQ(printed["active_nudges"].size(), 1);
    EXPECT_EQ(printed["active_nudges"][0]["id"], "n");
    EXPECT_EQ(printed["has_unseen_content"], true);
    // The cache keeps the reply as it came, so the expired nudge and the original order are still
    // in the file.
    EXPECT_EQ(FileChecks::contentOf(home.file(u".velmora/state/engagement-cache.json"_s)), feed);

    // A usage error asks nothing.
    const VelmoraToolRun wrong = runVelmoraTool(u"engagement"_s, { u"pull"_s });
    EXPECT_EQ(wrong.exitCode, 64);
    // Still the one request of the first run.
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
