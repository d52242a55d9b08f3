/*
 * Runs the mount program against a real local server and compares three views: what system calls
 * on the mount return, what lies in the server's folder, and what the program prints. The
 * MountTest fixture fills the served folder, starts the server and then the drive, and on the way
 * out demands a clean stop, an unmounted folder and no temporary files. MountStartUpTest starts
 * just the server, so that its tests can alter the configuration before a drive reads it. Small
 * helpers turn failed calls into errno values, which is how most expectations are stated. Tests
 * skip themselves where the server or FUSE can't be had.
 */
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Eventually.h"
#include "MountedDrive.h"
#include "ServedDomain.h"
#include "Support/RealPeer.h"

namespace
{

namespace fs = std::filesystem;

constexpr char kOddName[] = "blanks # 100% caf\xC3\xA9.txt";

// The names a directory of the mount lists, "." and ".." left out; the errno of a failure.
std::pair<std::set<std::string>, int> listed(const fs::path &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return { {}, errno };
    std::set<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call; the insert may have changed it in between.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
        errno = 0;
    }
    // Saved before closedir, which may set errno itself.
    const int error = errno;
    ::closedir(dir);
    return { names, error };
}

int statError(const fs::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? 0 : errno;
}

// 0 or the errno of a failed call.
// An unmount from outside, as a user's `fusermount3 -u`: asked again while the mount is busy,
// since another program on this machine may be passing through it just then (a walk of /tmp).
std::pair<int, std::string> unmountFromOutside(const fs::path &mount)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto result = ChildProcess::run({ "fusermount3", "-u", mount.string() });
        // Only a "busy" answer is worth another try. Any other failure, or the last busy one after
        // 30 seconds, goes back to the caller with its output.
        if (result.first == 0 || result.second.find("busy") == std::string::npos
            || std::chrono::steady_clock::now() > deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Wrap the system call directly, as in failure(::close(fd)): errno is then read before temporaries
// such as the path string are destroyed. Results above zero count as success too.
int failure(int result)
{
    return result < 0 ? errno : 0;
}

std::pair<int, std::string> shell(const std::string &script, const std::vector<std::string> &args = {})
{
    // After "-c script", bash takes the next word as $0, so the extra "bash" fills that place and
    // the first of args arrives as $1.
    std::vector<std::string> argv { "bash", "-c", script, "bash" };
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::run(argv);
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave just the helper, and the test would go on. For the same reason it fits only functions that
// return void.
#define REQUIRE_FUSE()                                                                                                 \
    do {                                                                                                               \
        if (const auto fuseMissing_ = MountedDrive::fuseUnavailable())                                                 \
            GTEST_SKIP() << *fuseMissing_;                                                                             \
    } while (0)

class MountTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(ServedDomain::missing());
        REQUIRE_FUSE();
        // The tree is laid out before the server starts, so nothing the server has already listed
        // changes behind its back. It holds one of each kind the tests need: ordinary, oddly
        // named, empty, protected and dot-named items.
        const fs::path served = m_domain.served();
        fs::create_directories(served / "Docs" / "Sub");
        fs::create_directories(served / "Empty");
        fs::create_directories(served / "Home" / "Offloaded");
        fs::create_directories(served / "Home" / ".hidden");
        writeFile(served / "Docs" / "a.txt", "alpha\n");
        writeFile(served / "Docs" / kOddName, "odd");
        writeFile(served / "Docs" / "Sub" / "deep.txt", "deep");
        writeFile(served / "Home" / "Offloaded" / "keep.txt", "keep");
        writeFile(served / "Home" / ".hidden" / "x", "x");
        writeFile(served / "top.txt", "top");
        ASSERT_TRUE(m_domain.start()) << m_domain.serverOutput();
        // Created only once the server is up. If an earlier step skips or fails, the pointer stays
        // null, which TearDown relies on.
        m_drive = std::make_unique<MountedDrive>(m_domain.home().root() / "mnt");
        ASSERT_TRUE(m_drive->start()) << m_drive->output();
    }

    // Runs after a skipped or failed SetUp as well, hence the null check. Each test must leave a
    // drive whose stop returns 0, so one that kills the program has to start it again. The
    // temporary folder is looked at last, when the program has ended and can no longer be using
    // it.
    void TearDown() override
    {
        if (!m_drive)
            return;
        EXPECT_EQ(m_drive->stop(), 0) << m_drive->output();
        EXPECT_TRUE(m_drive->waitUntilUnmounted());
        const fs::path temporary = m_domain.temporaryFolder();
        EXPECT_TRUE(!fs::exists(temporary) || fs::is_empty(temporary)) << "files left in " << temporary;
    }

    fs::path mnt(const std::string &relative = {}) const
    {
        // Joining an empty path would append a slash to the mount point, so the bare path is
        // returned instead.
        return relative.empty() ? m_drive->mountPoint() : m_drive->mountPoint() / relative;
    }
    // Reaches the server's folder on disk directly, past both mount and server, so it shows what
    // was really stored.
    fs::path served(const std::string &relative) const
    {
        return m_domain.served() / relative;
    }

    // The order matters: members are destroyed in reverse, so the drive goes before the domain
    // whose home folder holds its mount point.
    ServedDomain m_domain;
    std::unique_ptr<MountedDrive> m_drive;
};

