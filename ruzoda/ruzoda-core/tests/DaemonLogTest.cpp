/*
 * Pins down what the daemon's log writes, first as pure text and then on disk. The format tests
 * compare whole strings from formatLog and shortLogId, with no file involved. The file tests give
 * a DaemonLog a path in a fresh temporary folder, write through it and read the result back with
 * ordinary streams. They cover the stamp and append behaviour, the file mode, concurrent writers,
 * and paths that hold something other than a regular file or can't be opened.
 */
#include "ruzoda-core/DaemonLog.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ReplyLines.h"
#include "TempDir.h"

using namespace ruzoda;

namespace
{

struct FormatCase {
    const char *name;
    std::string format;
    std::vector<LogValue> values;
    std::string expected;
};

TEST(LogFormat, Verbs)
{
    // Values are consumed left to right, one per verb, while %% takes none. In the last case "x"
    // fills %s and nothing is left for %d, so the output names the verb as %!d(MISSING) instead of
    // failing.
    const std::vector<FormatCase> cases = {
        { "text", "pair: begin (code length %d)", { LogValue(14) }, "pair: begin (code length 14)" },
        { "quoted",
            "fetch-file %q failed: %v",
            { LogValue("a \"b\".txt"), LogValue("no route") },
            "fetch-file \"a \\\"b\\\".txt\" failed: no route" },
        { "quoted_escapes",
            "%q",
            { LogValue(std::string("tab\there\nnew\\ \x01\x7f")) },
            "\"tab\\there\\nnew\\\\ \\x01\\x7f\"" },
        { "quoted_unicode_kept", "%q", { LogValue("Anna’s Mac") }, "\"Anna’s Mac\"" },
        { "quoted_invalid_utf8", "%q", { LogValue(std::string("a\xff")) }, "\"a\\xff\"" },
        { "quoted_empty", "reason=%q", { LogValue("") }, "reason=\"\"" },
        { "bools", "push=%v pull=%v", { LogValue(true), LogValue(false) }, "push=true pull=false" },
        { "address_list",
            "listening on %v",
            { LogValue(std::vector<std::string> { "/ip4/1.2.3.4/tcp/1", "/ip6/::1/tcp/2" }) },
            "listening on [/ip4/1.2.3.4/tcp/1 /ip6/::1/tcp/2]" },
        { "empty_list", "%v", { LogValue(std::vector<std::string> {}) }, "[]" },
        { "percent", "100%% done %s", { LogValue("now") }, "100% done now" },
        { "missing_value", "a %s b %d", { LogValue("x") }, "a x b %!d(MISSING)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatLog(c.format, c.values), c.expected);
    }
}

TEST(LogFormat, ShortIds)
{
    // Up to eight characters stay as they are. From nine on, the last eight follow an ellipsis:
    // "123456789" loses its "1".
    EXPECT_EQ(shortLogId(""), "");
    EXPECT_EQ(shortLogId("12345678"), "12345678");
    EXPECT_EQ(shortLogId("123456789"), "…23456789");
    EXPECT_EQ(shortLogId("12D3KooWAbCdEfGhIjKlMn"), "…GhIjKlMn");
}

class LogFile : public testing::Test
{
protected:
    // Must stay declared before m_dir, which is initialised from its path.
    TempDir m_tmp { "ravelind-log" };
    std::filesystem::path m_dir { m_tmp.path() };
};

TEST_F(LogFile, TimeStampedLinesAppendedNeverTruncated)
{
    const auto path = m_dir / "ravelind.log";
    {
        // The inner scope closes the stream, so the old line is on disk before the log appends to
        // the file.
        std::ofstream old(path);
        old << "earlier line\n";
    }
    ::chmod(path.c_str(), 0600);
    const DaemonLog log(path.string());
    log.logf("ravelind started — id %s, listening on %v",
        shortLogId("12D3KooWXYZabcdefgh"),
        std::vector<std::string> { "/ip4/127.0.0.1/tcp/4001" });
    log.write("second");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Fatal, because the checks below index lines[1] and lines[2].
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    // Group 1 is the hour, so the text after the two blanks is group 2.
    const std::regex stamp(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}  (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, stamp)) << lines[1];
    EXPECT_EQ(m[2].str(), "ravelind started — id …abcdefgh, listening on [/ip4/127.0.0.1/tcp/4001]");
    ASSERT_TRUE(std::regex_match(lines[2], m, stamp)) << lines[2];
    EXPECT_EQ(m[2].str(), "second");
}

TEST_F(LogFile, CreatedOwnerOnlyAndLinesFromManyThreadsStayWhole)
{
    const auto path = m_dir / "ravelind.log";
    const DaemonLog log(path.string());
    std::vector<std::thread> writers;
    const std::string payload(500, 'x');
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                log.logf("writer %d line %d %s", t, i, payload);
        });
    for (auto &w : writers)
        w.join();
    struct stat st {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    int count = 0;
    // Two writers' lines run together, or one cut short, would not match: the x run must be
    // exactly 500 long and end the line.
    const std::regex whole(R"(^\d\d:\d\d:\d\d\.\d{3}  writer [0-7] line \d+ x{500}$)");
    for (std::string l; std::getline(in, l); ++count)
        ASSERT_TRUE(std::regex_match(l, whole)) << l.substr(0, 80);
    // 8 writers with 50 lines each; a lost line shows here, since the pattern only judges lines
    // that exist.
    EXPECT_EQ(count, 400);
}

TEST_F(LogFile, LinkOrFifoInTheLogsPlaceIsNeitherFollowedNorWaitedOn)
{
    const auto path = m_dir / "ravelind.log";
    const DaemonLog log(path.string());

    const auto target = m_dir / "someone-elses-file";
    std::ofstream(target) << "precious\n";
    // Throws if the name is taken, so the test also relies on the constructor having created no
    // file.
    std::filesystem::create_symlink(target, path);
    log.write("planted");
    EXPECT_EQ(replylines::readFile(target), "precious\n");

    std::filesystem::remove(path);
    // The target doesn't exist, so an open that creates files and follows links would make it.
    std::filesystem::create_symlink(m_dir / "made-through-a-link", path);
    log.write("dangling");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "made-through-a-link"));

    // A FIFO without a reader: a blocking open would wait forever.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto writing = std::async(std::launch::async, [&] { log.write("into a fifo"); });
    // Recorded before the reader opens below, since a reader would free a stuck writer and hide
    // the wait.
    const bool returned = writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK); // releases a writer stuck in open
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(returned);
    writing.wait();
    // With a reader there, the line still does not go into the FIFO.
    log.write("into a fifo with a reader");
    char byte;
    // Zero means no writer and an empty FIFO, and -1 means nothing to read yet; only 1 would mean
    // a byte of the line arrived.
    EXPECT_LT(::read(reader, &byte, 1), 1);
    ::close(reader);
}

TEST_F(LogFile, UnopenableFileDropsTheLineQuietly)
{
    // The parent folder is absent, so the open fails; write must neither throw nor create the
    // folder.
    const DaemonLog log((m_dir / "missing-folder" / "ravelind.log").string());
    log.write("dropped");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing-folder"));
}

} // namespace
