// The file source, the share lists and the routing of both trees, on real folders with planted links.
#include "ruzoda-core/OsFileSource.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "ruzoda-core/ShareList.h"
#include "ruzoda-core/VirtualTree.h"

namespace
{

namespace fs = std::filesystem;
using ruzoda::FileSource;
using ruzoda::SharedFolder;

// A file that cannot be opened comes back as an empty string, the same as an empty file, so tests
// that care about existence also ask fs::exists.
std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path &path, const std::string &text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the content is on disk when put returns. An existing file is emptied first.
    std::ofstream(path, std::ios::binary) << text;
}

// Turns a result into a plain number: 0 for success, otherwise the error's value, which the tests
// compare with errno constants such as EACCES.
int errorOf(const auto &result)
{
    return result ? 0 : result.error().value();
}

std::string text(const ruzoda::p2p::Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A shared folder "share" beside a folder "outside" holding a secret, with links planted in the share.
class FileSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        share = fs::path(dir.path()) / "share";
        outside = fs::path(dir.path()) / "outside";
        fs::create_directories(share / "sub");
        fs::create_directories(outside);
        put(share / "a.txt", "inside");
        put(share / "sub" / "b.txt", "bee");
        put(outside / "secret.txt", "secret");
        fs::create_symlink(outside / "secret.txt", share / "out-abs");
        // A relative link is resolved from the folder that holds it, so from share this reaches
        // outside/secret.txt.
        fs::create_symlink("../outside/secret.txt", share / "out-rel");
        fs::create_symlink(outside, share / "out-dir");
        fs::create_symlink("a.txt", share / "in-link");
        fs::create_symlink("sub", share / "in-dir");
        // The target is never created here. A write that followed the link would create it in the
        // outside folder, where its presence can be checked.
        fs::create_symlink(outside / "made-by-peer.txt", share / "dangling-out");
        fs::create_symlink("missing.txt", share / "dangling-in");
        source = ruzoda::newOSSource(share.string());
    }
    // Checks the secret's content and that it is still the only entry in the folder, so a file
    // created beside it is noticed too. A test that puts its own file in the outside folder cannot
    // use this.
    bool outsideUnchanged()
    {
        return slurp(outside / "secret.txt") == "secret" && std::distance(fs::directory_iterator(outside), {}) == 1;
    }

    // Members are destroyed in reverse order, so the source goes before the temporary folder it
    // works on.
    TempDir dir;
    fs::path share;
    fs::path outside;
    std::unique_ptr<FileSource> source;
};

TEST_F(FileSourceTest, ReadsAndListsInsideAndFollowsLinksThatStayInside)
{
    EXPECT_EQ(text(source->read("a.txt", 0, 100).value()), "inside");
    // The second argument is the offset and the third an upper limit: from byte 1 of "bee" only
    // two bytes are left, so asking for 100 gives "ee".
    EXPECT_EQ(text(source->read("/sub/b.txt", 1, 100).value()), "ee") << "one leading / is the folder";
    EXPECT_EQ(text(source->read("sub/../a.txt", 0, 3).value()), "ins");
    EXPECT_EQ(text(source->read("in-link", 0, 100).value()), "inside");
    EXPECT_EQ(text(source->read("in-dir/b.txt", 0, 100).value()), "bee");
    EXPECT_EQ(text(source->read("a.txt", 100, 10).value()), "") << "past the end is no error";
    const auto listed = ruzoda::decodeEntries(source->list("").value()).value();
    std::vector<std::string> names;
    for (const auto &e : listed)
        names.push_back(e.name);
    // The comparison is exact, order included: names come sorted, links with a missing target are
    // listed, and there are no "." or ".." entries.
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "a.txt", "dangling-in", "dangling-out", "in-dir", "in-link", "out-abs", "out-dir", "out-rel", "sub" }));
    const auto outDir = std::find_if(listed.begin(), listed.end(), [](const auto &e) { return e.name == "out-dir"; });
    EXPECT_FALSE(outDir->isDir) << "a link is listed as itself, not its target";
    const auto stat = ruzoda::decodeEntry(source->stat("in-dir").value()).value();
    EXPECT_TRUE(stat.isDir) << "stat follows a link inside";
    EXPECT_EQ(stat.name, "in-dir");
    // The empty path is the shared folder itself, reported under the last element of its own path.
    EXPECT_EQ(ruzoda::decodeEntry(source->stat("").value()).value().name, "share");
}