TEST_F(MountTest, ListingsAndAttributesShowTheServedTree)
{
    EXPECT_EQ(listed(mnt()), std::make_pair(std::set<std::string> { "Docs", "Empty", "Home", "top.txt" }, 0));
    EXPECT_EQ(listed(mnt("Docs")), std::make_pair(std::set<std::string> { "a.txt", kOddName, "Sub" }, 0));
    // ls leaves out names that begin with a dot, so ".hidden" is missing here although the mount
    // has it, as the table below shows.
    const auto [status, output] = ChildProcess::run({ "ls", "-1", mnt("Home").string() });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "Offloaded\n");

    // Modes are compared whole, type bits included. Protected items lose their write bits, 0755
    // becoming 0555 and 0644 becoming 0444. Folders report size 0, and "alpha\n" makes the 6 of
    // a.txt.
    const struct {
        const char *path;
        mode_t mode; // 0: no such item
        off_t size;
    } cases[] = {
        { "", S_IFDIR | 0755, 0 },
        { "Docs", S_IFDIR | 0755, 0 },
        { "Docs/a.txt", S_IFREG | 0644, 6 },
        { "Docs/blanks # 100% caf\xC3\xA9.txt", S_IFREG | 0644, 3 },
        { "Home/Offloaded", S_IFDIR | 0555, 0 },
        { "Home/Offloaded/keep.txt", S_IFREG | 0444, 4 },
        { "Home/.hidden", S_IFDIR | 0555, 0 },
        { "Docs/missing.txt", 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        struct stat info {};
        const int result = ::stat(mnt(c.path).c_str(), &info);
        if (!c.mode) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errno, ENOENT);
            continue;
        }
        ASSERT_EQ(result, 0) << std::strerror(errno);
        EXPECT_EQ(info.st_mode, c.mode);
        EXPECT_EQ(info.st_size, c.size);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
    EXPECT_EQ(readFile(mnt("Docs") / kOddName), "odd");
}

// Each change follows a fresh listing, so that whatever the listing left in a cache is there to go
// stale. The stat after it must then show the new state at once.
TEST_F(MountTest, WritesAfterAListingShowAtOnce)
{
    // Gives the size, or the errno negated, so that one number tells a missing file (-ENOENT) from
    // an empty one (0).
    const auto sizeOf = [&](const char *path) {
        struct stat info {};
        return ::stat(mnt(path).c_str(), &info) == 0 ? info.st_size : -errno;
    };
    ASSERT_EQ(listed(mnt("Docs")).second, 0);
    ASSERT_EQ(::truncate(mnt("Docs/a.txt").c_str(), 2), 0);
    EXPECT_EQ(sizeOf("Docs/a.txt"), 2);
    ASSERT_EQ(listed(mnt("Docs")).second, 0);
    ASSERT_EQ(::rename(mnt("Docs/a.txt").c_str(), mnt("Docs/renamed.txt").c_str()), 0);
    EXPECT_EQ(sizeOf("Docs/a.txt"), -ENOENT);
    EXPECT_EQ(sizeOf("Docs/renamed.txt"), 2);
    ASSERT_EQ(listed(mnt("Docs")).second, 0);
    ASSERT_EQ(::unlink(mnt("Docs/renamed.txt").c_str()), 0);
    EXPECT_EQ(sizeOf("Docs/renamed.txt"), -ENOENT);
    // A file that no step touched must come through unchanged.
    EXPECT_EQ(readFile(served("Docs/Sub/deep.txt")), "deep");
}

