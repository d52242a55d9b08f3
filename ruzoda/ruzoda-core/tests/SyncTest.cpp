// Folder sync's own decisions and file work, on real folders: names that travel, manifests, the push
// and conflict rules, conflict copies, the frames and their payloads, baselines and partner locks.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "TempDir.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Sync.h"
#include "ruzoda-core/SyncBaseline.h"
#include "ruzoda-core/SyncCtl.h"
#include "ruzoda-core/SyncGrant.h"
#include "ruzoda-core/SyncLock.h"
#include "ruzoda-core/UniqueFd.h"

using namespace ruzoda;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// An `mtime` of 0 leaves the time of writing in place; any other value is set in whole seconds, as
// both access and modification time.
void writeFile(const fs::path &path, const std::string &content, std::int64_t mtime = 0)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    if (mtime != 0) {
        const struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// A file that cannot be opened reads as an empty string, so compare with non-empty content where
// its existence matters.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the manifest's own order, so that a comparison with the result checks the sorting too.
std::vector<std::string> rels(const LocalManifest &m)
{
    std::vector<std::string> out;
    for (const auto &e : m.entries)
        out.push_back(e.rel);
    return out;
}

struct MatchCase {
    const char *pattern;
    const char *name;
    bool matches;
};

// The matcher has to accept or refuse a pattern as a whole: a malformed one matches nothing, not
// even its own text, as "[" against "[" shows.
TEST(SyncNames, ShellPatternsMatchOneElementAndMalformedOnesMatchNothing)
{
    // The patterns are C++ literals: "\\*" is a backslash and a star, which matches a real star
    // and nothing else. A caret and an exclamation mark both negate a set, and a dash at either
    // edge of a set makes it malformed.
    const std::vector<MatchCase> cases = {
        { "*.tmp", "a.tmp", true },
        { "*.tmp", "a.tmp.x", false },
        { "*", "", true },
        { "a*b*c", "aXXbYYc", true },
        { "a*b*c", "aXXbYY", false },
        { "?.txt", "é.txt", true }, // one character, though two bytes
        { "??.txt", "é.txt", false },
        { "[abc].md", "b.md", true },
        { "[abc].md", "d.md", false },
        { "[a-c]x", "bx", true },
        { "[^a-c]x", "bx", false },
        { "[^a-c]x", "dx", true },
        { "[!a-c]x", "dx", true },
        { "\\*", "*", true },
        { "\\*", "a", false },
        { "[\\]]", "]", true },
        { "node_modules", "node_modules", true },
        { "node_modules", "node_modules2", false },
        // Malformed: glibc's fnmatch would take these literally or partly; here they match nothing.
        { "[", "[", false },
        { "[abc", "a", false },
        { "a\\", "a\\", false },
        { "[]", "]", false },
        { "[-a]", "-", false },
        { "[a-]", "a", false },
        { "*[", "x[", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(matchElement(c.pattern, c.name), c.matches);
    }
}

// `rel` is the path below the synced folder, with forward slashes; the patterns are the user's and
// come on top of the built-in rules.
struct ExclusionCase {
    const char *rel;
    std::vector<std::string> patterns;
    bool excluded;
};

// One excluded element anywhere in the path keeps the whole path out: "a/.git/config" stays out
// for its middle element, and "src/node_modules/pkg/index.js" for its second.
TEST(SyncNames, HiddenNamesConflictCopiesAndPatternsStayOut)
{
    // For a receive's temporary the name must end in ".sync-", eight lowercase hex digits and
    // ".part". Seven or nine digits, capitals or a further extension make it an ordinary file that
    // travels. The malformed "[" beside "*.log" excludes nothing and does no harm to its
    // neighbour.
    const std::vector<ExclusionCase> cases = {
        { "photo.jpg", {}, false },
        { ".DS_Store", {}, true },
        { "a/.git/config", {}, true },
        { "a/b.hidden/.x", {}, true },
        { "report.conflict-office-mac-20260101-120000.docx", {}, true },
        { "deep/x.conflict-y", {}, true },
        { "src/node_modules/pkg/index.js", { "node_modules" }, true },
        { "node_modules", { "node_modules" }, true },
        { "a/b", { "a/b" }, false }, // one element at a time: a pattern with a slash never matches
        { "logs/x.log", { "*.log" }, true },
        { "logs/x.txt", { "*.log", "[" }, false },
        // A receive's temporaries, and only the exact form it writes.
        { "big.bin.sync-0a1b2c3d.part", {}, true },
        { "sub/x.sync-ffffffff.part", {}, true },
        { "notes.part", {}, false },
        { "clip.sync-0A1B2C3D.part", {}, false },
        { "take.sync-0a1b2c3.part", {}, false },
        { "take.sync-0a1b2c3de.part", {}, false },
        { "movie.sync-0a1b2c3d.part.mov", {}, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(isHiddenOrExcluded(c.rel, c.patterns), c.excluded);
    }
}

// The tree holds four files that travel and one or more of each kind that must not: hidden names,
// excluded folders at two depths, a conflict copy, empty folders, links and a fifo.
TEST(SyncManifest, ListsRegularFilesInLexicalOrderAndLeavesTheRestOut)
{
    TempDir tmp("sync-manifest");
    const fs::path root = tmp.path();
    writeFile(root / "b.txt", "bb", 1'700'000'100);
    writeFile(root / "a" / "z.txt", "z", 1'700'000'200);
    writeFile(root / "a" / "b" / "c.txt", "ccc");
    // Shows which order is meant: '-' sorts before '/', so sorting whole paths as text would put
    // this file ahead of everything in "a/".
    writeFile(root / "a-b.txt", "x");
    writeFile(root / ".DS_Store", "hidden");
    writeFile(root / ".cache" / "inside.txt", "hidden folder");
    writeFile(root / "node_modules" / "m.js", "excluded");
    writeFile(root / "x" / "node_modules" / "deep.js", "excluded at depth");
    writeFile(root / "b.conflict-mac-20260101-000000.txt", "conflict copy");
    // Only files are listed, so folders without any leave no trace in the manifest.
    fs::create_directories(root / "empty" / "nested");
    // Both links lead to things that are listed under their real names; following them would list
    // the same content twice.
    fs::create_symlink(root / "b.txt", root / "link.txt");
    fs::create_directory_symlink(root / "a", root / "linkdir");
    // Opening a fifo for reading waits for a writer, so a walk that opened whatever it met could
    // hang here.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    const LocalManifest m = buildManifest(root.string(), { "node_modules" });
    EXPECT_EQ(m.rootError, "");
    // What the rules leave out does not make the list incomplete; that flag is for things the walk
    // could not read.
    EXPECT_FALSE(m.incomplete);
    // Each folder's names sorted: "a" before "a-b.txt", so its files come first.
    EXPECT_EQ(rels(m), (std::vector<std::string> { "a/b/c.txt", "a/z.txt", "a-b.txt", "b.txt" }));
    // Stops the test here if the count is off, because the checks below index into the list.
    ASSERT_EQ(m.entries.size(), 4u);
    // Entry 1 is a/z.txt and entry 3 is b.txt, the two files that were given fixed times.
    EXPECT_EQ(m.entries[1].size, 1);
    EXPECT_EQ(m.entries[1].mtimeUnix, 1'700'000'200);
    EXPECT_EQ(m.entries[3].size, 2);
    EXPECT_EQ(m.entries[3].mtimeUnix, 1'700'000'100);
    // The walk takes size and time only; it does not read content, so no entry has a digest yet.
    EXPECT_TRUE(m.entries[0].hash.empty());
}

// A caller that saw only an empty list could not tell a missing folder from one whose files were
// all deleted, so the error has to be set whenever the root itself cannot be walked.
TEST(SyncManifest, AFolderThatIsNotThereOrNotAFolderIsAnErrorNotAnEmptyList)
{
    TempDir tmp("sync-manifest-root");
    writeFile(fs::path(tmp.path()) / "file", "x");
    // A missing path, a regular file and an empty path; `readableFolderError` has to agree with
    // the manifest on all three.
    for (const std::string &root : std::vector<std::string> { tmp.path() + "/missing", tmp.path() + "/file", "" }) {
        SCOPED_TRACE(root);
        const LocalManifest m = buildManifest(root, {});
        EXPECT_NE(m.rootError, "");
        EXPECT_TRUE(m.entries.empty());
        EXPECT_NE(readableFolderError(root), "");
    }
    EXPECT_EQ(readableFolderError(tmp.path()), "");
}

// The walk goes on past a folder it cannot enter, but has to say so: otherwise the files inside
// would look as if they were gone.
TEST(SyncManifest, AnUnreadableSubfolderMarksTheListIncomplete)
{
    TempDir tmp("sync-manifest-unreadable");
    const fs::path root = tmp.path();
    writeFile(root / "ok.txt", "x");
    writeFile(root / "locked" / "secret.txt", "y");
    ::chmod((root / "locked").c_str(), 0);
    // Root reads every folder, so the walk runs as an ordinary user in a child process; the
    // root is opened to it before the child starts, which may run first.
    ::chmod(root.c_str(), 0755);
    // Carries the child's two answers back, one character each, since a failed expectation in the
    // child would not reach the parent.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit` on each path, so it neither runs the test framework's
    // remaining work nor flushes buffers copied from the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once the user id has changed, the process may no longer change its
        // group. A child that is not root already is an ordinary user and stays as it is.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const LocalManifest m = buildManifest(root.string(), {});
        // "11" is the expected answer: marked incomplete, and exactly one entry listed.
        const std::string out = std::string(m.incomplete ? "1" : "0") + (m.entries.size() == 1 ? "1" : "0");
        (void)!::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char got[2] = {};
    // The parent has closed its own write end, so a child that ended without writing gives 0 here
    // instead of an endless wait.
    const ssize_t n = ::read(pipeFds[0], got, 2);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((root / "locked").c_str(), 0700);
    // Checked only after the folder's mode is back: a failing ASSERT leaves the test at once, and
    // the locked folder would then stand in the way of removing the temporary tree.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(got[0], '1') << "the walk met a folder it could not read";
    EXPECT_EQ(got[1], '1') << "the readable file is still listed";
}

// One remote state to compare with the fixed local file. With `remoteListed` false the other side
// has no such file, and the size and time are not used.
struct PushCase {
    const char *name;
    bool remoteListed;
    std::int64_t remoteSize;
    std::int64_t remoteMtime; // remote clock
    // Seconds by which the remote clock is ahead of the local one; negative when it is behind.
    std::int64_t skew;
    // Whether times may be compared at all. If not, only a missing file or a different size leads
    // to a push.
    bool trusted;
    bool push;
};

// The remote time less the skew is compared with the local one. Up to two seconds apart counts as
// the same time, and then a different size decides for a push; beyond that the newer side wins
// whatever the sizes are.
TEST(SyncPushRule, NewestWinsOnCorrectedTimesAndOnlySizeCountsWhenClocksAreOff)
{
    const SyncManifestEntry local { "f", 100, 1'000'000, {} };
    // Against the local 1,000,000: "skewed_local_newer" corrects 1,003,590 by 3,600 to 999,990,
    // ten seconds older, so the local file is pushed. "skew_behind_local_newer" reaches the same
    // 999,990 from 996,390 by adding 3,600. At a different size, 1,000,002 is still the same time
    // and is pushed, while 1,000,003 counts as newer and is not.
    const std::vector<PushCase> cases = {
        { "missing_remotely", false, 0, 0, 0, true, true },
        { "missing_remotely_untrusted", false, 0, 0, 90'000, false, true },
        { "untrusted_sizes_differ", true, 99, 5'000'000, 90'000, false, true },
        { "untrusted_sizes_equal", true, 100, 1, 90'000, false, false },
        { "same_time", true, 100, 1'000'000, 0, true, false },
        { "one_second_newer_same_size", true, 100, 999'999, 0, true, false },
        { "two_seconds_older_same_size", true, 100, 1'000'002, 0, true, false },
        { "three_seconds_newer_same_size", true, 100, 999'997, 0, true, true },
        { "ten_minutes_older_same_size", true, 100, 1'000'600, 0, true, false },
        { "ten_minutes_older_other_size", true, 50, 1'000'600, 0, true, false },
        { "same_time_other_size", true, 50, 1'000'000, 0, true, true },
        { "two_seconds_older_other_size", true, 50, 1'000'002, 0, true, true },
        { "three_seconds_older_other_size", true, 50, 1'000'003, 0, true, false },
        // The remote clock runs an hour ahead: its times are an hour ahead too.
        { "skewed_same_moment", true, 100, 1'003'600, 3'600, true, false },
        { "skewed_local_newer", true, 100, 1'003'590, 3'600, true, true },
        { "skewed_local_older", true, 100, 1'003'700, 3'600, true, false },
        { "skew_behind_local_newer", true, 100, 996'390, -3'600, true, true },
    };
    // Where size and time alone call the file the same, the content decides (a same-length edit).
    const std::set<std::string> contentDecides
        = { "same_time", "one_second_newer_same_size", "two_seconds_older_same_size", "skewed_same_moment" };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SyncManifestEntry remote { "f", c.remoteSize, c.remoteMtime, {} };
        // A null pointer stands for a file the other side did not list.
        EXPECT_EQ(shouldPush(local, c.remoteListed ? &remote : nullptr, c.trusted, c.skew), c.push);
        // Narrower than "not pushed": "untrusted_sizes_equal" is not pushed either, but no time
        // was compared there, and in "ten_minutes_older_same_size" the remote file is really
        // newer. Neither asks for a look at the content.
        EXPECT_EQ(sameOnlyBySizeAndTime(local, c.remoteListed ? &remote : nullptr, c.trusted, c.skew),
            contentDecides.count(c.name) > 0);
    }
}

// Single letters stand in for digests, since the rule only compares them for equality.
struct ConflictCase {
    const char *name;
    // The digest both sides last agreed on, or nothing if they never did.
    std::optional<std::string> baseline;
    std::string local;
    std::string incoming;
    std::int64_t localMtime;
    bool conflict;
};

// With a baseline, a conflict needs three differences: local from baseline, incoming from
// baseline, and local from incoming. Without one, different content counts as a conflict when the
// two times lie at most 300 seconds apart, in either direction.
TEST(SyncConflictRule, BothSidesChangedSinceTheyAgreedOrWithinFiveMinutesWithoutABaseline)
{
    const std::int64_t incomingMtime = 2'000'000;
    // The two "only one side changed" cases lie ten seconds apart, which would be a conflict
    // without a baseline, so they show that the baseline takes precedence.
    // "baseline_ignores_times" shows the reverse: 100,000 seconds apart and still a conflict. 300
    // is inside the window and 301 outside.
    const std::vector<ConflictCase> cases = {
        { "baseline_both_changed", std::string("B"), "L", "I", 1'000, true },
        { "baseline_only_incoming_changed", std::string("L"), "L", "I", incomingMtime - 10, false },
        { "baseline_only_local_changed", std::string("I"), "L", "I", incomingMtime - 10, false },
        { "baseline_same_content", std::string("B"), "X", "X", incomingMtime - 10, false },
        { "baseline_ignores_times", std::string("B"), "L", "I", incomingMtime - 100'000, true },
        { "no_baseline_two_minutes", std::nullopt, "L", "I", incomingMtime - 120, true },
        { "no_baseline_exactly_300", std::nullopt, "L", "I", incomingMtime - 300, true },
        { "no_baseline_301", std::nullopt, "L", "I", incomingMtime - 301, false },
        { "no_baseline_ten_minutes", std::nullopt, "L", "I", incomingMtime - 600, false },
        { "no_baseline_local_later", std::nullopt, "L", "I", incomingMtime + 200, true },
        { "no_baseline_same_content", std::nullopt, "X", "X", incomingMtime - 1, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isConflict(c.baseline, c.local, c.incoming, c.localMtime, incomingMtime), c.conflict);
    }
}

struct CopyNameCase {
    const char *path;
    const char *host;
    const char *expected;
};

// The name has to be predictable on both counts, so the host and the moment are passed in and the
// time zone is fixed for the length of the test.
TEST(SyncConflictCopy, NamesCarryTheHostAndTheLocalTimeBeforeTheExtension)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The name shows local time, so without the zone set above the digits would depend on the
    // machine that runs the test.
    const std::time_t at = 1'767'268'245; // 2026-01-01 11:50:45 UTC
    // Only the last extension moves behind the marker, so archive.tar.gz keeps ".tar" in front. A
    // ".local" at the end of the host is taken off as often as it occurs; if nothing is left,
    // "thismac" is used. The folder part of a path stays untouched.
    const std::vector<CopyNameCase> cases = {
        { "report.docx", "office-mac.local", "report.conflict-office-mac-20260101-115045.docx" },
        { "/sync/a/report.docx", "office-mac", "/sync/a/report.conflict-office-mac-20260101-115045.docx" },
        { "archive.tar.gz", "h", "archive.tar.conflict-h-20260101-115045.gz" },
        { "README", "h.local.local", "README.conflict-h-20260101-115045" },
        { "notes.txt", "", "notes.conflict-thismac-20260101-115045.txt" },
        { "notes.txt", ".local", "notes.conflict-thismac-20260101-115045.txt" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(conflictCopyName(c.path, c.host, at), c.expected);
        // Conflict copies never travel themselves.
        EXPECT_TRUE(isHiddenOrExcluded(fs::path(c.expected).filename().string(), {}));
    }
    ::unsetenv("TZ");
    ::tzset();
}

// Files are reached through an open folder descriptor and a relative name, so the work stays tied
// to that folder even if its path is renamed meanwhile.
TEST(SyncFiles, HashAndCopyWorkThroughTheFolderAndKeepTheTime)
{
    TempDir tmp("sync-files");
    const fs::path root = tmp.path();
    writeFile(root / "a.txt", "abc", 1'600'000'000);
    UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    auto hashed = hashFileAt(dir.get(), "a.txt");
    ASSERT_TRUE(hashed) << hashed.error().text;
    // Written out and not computed, so a change of algorithm or of the text form is noticed here.
    EXPECT_EQ(hashed.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    ASSERT_TRUE(copyFilePreservingAt(dir.get(), "a.txt", "b.txt"));
    EXPECT_EQ(readFile(root / "b.txt"), "abc");
    struct stat st {
    };
    ASSERT_EQ(::stat((root / "b.txt").c_str(), &st), 0);
    // The copy carries the source's time and not the moment of copying, which is what the time
    // rules of the push decision need.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);

    // An existing name is never replaced, nor a link at it written through.
    writeFile(root / "outside.txt", "keep");
    // The link sits at the destination name. A copy that opened it for writing in the usual way
    // would overwrite outside.txt.
    fs::create_symlink(root / "outside.txt", root / "planted.txt");
    EXPECT_FALSE(copyFilePreservingAt(dir.get(), "a.txt", "planted.txt"));
    EXPECT_EQ(readFile(root / "outside.txt"), "keep");
    // b.txt is there from the first copy, and even identical content does not make a second one
    // succeed.
    EXPECT_FALSE(copyFilePreservingAt(dir.get(), "a.txt", "b.txt"));
    // A link is not hashed through either.
    EXPECT_FALSE(hashFileAt(dir.get(), "planted.txt"));
    EXPECT_FALSE(hashFileAt(dir.get(), "missing.txt"));
}

// One frame type serves all messages, so a message shows only the members it set, and the reader
// has to cope with the absence of the rest.
TEST(SyncFrames, EmptyMembersAreLeftOutAndEverythingElseRoundTrips)
{
    SyncCtl bye;
    bye.t = "bye";
    // Compared as text, which also proves that no empty member was written.
    EXPECT_EQ(encodeSyncCtl(bye).dump(), R"({"t":"bye"})");

    SyncCtl f;
    f.t = "manifest";
    // One entry without a digest and one with; the second also has size 0, which must survive the
    // round trip.
    f.entries = { { "a/b.txt", 3, 1'700'000'000, {} }, { "c", 0, 5, "h" } };
    f.more = true;
    f.clock = 1'700'000'001;
    f.excl = { "*.log" };
    f.root = "/r";
    f.rel = "x";
    f.size = 9;
    f.mtime = 8;
    f.base = "b";
    f.payload = json { { "pairId", "p" } };
    const json wire = encodeSyncCtl(f);
    // The JSON library sorts object keys, hence "mtime" before "rel". The missing digest leaves no
    // "hash" key behind.
    EXPECT_EQ(wire["entries"][0].dump(), R"({"mtime":1700000000,"rel":"a/b.txt","size":3})");
    EXPECT_EQ(wire["entries"][1]["hash"], "h");
    auto back = decodeSyncCtl(wire);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().entries, f.entries);
    EXPECT_EQ(back.value().more, true);
    EXPECT_EQ(back.value().clock, f.clock);
    EXPECT_EQ(back.value().excl, f.excl);
    EXPECT_EQ(back.value().root, "/r");
    EXPECT_EQ(back.value().size, 9);
    EXPECT_EQ(back.value().mtime, 8);
    EXPECT_EQ(back.value().base, "b");
    EXPECT_EQ(back.value().payload, f.payload);
}

// `error` is the complete expected text; `entries` counts only in the cases that decode.
struct BadFrameCase {
    const char *name;
    const char *text;
    const char *error; // empty: decodes
    std::size_t entries = 0;
};

// Two levels of strictness: an entry with an unacceptable value is dropped and the frame goes on,
// whereas a value of the wrong JSON type refuses the whole frame.
TEST(SyncFrames, BadEntriesAreSkippedAndBadMembersRefused)
{
    // Of the seven entries in the first case two remain, "ok" and "a/..b": two dots inside a name
    // are harmless, as only a whole ".." element leads upwards. Empty, absolute and climbing paths
    // and a negative size are dropped. 18446744073709551615 is the largest unsigned 64-bit number
    // and does not fit a signed size.
    const std::vector<BadFrameCase> cases = {
        { "entries_kept_and_skipped",
            R"({"t":"manifest","entries":[{"rel":"ok","size":1},{"rel":""},{"rel":"/etc/passwd"},{"rel":"a/../../x"},)"
            R"({"rel":"..","size":1},{"rel":"neg","size":-5},{"rel":"a/..b","size":2}]})",
            "",
            2 },
        { "null_reads_as_absent", R"({"t":"push","rel":null,"size":null})", "", 0 },
        { "size_as_text", R"({"t":"push","size":"9"})", "bad sync frame: bad size" },
        { "size_fraction", R"({"t":"push","size":1.5})", "bad sync frame: bad size" },
        { "size_too_big", R"({"t":"push","size":18446744073709551615})", "bad sync frame: bad size" },
        { "more_as_number", R"({"t":"manifest","more":1})", "bad sync frame: bad more" },
        { "entries_not_list", R"({"t":"manifest","entries":{}})", "bad sync frame: bad entries" },
        { "entry_wrong_type", R"({"t":"manifest","entries":[{"rel":5}]})", "bad sync frame: bad entries" },
        { "excl_item_not_text", R"({"t":"manifest-req","excl":["a",1]})", "bad sync frame: bad excl" },
        { "not_an_object", R"([1,2])", "bad sync frame: not an object" },
        { "type_not_text", R"({"t":1})", "bad sync frame: bad t" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeSyncCtl(json::parse(c.text));
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(decoded) << decoded.error().text;
            EXPECT_EQ(decoded.value().entries.size(), c.entries);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().text, c.error);
        }
    }
}

// The length alone has to be enough for a refusal, before memory is set aside or body bytes are
// awaited.
TEST(SyncFrames, FramesAboveOneMebibyteAreRefusedBeforeTheirBody)
{
    asio::io_context io;
    auto [a, b] = p2p::test::MemoryPipe::make(io.get_executor());
    // Exactly the limit passes; one byte more is refused from its length alone.
    const std::string body = "{\"t\":\"" + std::string(kMaxJsonFrame - 8, 'x') + "\"}";
    // The 8 taken off above are the six characters before the x's and the two after them.
    ASSERT_EQ(body.size(), kMaxJsonFrame);
    // Builds the wire form by hand: the length in four bytes, highest first, then the text. The
    // limit of 1,048,576 becomes 00 10 00 00.
    const auto frameOf = [](const std::string &text) {
        const auto n = static_cast<std::uint32_t>(text.size());
        p2p::Bytes out { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
        p2p::append(out, p2p::toBytes(text));
        return out;
    };
    const p2p::Bytes atLimit = frameOf(body);
    // The write finishes before the read starts, so the pipe has to hold the whole frame in
    // between.
    ASSERT_TRUE(p2p::test::run(io, a->write(atLimit)));
    auto read = p2p::test::run(io, readJSON(*b));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read.value()["t"].get<std::string>().size(), kMaxJsonFrame - 8);
    // Announces 1,048,577 bytes and sends none of them, so a reader that waited for the body would
    // get no answer to return.
    const p2p::Bytes header { 0x00, 0x10, 0x00, 0x01 };
    ASSERT_TRUE(p2p::test::run(io, a->write(header)));
    read = p2p::test::run(io, readJSON(*b));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, "frame too large");
}

// A request spells out its members even when they are empty, while a result leaves out empty
// texts. Both decoders insist on a pair id, because an answer is matched to its request by it.
TEST(SyncSharePayloads, RequestsWriteEveryKeyAndResultsOnlyWhatTheyHave)
{
    const ShareRequest request { "p1", "Ana", "/Users/ana/Photos", "Photos", 1234, 7, "twoWay", { "*.tmp" }, true, 1'700'000'000 };
    const json wire = encodeShareRequest(request);
    // Ten members in the struct, ten keys on the wire.
    EXPECT_EQ(wire.size(), 10u);
    auto back = decodeShareRequest(wire);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back.value().pairId, "p1");
    EXPECT_EQ(back.value().sizeBytes, 1234);
    EXPECT_EQ(back.value().excludes, request.excludes);
    EXPECT_EQ(back.value().propagateDeletes, true);
    EXPECT_EQ(back.value().createdUnix, 1'700'000'000);

    // The empty root and direction disappear, but `granted` is written even when false: a refusal
    // is stated, not left to be inferred.
    const ShareResult decline { "p1", false, "", "", "Ben" };
    EXPECT_EQ(encodeShareResult(decline).dump(), R"({"byName":"Ben","granted":false,"pairId":"p1"})");
    const ShareResult grant { "p1", true, "/home/ben/Photos", "twoWay", "Ben" };
    auto granted = decodeShareResult(encodeShareResult(grant));
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted.value().boundRoot, "/home/ben/Photos");
    EXPECT_EQ(granted.value().direction, "twoWay");
    EXPECT_TRUE(granted.value().granted);

    struct Bad {
        json payload;
        // Selects the decoder, share-request if true and share-result if false.
        bool request;
        const char *error;
    };
    // An absent pair id and an empty one give the same error. `json()` is null, which is refused
    // like any other value that is not an object.
    const std::vector<Bad> bad = {
        { json { { "pairId", "" }, { "fromName", "x" } }, true, "share-request missing pairId" },
        { json::object(), true, "share-request missing pairId" },
        { json { { "pairId", "p" }, { "sizeBytes", "big" } }, true, "share-request: bad sizeBytes" },
        { json { { "pairId", "p" }, { "excludes", "a" } }, true, "share-request: bad excludes" },
        { json("text"), true, "share-request: not an object" },
        { json { { "granted", true } }, false, "share-result missing pairId" },
        { json { { "pairId", "p" }, { "granted", "yes" } }, false, "share-result: bad granted" },
        { json(), false, "share-result: not an object" },
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.payload.dump());
        const std::string error =
            b.request ? decodeShareRequest(b.payload).error().text : decodeShareResult(b.payload).error().text;
        EXPECT_EQ(error, b.error);
    }
}

// The dirty flag tells the owner whether there is anything to save, so it may only rise when the
// stored content really changes.
TEST(SyncBaselineStore, KeepsDigestsPerPairAndReadsBackWhatItWrote)
{
    // The accepted form of a digest: 64 lowercase hex digits.
    const std::string d1(64, 'a'), d2(64, 'b');
    SyncBaselines store;
    // The same relative name is used in two pairs with different digests, to show that the pairs
    // do not share entries.
    store.set("p1", "a.txt", d1);
    store.set("p1", "b/c.txt", d2);
    store.set("p2", "a.txt", d2);
    store.set("p2", "empty", ""); // never stored
    // Returns the flag and clears it in one step, so the next check sees only later changes.
    EXPECT_TRUE(store.takeDirty());
    store.set("p1", "a.txt", d1); // unchanged: nothing to write
    EXPECT_FALSE(store.dirty());
    auto back = SyncBaselines::decode(store.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("p1", "a.txt"), d1);
    EXPECT_EQ(back->get("p1", "b/c.txt"), d2);
    EXPECT_EQ(back->get("p2", "a.txt"), d2);
    EXPECT_EQ(back->get("p2", "empty"), std::nullopt);
    // Removing a pair is a change to save as well, and leaves the other pair's entry of the same
    // name alone.
    back->removePair("p1");
    EXPECT_TRUE(back->dirty());
    EXPECT_EQ(back->get("p1", "a.txt"), std::nullopt);
    EXPECT_EQ(back->get("p2", "a.txt"), d2);

    // Entries of the wrong form are skipped; a file that is no map does not decode at all.
    auto mixed = SyncBaselines::decode(R"({"p":{"ok":")" + d1 + R"(","short":"abc","upper":")" + std::string(64, 'A')
        + R"(","num":5},"q":[1],"":{"x":")" + d1 + R"("}})");
    // Skipping goes entry by entry: "ok" survives beside a short, an uppercase and a numeric
    // neighbour. The pair whose value is a list and the pair with an empty id do not spoil the
    // rest either.
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->get("p", "ok"), d1);
    EXPECT_EQ(mixed->get("p", "short"), std::nullopt);
    EXPECT_EQ(mixed->get("p", "upper"), std::nullopt);
    EXPECT_EQ(mixed->get("", "x"), std::nullopt);
    // The last two are valid JSON but not a map, so parsing alone is not enough to be accepted.
    for (const char *text : { "", "not json", "[]", "\"x\"" })
        EXPECT_FALSE(SyncBaselines::decode(text)) << text;
}

// Time is passed into each call, so the test moves it by hand and needs no waiting.
TEST(SyncPartnerLocks, ListedForNinetySecondsAfterTheLastAcquireOnTheSteppedClock)
{
    using Clock = PartnerLocks::Clock;
    Clock::time_point now {};
    PartnerLocks locks;
    // Two times go in: the clock's point decides when the entry expires, and the Unix seconds are
    // only kept and handed back as `sinceUnix`.
    locks.acquire("p", "old.txt", "Ana", now, 1000);
    now += 1s;
    locks.acquire("p", "new.txt", "Ana", now, 1001);
    locks.acquire("q", "other.txt", "Ben", now, 1001);
    EXPECT_EQ(locks.locked("p", now).size(), 2u);

    // 91 seconds after its acquire, old.txt is no longer listed; new.txt (90 s) still is.
    now += 90s;
    auto listed = locks.locked("p", now);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rel, "new.txt");
    EXPECT_EQ(listed[0].sinceUnix, 1001);

    // Another holder takes new.txt: the holder changes and the 90 seconds start again.
    locks.acquire("p", "new.txt", "Ben", now, 1091);
    // Now 60 seconds after Ben's acquire but 150 after Ana's, so new.txt is only listed if the
    // period really started again.
    now += 60s;
    listed = locks.locked("p", now);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].by, "Ben");
    EXPECT_EQ(listed[0].sinceUnix, 1091);
    // An expired entry stays until acquired again or released.
    locks.acquire("p", "old.txt", "Ana", now, 1151);
    // old.txt ran out long ago and comes back through an ordinary acquire.
    EXPECT_EQ(locks.locked("p", now).size(), 2u);

    // Releasing what is not locked leaves the list as it was.
    locks.release("p", "never.txt");
    EXPECT_EQ(locks.locked("p", now).size(), 2u);
    locks.release("p", "old.txt");
    EXPECT_EQ(locks.locked("p", now).size(), 1u);
    // A pair that was never seen gives an empty list, not an error.
    EXPECT_TRUE(locks.locked("none", now).empty());
    // Acquired at second 1 and read at second 151, well past the ninety.
    EXPECT_EQ(locks.locked("q", now).size(), 0u); // expired meanwhile

    const json wire = encodeLockMsg({ "p", "a.txt", "Ana" });
    EXPECT_EQ(wire.dump(), R"({"by":"Ana","pairId":"p","rel":"a.txt"})");
    // A member of the wrong type is refused, while absent ones are accepted, so whoever uses the
    // message has to expect empty fields.
    EXPECT_FALSE(decodeLockMsg(json { { "rel", 3 } }));
    EXPECT_TRUE(decodeLockMsg(json::object()));
}

} // namespace