// The name becomes part of the test's name in googletest, so it must be unique and hold only
// letters and digits.
struct EscapeCase {
    std::string name;
    std::string path;
};

// SetUp runs again for each case, so damage done by one case cannot hide or cause a failure in the
// next.
class Confinement : public FileSourceTest, public testing::WithParamInterface<EscapeCase>
{
};

// Every operation on every way out is a permission error, and nothing outside is read or changed.
TEST_P(Confinement, EveryOperationIsRefused)
{
    // The calls below do not include remove: on a link in the last place it succeeds and takes
    // away the link itself, as DanglingLinksAreNeverWrittenThrough expects for out-abs.
    const auto &c = GetParam();
    EXPECT_EQ(errorOf(source->read(c.path, 0, 100)), EACCES);
    EXPECT_EQ(errorOf(source->stat(c.path)), EACCES);
    // Some cases name a file, where following the path would end in a not-a-folder error. The
    // refusal has to win over that.
    EXPECT_EQ(errorOf(source->list(c.path)), EACCES);
    EXPECT_EQ(errorOf(source->write(c.path, 0, ruzoda::p2p::toBytes("pwned"))), EACCES);
    EXPECT_EQ(errorOf(source->truncate(c.path)), EACCES);
    // The added element turns the way out into a parent of the new folder, so the parents of a
    // path are checked as well as its last element.
    EXPECT_EQ(errorOf(source->mkdir(c.path + "/x")), EACCES);
    // The origin is a valid file, so the refusal can only come from the destination. The last
    // check of this test confirms that a.txt was not moved.
    EXPECT_EQ(errorOf(source->rename("a.txt", c.path + "/moved")), EACCES);
    EXPECT_TRUE(outsideUnchanged());
    EXPECT_EQ(slurp(share / "a.txt"), "inside");
}

INSTANTIATE_TEST_SUITE_P(All,
    Confinement,
    testing::ValuesIn(std::vector<EscapeCase> {
        { "DotDot", "../outside/secret.txt" },
        { "DotDotDeep", "sub/../../outside/secret.txt" },
        { "DotDotToHosts", "a/../../etc/hosts" },
        { "AbsoluteLink", "out-abs" },
        { "RelativeLink", "out-rel" },
        { "LinkToFolder", "out-dir/secret.txt" },
    }),
    [](const testing::TestParamInfo<EscapeCase> &info) { return info.param.name; });

TEST_F(FileSourceTest, DanglingLinksAreNeverWrittenThrough)
{
    EXPECT_EQ(errorOf(source->write("dangling-out", 0, ruzoda::p2p::toBytes("x"))), EACCES);
    EXPECT_FALSE(fs::exists(outside / "made-by-peer.txt"));
    // This link points to a place inside the share and is still refused, because writing would
    // create a file through a link.
    EXPECT_EQ(errorOf(source->write("dangling-in", 0, ruzoda::p2p::toBytes("x"))), EACCES);
    EXPECT_FALSE(fs::exists(share / "missing.txt")) << "the last element is created only where no link stands";
    // Removing a link removes the link, never its target.
    EXPECT_EQ(errorOf(source->remove("out-abs")), 0);
    EXPECT_TRUE(outsideUnchanged());
    EXPECT_TRUE(fs::exists(share / "a.txt"));
    EXPECT_EQ(errorOf(source->remove("in-link")), 0);
    EXPECT_EQ(slurp(share / "a.txt"), "inside");
}