// Each name is one that an address or an XML listing could spoil: "%41" must not turn into "A", a
// lone "%" must not break decoding, and "#" or "?" must not cut the name short. Writing through
// the mount and reading on the server's disk tests the way out; the listing at the end tests the
// way back.
TEST_F(MountTest, OddNamesRoundTrip)
{
    const std::vector<std::string> names { "with blanks ", "#hash", "100%", "%41", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
        ".dot", "colon:back\\slash", "?query&amp" };
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        writeFile(mnt("Docs") / name, name);
        EXPECT_EQ(readFile(served("Docs") / name), name);
        EXPECT_EQ(readFile(mnt("Docs") / name), name);
        EXPECT_EQ(failure(::mkdir((mnt("Docs") / (name + ".d")).c_str(), 0755)), 0);
        EXPECT_TRUE(fs::is_directory(served("Docs") / (name + ".d")));
    }
    const auto [members, error] = listed(mnt("Docs"));
    EXPECT_EQ(error, 0);
    for (const auto &name : names) {
        EXPECT_TRUE(members.contains(name)) << name;
        EXPECT_TRUE(members.contains(name + ".d")) << name;
    }
}

TEST_F(MountTest, AHundredMebibyteFileReadsWhole)
{
    // Uploaded through the server, as a user's files reach it: the server caches what it lists,
    // so a file written or renamed behind its back may be missing from its listing or listed
    // short.
    const fs::path part = m_domain.home().root() / "big.bin.part";
    writeRandomFile(part, 100u << 20, 83);
    const FPRuzoda::Config server = m_domain.config();
    // With --fail, curl exits non-zero when the server answers with an HTTP error, so a refused
    // upload stops the test here and not later as a puzzling read.
    const auto [uploaded, uploadOutput] = ChildProcess::run({ "curl", "--silent", "--show-error", "--fail",
        "--cacert", m_domain.certificate().certPath, "--user", server.user + ":" + server.pass, "--upload-file",
        part.string(), "https://127.0.0.1:" + std::to_string(server.port) + "/big.bin" });
    ASSERT_EQ(uploaded, 0) << uploadOutput;
    // Settles that the server holds all 104857600 bytes before the mount is judged on reading
    // them.
    ASSERT_EQ(fs::file_size(served("big.bin")), std::uintmax_t(100u << 20));
    const fs::path copy = m_domain.home().root() / "copy.bin";
    const auto [status, output] = shell("cat \"$1\" > \"$2\"", { mnt("big.bin").string(), copy.string() });
    ASSERT_EQ(status, 0) << output;
    // The size first: a short copy and a wrong byte are different faults.
    EXPECT_EQ(fs::file_size(copy), std::uintmax_t(100u << 20));
    EXPECT_EQ(fileSha256(copy), fileSha256(served("big.bin")));
}

TEST_F(MountTest, CommandsShowOnTheServer)
{
    const fs::path local = m_domain.home().root() / "local file.bin";
    writeRandomFile(local, 3u << 20, 7);
    // The steps build on each other: mkdir makes the folder that mv fills, and sed then edits the
    // moved file. In the last step the path follows the script directly, so bash sees it as $0.
    const struct {
        const char *name;
        std::vector<std::string> argv;
    } steps[] = {
        { "cp", { "cp", local.string(), mnt("Docs").string() + "/" } },
        { "mkdir", { "mkdir", mnt("Docs/New Folder").string() } },
        { "mv", { "mv", mnt("Docs/a.txt").string(), mnt("Docs/New Folder/moved.txt").string() } },
        { "sed -i", { "sed", "-i", "s/alpha/omega/", mnt("Docs/New Folder/moved.txt").string() } },
        { "rm", { "rm", mnt("Docs/Sub/deep.txt").string() } },
        { "touch new", { "touch", mnt("Docs/touched").string() } },
        { "touch old", { "touch", mnt("top.txt").string() } },
        { "append", { "bash", "-c", "echo more >> \"$0\"", mnt("top.txt").string() } },
    };
    for (const auto &step : steps) {
        const auto [status, output] = ChildProcess::run(step.argv);
        EXPECT_EQ(status, 0) << step.name << ": " << output;
    }
    EXPECT_EQ(fileSha256(served("Docs/local file.bin")), fileSha256(local));
    EXPECT_TRUE(fs::is_directory(served("Docs/New Folder")));
    EXPECT_FALSE(fs::exists(served("Docs/a.txt")));
    EXPECT_EQ(readFile(served("Docs/New Folder/moved.txt")), "omega\n");
    // sed's temporary file went by a rename over the original.
    std::set<std::string> left;
    for (const auto &entry : fs::directory_iterator(served("Docs/New Folder")))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "moved.txt" }));
    EXPECT_FALSE(fs::exists(served("Docs/Sub/deep.txt")));
    EXPECT_EQ(fs::file_size(served("Docs/touched")), 0u);
    // "top" had no newline at its end, so the appended "more\n" joins it on one line. It also
    // shows that touching an existing file kept its content.
    EXPECT_EQ(readFile(served("top.txt")), "topmore\n");
}

TEST_F(MountTest, RenamesBehaveAsOnALocalDisk)
{
    writeFile(served("Docs/b.txt"), "bravo");
    fs::create_directories(served("Other/Inner"));
    fs::create_directories(served("Docs/EmptyDir"));
    // Every row must be refused with the errno given and change nothing, so the rows don't depend
    // on each other and a.txt and b.txt are still there for the renames further down. "Other"
    // counts as full because it holds "Inner".
    const struct {
        const char *name;
        const char *from;
        const char *to;
        unsigned flags;
        int error;
    } cases[] = {
        { "no-replace onto a taken name", "Docs/a.txt", "Docs/b.txt", RENAME_NOREPLACE, EEXIST },
        { "exchange", "Docs/a.txt", "Docs/b.txt", RENAME_EXCHANGE, EINVAL },
        { "folder onto a folder that holds something", "Docs/Sub", "Other", 0, ENOTEMPTY },
        { "file onto a folder", "Docs/a.txt", "Docs/Sub", 0, EISDIR },
        { "folder onto a file", "Docs/EmptyDir", "Docs/b.txt", 0, ENOTDIR },
    };
    const std::string before = treeDigest(m_domain.served());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(::renameat2(AT_FDCWD, mnt(c.from).c_str(), AT_FDCWD, mnt(c.to).c_str(), c.flags)), c.error);
    }
    // An errno alone wouldn't reveal a rename that was half done before it failed, so the whole
    // served tree is compared.
    EXPECT_EQ(treeDigest(m_domain.served()), before);

    // Plain renames replace what the name held.
    EXPECT_EQ(failure(::rename(mnt("Docs/a.txt").c_str(), mnt("Docs/b.txt").c_str())), 0);
    EXPECT_EQ(readFile(served("Docs/b.txt")), "alpha\n");
    EXPECT_FALSE(fs::exists(served("Docs/a.txt")));
    // A folder may replace an empty folder. "Docs/Sub" takes the name "EmptyDir" and brings
    // deep.txt along.
    EXPECT_EQ(failure(::rename(mnt("Docs/Sub").c_str(), mnt("Docs/EmptyDir").c_str())), 0);
    EXPECT_EQ(readFile(served("Docs/EmptyDir/deep.txt")), "deep");
    // The flag that failed on a taken name must let a free one through.
    EXPECT_EQ(failure(::renameat2(AT_FDCWD, mnt("Docs/b.txt").c_str(), AT_FDCWD, mnt("Docs/c.txt").c_str(), RENAME_NOREPLACE)), 0);
    EXPECT_EQ(readFile(served("Docs/c.txt")), "alpha\n");
}