// The steps build on each other: new/file.txt is made, patched, emptied and refilled, and later
// keeps its folder from being removed. Reordering them changes what the checks mean.
TEST_F(FileSourceTest, ChangesInsideTheFolder)
{
    // A missing parent passes the path check and meets the system's not-found error.
    EXPECT_EQ(errorOf(source->write("new/file.txt", 0, ruzoda::p2p::toBytes("x"))), ENOENT);
    ASSERT_EQ(errorOf(source->mkdir("new")), 0);
    EXPECT_EQ(errorOf(source->write("new/file.txt", 0, ruzoda::p2p::toBytes("0123456789"))), 0);
    EXPECT_EQ(slurp(share / "new" / "file.txt"), "0123456789");
    EXPECT_EQ(errorOf(source->write("new/file.txt", 2, ruzoda::p2p::toBytes("ab"))), 0);
    EXPECT_EQ(slurp(share / "new" / "file.txt"), "01ab456789") << "writes never truncate";
    // Replacing a file takes a truncate and then a write. Without the truncate, writing "four"
    // over "01ab456789" would leave "four456789".
    EXPECT_EQ(errorOf(source->truncate("new/file.txt")), 0);
    EXPECT_EQ(errorOf(source->write("new/file.txt", 0, ruzoda::p2p::toBytes("four"))), 0);
    EXPECT_EQ(slurp(share / "new" / "file.txt"), "four") << "a replaced file holds exactly the new content";
    // Truncating a missing name succeeds and creates nothing, so a caller may truncate before
    // writing without asking whether the file exists.
    EXPECT_EQ(errorOf(source->truncate("never-made")), 0);
    EXPECT_FALSE(fs::exists(share / "never-made"));
    EXPECT_EQ((fs::status(share / "new" / "file.txt").permissions() & fs::perms::all), fs::perms(0644) & ~fs::perms(0));

    // Missing parents are created in one call, unlike write, which gave ENOENT above when its
    // parent was missing.
    EXPECT_EQ(errorOf(source->mkdir("deep/er/est")), 0);
    EXPECT_TRUE(fs::is_directory(share / "deep" / "er" / "est"));
    EXPECT_EQ(errorOf(source->mkdir("in-dir/through-link")), 0) << "a link inside leads to a folder inside";
    EXPECT_TRUE(fs::is_directory(share / "sub" / "through-link"));

    put(share / "target.txt", "old");
    EXPECT_EQ(errorOf(source->rename("a.txt", "target.txt")), 0);
    EXPECT_EQ(slurp(share / "target.txt"), "inside") << "rename replaces an existing file";

    EXPECT_EQ(errorOf(source->remove("new")), ENOTEMPTY) << "a folder that still holds files stays";
    EXPECT_TRUE(fs::exists(share / "new" / "file.txt"));
    EXPECT_EQ(errorOf(source->remove("deep/er/est")), 0);
    EXPECT_FALSE(fs::exists(share / "deep" / "er" / "est"));
    EXPECT_EQ(errorOf(source->remove("")), EACCES) << "the shared folder itself is never removed";
    EXPECT_EQ(errorOf(source->rename("", "elsewhere")), EACCES);
    EXPECT_TRUE(fs::exists(share));
}