TEST_F(MountTest, ProtectedFoldersRefuseWrites)
{
    const std::string home = treeDigest(served("Home"));
    // A rename is refused if either end is protected, so both directions are tried. ".config"
    // doesn't exist yet: its name alone, right under "Home", is enough to refuse it.
    const struct {
        const char *name;
        std::function<int()> call;
    } cases[] = {
        { "create", [&] { return ::open(mnt("Home/Offloaded/new.txt").c_str(), O_CREAT | O_WRONLY, 0644); } },
        { "write", [&] { return ::open(mnt("Home/Offloaded/keep.txt").c_str(), O_WRONLY); } },
        { "truncate", [&] { return ::truncate(mnt("Home/Offloaded/keep.txt").c_str(), 0); } },
        { "mkdir in a dot folder", [&] { return ::mkdir(mnt("Home/.hidden/d").c_str(), 0755); } },
        { "new dot folder", [&] { return ::mkdir(mnt("Home/.config").c_str(), 0755); } },
        { "rename in", [&] { return ::rename(mnt("Docs/a.txt").c_str(), mnt("Home/Offloaded/a.txt").c_str()); } },
        { "rename out", [&] { return ::rename(mnt("Home/Offloaded/keep.txt").c_str(), mnt("Docs/keep.txt").c_str()); } },
        { "rename a dot folder", [&] { return ::rename(mnt("Home/.hidden").c_str(), mnt("Home/visible").c_str()); } },
        { "unlink", [&] { return ::unlink(mnt("Home/Offloaded/keep.txt").c_str()); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int result = c.call();
        EXPECT_EQ(result < 0 ? errno : 0, EPERM);
        // Reached with a result of 0 or more only if a call wrongly succeeded. An open would then
        // have left a descriptor to close, while truncate returns a plain 0.
        if (result >= 0 && std::string(c.name) != "truncate")
            ::close(result);
    }
    EXPECT_EQ(treeDigest(served("Home")), home);
    // The digest covers "Home" only, so the source of the refused rename is checked by itself.
    EXPECT_TRUE(fs::exists(served("Docs/a.txt")));
}

TEST_F(MountTest, RemovalsGoOneByOneAndStopAtTopLevelFolders)
{
    EXPECT_EQ(failure(::rmdir(mnt("Docs/Sub").c_str())), ENOTEMPTY);
    // "Empty" holds nothing, so the refusal comes from its place at the top level and not from its
    // content.
    EXPECT_EQ(failure(::rmdir(mnt("Empty").c_str())), EPERM);
    EXPECT_TRUE(fs::exists(served("Docs/Sub/deep.txt")));

    const std::string home = treeDigest(served("Home"));
    // rm works from the bottom up and meets a refusal at each protected item and at "Home" itself,
    // so nothing may be gone afterwards.
    const auto [homeStatus, homeOutput] = ChildProcess::run({ "rm", "-rf", mnt("Home").string() });
    EXPECT_NE(homeStatus, 0);
    EXPECT_NE(homeOutput.find("Operation not permitted"), std::string::npos) << homeOutput;
    EXPECT_EQ(treeDigest(served("Home")), home);

    // Here the content may go and does; only the last step, removing the top-level folder itself,
    // is refused. So rm fails although "Docs" ends up empty.
    const auto [docsStatus, docsOutput] = ChildProcess::run({ "rm", "-rf", mnt("Docs").string() });
    EXPECT_NE(docsStatus, 0);
    EXPECT_NE(docsOutput.find("Operation not permitted"), std::string::npos) << docsOutput;
    ASSERT_TRUE(fs::is_directory(served("Docs")));
    EXPECT_TRUE(fs::is_empty(served("Docs")));
}

TEST_F(MountTest, ExtendedAttributesAreNotKept)
{
    const auto [status, output] = ChildProcess::run({ "setfattr", "-n", "user.tag", "-v", "1", mnt("top.txt").string() });
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("Operation not supported"), std::string::npos) << output;
    char value[16];
    // Reading gives the usual answer for a file without that attribute, while setting and removing
    // say that the operation isn't supported.
    EXPECT_EQ(failure(int(::getxattr(mnt("top.txt").c_str(), "user.tag", value, sizeof value))), ENODATA);
    EXPECT_EQ(failure(::removexattr(mnt("top.txt").c_str(), "user.tag")), ENOTSUP);
    // Only the success of chmod is asked for, not that the new mode shows afterwards.
    EXPECT_EQ(failure(::chmod(mnt("top.txt").c_str(), 0600)), 0);
}

TEST_F(MountTest, AFailedUploadIsReportedByClose)
{
    const int fd = ::open(mnt("Docs/w.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // The write succeeds while the server is still up; the failure is brought about between it and
    // the close.
    ASSERT_EQ(::write(fd, "data", 4), 4);
    m_domain.stop();
    // close is the last call through which the writer can learn that its data never arrived. Linux
    // gives the descriptor up even when close fails, so it must not be closed again.
    EXPECT_EQ(failure(::close(fd)), EIO);
    EXPECT_TRUE(m_drive->waitForOutput("modifyItem /Docs/w.txt failed: ")) << m_drive->output();
}

TEST_F(MountTest, ARestartedServerNeedsTheDomainAddedAgain)
{
    m_domain.stop();
    ASSERT_TRUE(m_domain.start()) << m_domain.serverOutput();
    // The running program keeps its first configuration: the old port no longer answers, or,
    // handed out again to the new server, refuses the old password.
    const int stale = statError(mnt("Docs/a.txt"));
    EXPECT_TRUE(stale == EIO || stale == EACCES) << std::strerror(stale);
    EXPECT_EQ(m_drive->stop(), 0);
    ASSERT_TRUE(m_drive->waitUntilUnmounted());
    // A new run of the program reads the configuration afresh, and with it the restarted server
    // answers.
    ASSERT_TRUE(m_drive->start()) << m_drive->output();
    EXPECT_EQ(readFile(mnt("Docs/a.txt")), "alpha\n");
}

TEST_F(MountTest, RemovalAndCrashLeaveNothingButACrashedMount)
{
    // Taken while the program runs, as it is needed after the stop.
    const int pid = m_drive->pid();
    EXPECT_EQ(m_drive->stop(), 0);
    EXPECT_TRUE(m_drive->waitUntilUnmounted());
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is gone
    // and also reaped, since a zombie would still be found.
    EXPECT_EQ(failure(::kill(pid, 0)), ESRCH);

    // An unmount from outside ends the program too.
    ASSERT_TRUE(m_drive->start()) << m_drive->output();
    const auto [unmounted, said] = unmountFromOutside(mnt());
    EXPECT_EQ(unmounted, 0) << said;
    EXPECT_TRUE(m_drive->waitUntilUnmounted());
    // The program has already ended by itself, and stop must still report 0.
    EXPECT_EQ(m_drive->stop(), 0);

    ASSERT_TRUE(m_drive->start()) << m_drive->output();
    // A killed program can't unmount. The entry stays in the mount table and calls on it give
    // ENOTCONN until somebody unmounts it.
    m_drive->kill();
    EXPECT_EQ(mountTypeAt(mnt()), "fuse.velmora");
    EXPECT_EQ(statError(mnt("Docs")), ENOTCONN);
    const auto [crashedUnmounted, crashedSaid] = unmountFromOutside(mnt());
    EXPECT_EQ(crashedUnmounted, 0) << crashedSaid;
    EXPECT_EQ(mountTypeAt(mnt()), std::nullopt);
    // The same folder must be usable again after the crash, and TearDown needs a running drive to
    // stop.
    ASSERT_TRUE(m_drive->start()) << m_drive->output();
}

// A termination signal goes to the program's own watch, never to whichever thread the kernel
// picks: one taken by a pool thread set the loop's exit flag but left the loop asleep. The
// watch is the one thread that takes them, while it waits for them.
TEST_F(MountTest, EveryThreadOfTheProgramLeavesTerminationToItsWatch)
{
    // A listing sets the extension's pool to work.
    EXPECT_EQ(listed(mnt("Docs")).second, 0);
    // Returns what follows the prefix on the first line that begins with it, or an empty string.
    // An empty prefix fits any line, which is how the one line of "wchan" is read below.
    auto firstLine = [](const fs::path &from, const std::string &prefix) {
        std::ifstream in(from);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        return std::string();
    };
    int threads = 0;
    std::vector<std::string> takers;
    for (const fs::directory_entry &task : fs::directory_iterator("/proc/" + std::to_string(m_drive->pid()) + "/task")) {
        const std::string mask = firstLine(task.path() / "status", "SigBlk:");
        ASSERT_FALSE(mask.empty()) << task.path();
        // The kernel prints the mask of blocked signals in hexadecimal, with signal n at bit n -
        // 1. A thread that blocks SIGHUP (1), SIGINT (2) and SIGTERM (15) has at least the bits
        // 0x4003 set.
        const unsigned long long blocked = std::stoull(mask, nullptr, 16);
        for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
            // One unblocked signal is enough to count the thread, and the break keeps it from
            // being listed twice.
            if ((blocked & (1ULL << (signal - 1))) == 0) {
                takers.push_back(task.path().filename().string() + " " + firstLine(task.path() / "wchan", ""));
                break;
            }
        }
        ++threads;
    }
    // With too few threads the check on the mask would prove little, so at least 17 must have been
    // seen.
    EXPECT_GT(threads, 16) << "the pool's threads were not all there";
    ASSERT_EQ(takers.size(), 1U) << "threads that take a termination signal: " << testing::PrintToString(takers);
    // "wchan" names the kernel function a thread sleeps in. While a thread waits in sigtimedwait,
    // Linux lifts the block on the awaited signals, so the watch shows up here even if it blocks
    // them otherwise.
    EXPECT_NE(takers[0].find("sigtimedwait"), std::string::npos) << takers[0];
}

// A SIGTERM can come while the program is still entering its loop (the mount shows first): it
// ends the program all the same, round after round, on a busy machine too.
TEST_F(MountTest, ATerminationAsTheMountShowsEndsTheProgramEveryTime)
{
    // Each stop follows right after the start of the round before, which is when the signal can
    // meet a program still on its way into the loop. The last start leaves a running drive for
    // TearDown.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(m_drive->stop(), 0) << m_drive->output();
        ASSERT_TRUE(m_drive->waitUntilUnmounted());
        ASSERT_TRUE(m_drive->start()) << m_drive->output();
    }
}

// The program's start-up, through the errno values a user sees.
class MountStartUpTest : public testing::Test
{
protected:
    // Starts no drive: the tests change the configuration first and then run a drive of their own.
    void SetUp() override
    {
        REQUIRE_REAL_PEER(ServedDomain::missing());
        REQUIRE_FUSE();
        fs::create_directories(m_domain.served() / "Docs");
        writeFile(m_domain.served() / "Docs" / "a.txt", "alpha");
        ASSERT_TRUE(m_domain.start()) << m_domain.serverOutput();
    }

    ServedDomain m_domain;
};

TEST_F(MountStartUpTest, ConfigurationDecidesWhatAnswers)
{
    const TestCertificate other = TestCertificate::make(m_domain.home().root(), "other");
    // Each changed configuration begins from m_domain.config(), so the wrong password isn't
    // combined with the wrong certificate of the row before. That is why the last row can expect
    // EACCES and not EIO.
    const struct {
        const char *name;
        std::function<void()> prepare;
        int error;
    } cases[] = {
        { "no configuration", [&] { m_domain.removeConfig(); }, EACCES },
        { "another certificate",
            [&] {
                auto config = m_domain.config();
                config.certPEM = other.pem;
                m_domain.writeConfig(config);
            },
            EIO },
        { "a wrong password",
            [&] {
                auto config = m_domain.config();
                config.pass += "-wrong";
                m_domain.writeConfig(config);
            },
            EACCES },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        MountedDrive drive(m_domain.home().root() / "mnt");
        ASSERT_TRUE(drive.start()) << drive.output();
        // The mount point itself answers stat even when the server can't be used; the error
        // appears as soon as something has to be asked of the server.
        EXPECT_EQ(statError(drive.mountPoint()), 0);
        EXPECT_EQ(listed(drive.mountPoint()).second, c.error);
        EXPECT_EQ(statError(drive.mountPoint() / "Docs"), c.error);
        EXPECT_EQ(failure(::mkdir((drive.mountPoint() / "New").c_str(), 0755)), c.error);
        EXPECT_EQ(drive.stop(), 0);
        ASSERT_TRUE(drive.waitUntilUnmounted());
    }
    // None of the refused mkdir calls may have reached the server.
    EXPECT_FALSE(fs::exists(m_domain.served() / "New"));
}

TEST_F(MountStartUpTest, ServerNamesThatAreNoDirectChildStayOut)
{
    const std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
        + std::string("<D:response><D:href>/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
                      "</D:resourcetype></D:prop></D:propstat></D:response>");
    std::string members;
    // Only the first three name a direct child of "/". Of the rest, "/a%2Fb" decodes to "a/b",
    // "/%2E%2E" to "..", and "/%2F" to a bare slash, so checking before decoding would let them
    // in; the others are a dot entry or lie on a deeper path.
    for (const char *href : { "/ok.txt", "/caf%C3%A9.txt", "/sp%20ace", "/a%2Fb", "/%2E%2E", "/.", "/Docs/inner.txt",
             "/Other/../escape", "/%2F" }) {
        members += std::string("<D:response><D:href>") + href
            + "</D:href><D:propstat><D:prop><D:getcontentlength>1</D:getcontentlength></D:prop></D:propstat></D:response>";
    }
    const std::string document = body + members + "</D:multistatus>";
    OneShotTlsServer server(m_domain.certificate(),
        "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + std::to_string(document.size())
            + "\r\nConnection: close\r\n\r\n" + document,
        true);
    // Only the port changes. The prepared server uses the domain's own certificate, so the
    // connection succeeds and the listing alone is tested.
    auto config = m_domain.config();
    config.port = server.port();
    m_domain.writeConfig(config);
    MountedDrive drive(m_domain.home().root() / "mnt");
    ASSERT_TRUE(drive.start()) << drive.output();
    EXPECT_EQ(listed(drive.mountPoint()),
        std::make_pair(std::set<std::string> { "ok.txt", "caf\xC3\xA9.txt", "sp ace" }, 0));
    EXPECT_EQ(drive.stop(), 0);
}

TEST(MountProgram, FailedMountsSayWhyInOneLine)
{
    REQUIRE_FUSE();
    TestHome home;
    // The folder was never created, so the program must give up with status 1 and a single line
    // ending in a newline.
    const auto [status, output] = ChildProcess::run({ MountedDrive::programPath(), (home.root() / "absent").string() });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(output.starts_with("cannot mount ")) << output;
    EXPECT_EQ(occurrences(output, "\n"), 1) << output;

    // A mount namespace of its own whose /dev has no fuse device.
    fs::create_directories(home.root() / "mnt");
    // Private propagation keeps the empty tmpfs over /dev from reaching the rest of the machine.
    // exec puts the program in the place of bash, with $0 as the program and $1 as the mount
    // folder, so status and output are its own.
    const auto [hidden, said] = ChildProcess::run({ "unshare", "--mount", "--propagation", "private", "bash", "-c",
        "mount -t tmpfs none /dev && exec \"$0\" \"$1\"", MountedDrive::programPath(), (home.root() / "mnt").string() });
    // These messages come from unshare or mount and mean that the setting couldn't be built, which
    // says nothing about the program.
    if (said.find("unshare failed") != std::string::npos || said.find("mount: ") != std::string::npos)
        GTEST_SKIP() << "no private mount namespace here: " << said;
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(said, "FUSE is not available on this system\n");
}

} // namespace

// A server folder with 4 MiB of room: a new 10 MiB file fails at close, and what the server then
// holds under its name (an empty placeholder, or a partial) must not stay behind as the file.
TEST_F(MountTest, AWriteLargerThanTheServersRoomLeavesNoNewFileBehind)
{
    const fs::path small = served("Docs/Small");
    fs::create_directories(small);
    // Mounting a tmpfs takes rights that a test run may lack, in which case the test is skipped.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
    // A shared_ptr built with a deleter calls it even for a null pointer, so this unmounts on
    // every way out of the test, before TearDown and before the home folder goes. MNT_DETACH works
    // even if the server still has a file open there.
    const std::shared_ptr<void> unmountAtEnd(nullptr, [&small](void *) { ::umount2(small.c_str(), MNT_DETACH); });
    // Written after the tmpfs is mounted; before that, the file would lie hidden underneath it.
    writeFile(small / "kept.txt", "kept");
    const std::string block(1 << 20, 'x');
    // Ten blocks of 1 MiB against 4 MiB of room. The lambda returns the first errno it meets, from
    // open, a write or the close, or 0 if everything was accepted.
    const auto writeTooMuch = [&](const std::string &name) {
        const int fd = ::open(mnt("Docs/Small/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return errno;
        for (int i = 0; i < 10; ++i) {
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                return errno;
        }
        return failure(::close(fd));
    };

    EXPECT_EQ(writeTooMuch("big.bin"), EIO);
    // The handle's release, after close, takes the unfinished file away.
    EXPECT_TRUE(eventually([&] { return statError(mnt("Docs/Small/big.bin")) == ENOENT; }))
        << "the mount still shows big.bin";
    // Looks at the server's disk as well, since the mount could merely have stopped showing a
    // leftover.
    EXPECT_FALSE(fs::exists(small / "big.bin"));
    EXPECT_EQ(listed(mnt("Docs/Small")).first, std::set<std::string> { "kept.txt" });
}