TEST_F(FileSourceTest, OddNamesAndSpecialFiles)
{
    // Names are taken as raw bytes; the last one is not even valid UTF-8. The "$(touch pwned)" and
    // "-leading" names would show if a name were ever handed to a shell or read as an option.
    for (const std::string name : { "line\nfeed", "tab\there", "quote\"s'", "$(touch pwned)", "-leading", "\xff\xfe" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf(source->write(name, 0, ruzoda::p2p::toBytes("odd"))), 0);
        EXPECT_EQ(slurp(share / name), "odd");
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    // The explicit length 7 keeps the NUL inside the string. A system call would stop reading the
    // path there and open a.txt, so the name must be refused before that.
    EXPECT_EQ(errorOf(source->read(std::string("a.txt\0x", 7), 0, 1)), EINVAL);
    // A FIFO planted in the folder is refused, not waited on.
    ASSERT_EQ(::mkfifo((share / "fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a regression here
    // would show as a hanging test.
    EXPECT_EQ(errorOf(source->read("fifo", 0, 10)), EACCES);
    EXPECT_EQ(errorOf(source->write("fifo", 0, ruzoda::p2p::toBytes("x"))), EACCES);
    EXPECT_EQ(errorOf(source->read("sub", 0, 10)), EISDIR);
}

// A folder inside swapped for a link to the outside, again and again, while reads go on: no read may
// ever see the outside's bytes.
TEST_F(FileSourceTest, ALinkSwappedMidRequestNeverLeadsOut)
{
    // The same file name exists on both sides, so a path that slips through the link finds a real
    // file, and the different content tells which one was read.
    put(outside / "b.txt", "outside!");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const auto real = share / "sub";
        const auto parked = share / "sub-parked";
        const auto link = share / "sub-link";
        fs::create_symlink(outside, link);
        // Each round parks the real folder, puts the link in its place, then undoes both. While
        // neither stands at "sub" a request meets ENOENT, and while the link stands there it meets
        // EACCES. The stop flag is checked only between rounds, so the real folder is back at the
        // end.
        while (!stop) {
            ::rename(real.c_str(), parked.c_str());
            ::rename(link.c_str(), real.c_str());
            ::rename(real.c_str(), link.c_str());
            ::rename(parked.c_str(), real.c_str());
        }
    });
    int inside = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto got = source->read("sub/b.txt", 0, 100);
        if (got) {
            ASSERT_EQ(text(got.value()), "bee");
            ++inside;
        } else {
            ASSERT_TRUE(got.error().value() == EACCES || got.error().value() == ENOENT) << got.error().message();
        }
        // Rewriting the same three bytes leaves the inside file as it was, so the next read can
        // still expect "bee". Had a write gone through the link, "outside!" would have become
        // "beeside!".
        const int wrote = errorOf(source->write("sub/b.txt", 0, ruzoda::p2p::toBytes("bee")));
        ASSERT_TRUE(wrote == 0 || wrote == EACCES || wrote == ENOENT) << wrote;
    }
    // The flag has to be set before the join, or the join would wait forever.
    stop = true;
    swapper.join();
    // At least one read must have succeeded; otherwise a source that refused everything would
    // pass.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(slurp(outside / "b.txt"), "outside!");
}

struct NameCase {
    std::string name;
    std::vector<SharedFolder> in;
    std::vector<std::string> out;
};

TEST(ShareListTest, NormalisedNames)
{
    // Names clash without regard to case: a third "Docs" cannot be "Docs (2)" beside "docs (2)",
    // so it gets 3. The counter is appended to the whole name, never parsed out of it, hence "a
    // (2) (2)". Where the path offers no usable last element, as with "/" or ".", a fixed name is
    // used.
    const std::vector<NameCase> cases {
        { "CaseInsensitiveUnique", { { "Docs", "/a", true }, { "docs", "/b", false }, { "Docs", "/c", true } },
            { "Docs", "docs (2)", "Docs (3)" } },
        { "TrimmedOfBlanksAndSeparators", { { "  /Work:/ ", "/w", true } }, { "Work" } },
        { "UnnamedTakesThePathsLastElement", { { "", "/Users/me/Photos/", false } }, { "Photos" } },
        { "UnnamedRoot", { { " ", "/", false } }, { "Shared folder" } },
        { "UnnamedDot", { { "", ".", false } }, { "Shared folder" } },
        { "DriveLetter", { { "", "d:\\Photos", false } }, { "D drive" } },
        { "CounterFromTheTrimmedName", { { "A", "/1", true }, { " a ", "/2", true }, { "a (2)", "/3", true } },
            { "A", "a (2)", "a (2) (2)" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = ruzoda::normalizeShares(c.in);
        // Entries are neither dropped nor merged, and the loop below indexes both lists by
        // position, so a wrong size must end the test here.
        ASSERT_EQ(out.size(), c.in.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].name, c.out[i]);
            EXPECT_EQ(out[i].path, c.in[i].path);
            EXPECT_EQ(out[i].readWrite, c.in[i].readWrite);
        }
    }
}

TEST(ShareList, NarrowedWhenAFolderGoesOrLosesWriteAccess)
{
    using Folders = std::vector<ruzoda::SharedFolder>;
    struct Case {
        std::string name;
        Folders before;
        Folders after;
        bool narrowed;
    };
    const Folders docsRw { { "Docs", "/d", true } };
    const Folders docsRo { { "Docs", "/d", false } };
    // A change narrows the list when a folder from before is no longer there under the same name
    // and path, or has lost write access. Additions, granted access and a new order do not count.
    // "Docs" moving from "/d" to "/elsewhere" does, since the old folder is gone although the name
    // remains.
    const std::vector<Case> cases {
        { "Same", docsRw, docsRw, false },
        { "FolderAdded", docsRo, { { "Docs", "/d", false }, { "Music", "/m", false } }, false },
        { "WriteGranted", docsRo, docsRw, false },
        { "FromNothing", {}, docsRw, false },
        { "Reordered", { { "A", "/a", false }, { "B", "/b", true } }, { { "B", "/b", true }, { "A", "/a", false } }, false },
        { "FolderRemoved", { { "Docs", "/d", false }, { "Music", "/m", false } }, docsRo, true },
        { "AllRemoved", docsRo, {}, true },
        { "WriteTaken", docsRw, docsRo, true },
        { "NameNowOtherPath", docsRo, { { "Docs", "/elsewhere", false } }, true },
        { "Renamed", docsRo, { { "Papers", "/d", false } }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruzoda::sharesNarrowed(c.before, c.after), c.narrowed);
    }
}

struct RouteCase {
    std::string name;
    bool sftp;
    std::string path;
    ruzoda::TreeRoute::Kind kind;
    std::string share;
    std::string rel;
};

TEST(VirtualTreeTest, RoutesOfBothTrees)
{
    using Kind = ruzoda::TreeRoute::Kind;
    const std::vector<SharedFolder> shares { { "Docs", "/d", true }, { "Music", "/m", false }, { "a\\b", "/x", true } };
    // Extra ".." elements stop at the root here, so "/../../Docs/x" still reaches Docs, whereas
    // the file source refuses a path that climbs out. Folder names match by exact case, and an
    // unknown one gives the marker as rel instead of an empty string. A backslash separates
    // elements in the SFTP tree but is an ordinary character in the DAV tree.
    const std::vector<RouteCase> cases {
        { "SftpRoot", true, "/", Kind::Root, "", "" },
        { "SftpEmptyIsRoot", true, "", Kind::Root, "", "" },
        { "DavRoot", false, "/", Kind::Root, "", "" },
        { "FolderItself", true, "/Docs", Kind::Folder, "Docs", "" },
        { "Inside", false, "/Docs/a/b.txt", Kind::Folder, "Docs", "a/b.txt" },
        { "DotsFolded", true, "/Docs/a/../b.txt", Kind::Folder, "Docs", "b.txt" },
        { "DotDotNeverAboveRoot", false, "/../../Docs/x", Kind::Folder, "Docs", "x" },
        { "CaseMatters", true, "/docs/file.txt", Kind::Missing, "", "__missing__" },
        { "DavMissingMarker", false, "/Nope/x", Kind::Missing, "", "__missing__" },
        { "SftpBackslashIsSeparator", true, "\\Docs\\a\\b.txt", Kind::Folder, "Docs", "a/b.txt" },
        { "DavBackslashIsPartOfTheName", false, "/a\\b/c", Kind::Folder, "a\\b", "c" },
        { "DavBackslashNotASeparator", false, "/Docs\\x", Kind::Missing, "", "__missing__" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = c.sftp ? ruzoda::routeSftpPath(shares, c.path) : ruzoda::routeDavPath(shares, c.path);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.rel, c.rel);
        // Root and Missing routes carry no share, which the table writes as an empty name, so the
        // share is tested before its name is read.
        EXPECT_EQ(r.share ? r.share->name : "", c.share);
    }
}

} // namespace
