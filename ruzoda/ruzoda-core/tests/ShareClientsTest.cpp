// The SFTP and WebDAV servers against real clients: OpenSSH's sftp over a pipe, litmus, rclone's
// webdav backend and curl on 127.0.0.1, on real folders, with hostile requests on raw sockets.
#include <arpa/inet.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DaemonProcess.h"
#include "ShellRun.h"
#include "TempDir.h"

namespace
{

namespace fs = std::filesystem;

using shellrun::quoted;
using shellrun::Ran;
using shellrun::run;

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// the same here. That is why the tests check absence with fs::exists and use this for content.
std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can name a nested path in one go, and replaces
// whatever the file held. The stream is a temporary that closes at the end of its statement, so
// the bytes are written out before a client is started on them.
void put(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Asks the shell through its builtin `command -v`. The name goes into the command unquoted, so
// pass a plain program name.
bool have(const char *program)
{
    return run(std::string("command -v ") + program).status == 0;
}

// One HTTP exchange on a fresh connection: everything the server sends until it closes or goes quiet.
// With `endSending` the client's side is shut right after the request, as when a client goes away.
std::string raw(int port, const std::string &request, bool endSending = false)
{
    // Close-on-exec keeps this connection out of child processes. An inherited copy would hold the
    // connection open after the close below.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A receive that waits five seconds fails, which is how a quiet server ends the loop below.
    // Requests that ask for "Connection: close" avoid that wait, because the server's close ends
    // the loop at once.
    timeval limit { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // If the connection fails, the result stays empty and statusOf turns it into 0, so a dead
    // server shows up as a wrong status. MSG_NOSIGNAL matters because a server may refuse and
    // close while the request is still being sent, and SIGPIPE would then end the whole test
    // program.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Only the sending half is shut: the server reads an end of input, while its answer can
        // still be received.
        if (endSending)
            ::shutdown(fd, SHUT_WR);
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close; a negative value is an error or the receive timeout. What
            // has arrived so far is kept in each case.
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

// "HTTP/1.1 " is nine characters, so the code sits at 9 to 11: "HTTP/1.1 204 No Content" gives
// 204. An empty, short or differently starting response gives 0, which matches no status expected
// in these tests.
int statusOf(const std::string &response)
{
    return response.size() > 12 && response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : 0;
}

// Two folders, Docs read-write and Music read-only, served by the share server over WebDAV.
class ShareClients : public testing::Test
{
protected:
    // Runs before each test on a fresh fixture, so tests can change the folders freely. The link
    // docs/out leads to a folder that is not shared; tests that go through it check that the
    // shares can't be used to reach `outside`.
    void SetUp() override
    {
        docs = fs::path(dir.path()) / "docs";
        music = fs::path(dir.path()) / "music";
        outside = fs::path(dir.path()) / "outside";
        put(docs / "a.txt", "alpha");
        put(music / "song.mp3", "la la la");
        put(outside / "secret.txt", "secret");
        fs::create_symlink(outside, docs / "out");
    }
    // Shares are given as name=path, with ":ro" at the end for the read-only one. The quoting is
    // for the shell that runs the command; startDav hands the same values over as an argument
    // vector and leaves them unquoted.
    std::string shareArgs() const
    {
        return quoted("Docs=" + docs.string()) + " " + quoted("Music=" + music.string() + ":ro");
    }
    // The server prints its port as its first line of output, and this waits up to ten seconds for
    // it. 0 means it did not start or printed nothing in time, so callers assert a port above 0
    // before they build a URL.
    int startDav()
    {
        std::vector<std::string> argv { SHARE_SERVE_PROGRAM, "webdav", "Docs=" + docs.string(),
            "Music=" + music.string() + ":ro" };
        if (!server.start(argv, {}))
            return 0;
        const auto line = server.readLine(std::chrono::seconds(10));
        return line ? std::stoi(*line) : 0;
    }
    // OpenSSH's sftp running the batch against the share server over a pipe.
    Ran sftpBatch(const std::string &batch) const
    {
        const fs::path file = fs::path(dir.path()) / "batch";
        put(file, batch);
        // -D makes sftp start the given command and talk to it directly, without ssh. The server
        // command holds quoted arguments and is quoted again as a whole, so that it reaches sftp
        // as one argument. The time limit turns a stalled exchange into a failing status instead
        // of a hanging test.
        return run("timeout 60 sftp -D " + quoted(std::string(SHARE_SERVE_PROGRAM) + " sftp " + shareArgs()) + " -b "
            + quoted(file.string()));
    }
    // An rclone remote made on the fly, to be followed by the path and a closing double quote.
    std::string rcloneRemote(int port) const
    {
        return "\":webdav,url='http://127.0.0.1:" + std::to_string(port) + "':";
    }

    // Members are destroyed in reverse order, so the server, declared last, goes first, while the
    // temporary folder object still exists. Keep `dir` above `server`.
    TempDir dir;
    fs::path docs;
    fs::path music;
    fs::path outside;
    DaemonProcess server;
};

TEST_F(ShareClients, OpenSshSftpBatchOverTheTable)
{
    if (!have("sftp"))
        GTEST_SKIP() << "OpenSSH's sftp client is not installed";
    const fs::path local = fs::path(dir.path()) / "local";
    put(local / "up.txt", "uploaded");
    // Four bytes go over the ten in ten.txt. A server that opened the file without truncating it
    // would leave "four456789".
    put(local / "short.txt", "four");
    put(docs / "ten.txt", "0123456789");
    // The file inside makes `rmdir full` an attempt on a folder that is not empty, which has to be
    // refused.
    put(docs / "full" / "keep.txt", "kept");
    put(docs / "sub" / "b.txt", "bee");
    // "-" lets the batch go on past an expected refusal; each refusal is checked in the output.
    const std::string batch = "ls -l /\n"
                              "cd /Docs\n"
                              "ls -l\n"
                              "get a.txt " + (local / "a.txt").string() + "\n"
                              "put " + (local / "up.txt").string() + " up.txt\n"
                              "put " + (local / "short.txt").string() + " ten.txt\n"
                              "-put " + (local / "up.txt").string() + " new/file.txt\n"
                              "mkdir new\n"
                              "put " + (local / "up.txt").string() + " new/file.txt\n"
                              "rename up.txt renamed.txt\n"
                              "-rename renamed.txt /Music/stolen.txt\n"
                              "-rmdir full\n"
                              "mkdir empty\n"
                              "rmdir empty\n"
                              "chmod 600 a.txt\n"
                              "chmod 4751 sub\n"
                              "-chmod 600 /Music/song.mp3\n"
                              "-chmod 700 out\n"
                              "-get out/secret.txt " + (local / "secret.txt").string() + "\n"
                              "-get ../Docs/../../etc/hostname " + (local / "hostname").string() + "\n"
                              "get sub\\\\b.txt " + (local / "backslash.txt").string() + "\n"
                              "-ln -s a.txt link\n"
                              "cd /Music\n"
                              "get song.mp3 " + (local / "song.mp3").string() + "\n"
                              "-put " + (local / "up.txt").string() + " x.txt\n"
                              "-rm song.mp3\n"
                              "-mkdir nope\n"
                              "-get /docs/a.txt " + (local / "case.txt").string() + "\n"
                              "-put " + (local / "up.txt").string() + " /rootfile\n";
    // In batch mode sftp stops at the first failing command that has no leading "-" and exits
    // non-zero. Status 0 below therefore also proves that the unmarked commands worked, among them
    // the mkdir, rename and chmod ones.
    const auto ran = sftpBatch(batch);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const auto &out = ran.output;
    // The line comes from `ls -l /`, where the shares are listed as entries of the root: a
    // directory with no write bit, a fixed owner name, size 0 and a January 1 date, rather than
    // the real folder's attributes.
    EXPECT_NE(out.find("dr-xr-xr-x    1 ruzoda   ruzoda          0 Jan  1"), std::string::npos) << out;
    EXPECT_EQ(slurp(local / "a.txt"), "alpha");
    EXPECT_EQ(slurp(docs / "renamed.txt"), "uploaded");
    EXPECT_EQ(slurp(docs / "ten.txt"), "four") << "a replaced file holds exactly the new content";
    EXPECT_EQ(slurp(docs / "new" / "file.txt"), "uploaded");
    // The rename would have moved a file from the writable share into the read-only one.
    EXPECT_FALSE(fs::exists(music / "stolen.txt"));
    EXPECT_TRUE(fs::exists(docs / "full" / "keep.txt"));
    EXPECT_FALSE(fs::exists(docs / "empty"));
    EXPECT_FALSE(fs::exists(local / "secret.txt")) << out;
    // The path climbs above the root by "..", so a server that joined it to a real folder
    // unchecked could reach the machine's own /etc. No local copy may appear.
    EXPECT_FALSE(fs::exists(local / "hostname")) << out;
    // Four backslashes in the C++ literal are two in the batch, which sftp reads as one escaped
    // backslash. The server is thus asked for sub\b.txt and finds b.txt in sub.
    EXPECT_EQ(slurp(local / "backslash.txt"), "bee") << "a backslash separates elements over SFTP";
    EXPECT_FALSE(fs::exists(docs / "link"));
    EXPECT_EQ(slurp(local / "song.mp3"), "la la la");
    EXPECT_FALSE(fs::exists(music / "x.txt"));
    EXPECT_TRUE(fs::exists(music / "song.mp3"));
    EXPECT_FALSE(fs::exists(music / "nope"));
    // Share names are matched by case: /docs is not /Docs.
    EXPECT_FALSE(fs::exists(local / "case.txt"));
    EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
    // chmod is applied within the folder (without set-id bits), and nowhere else.
    const auto mode = [](const fs::path &p) { return fs::status(p).permissions() & fs::perms::mask; };
    // The mask covers the set-id and sticky bits as well as the nine permission bits, so the
    // comparison is exact.
    EXPECT_EQ(mode(docs / "a.txt"), fs::perms::owner_read | fs::perms::owner_write);
    // 4751 was asked for and 0751 is expected: rwx for the owner, r-x for the group, --x for
    // others, with the set-user-id bit dropped.
    EXPECT_EQ(mode(docs / "sub"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_NE(mode(music / "song.mp3"), fs::perms::owner_read | fs::perms::owner_write) << "the read-only folder";
    // The batch ran `chmod 700 out`. This looks at the link's target directly, since a chmod that
    // followed the link would have changed it.
    EXPECT_NE(mode(outside), fs::perms::owner_all) << "a link out of the folder";
    // Each text has to turn up at least once somewhere in the output. This does not tie a refusal
    // to one command; the file checks above do that.
    for (const char *refusal : { "Permission denied", "No such file", "Operation unsupported", "Failure" })
        EXPECT_NE(out.find(refusal), std::string::npos) << refusal << "\n" << out;
}

// What a client sets is set, and what the share reports is what the file holds: `put -p` keeps the
// local times and mode, a mode set by chmod is listed as it is, owners are refused and leave the file as
// it was, and the read-only folder and a link out of the folder stay untouched.
TEST_F(ShareClients, OpenSshSftpSetsTimesAndModesAndSeesThemAsTheyAre)
{
    if (!have("sftp"))
        GTEST_SKIP() << "OpenSSH's sftp client is not installed";
    const fs::path local = fs::path(dir.path()) / "local";
    put(local / "dated.txt", "kept dates");
    // This is mode 0640, which the two uploads treat differently: `put -p` must carry it over,
    // while plain.txt gets its mode from the chmod that follows.
    fs::permissions(local / "dated.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // utimensat takes the access time first and the modification time second. The two differ so
    // that a server that swapped them would fail the checks.
    const struct timespec old[2] = { { 1'500'000'000, 0 }, { 1'600'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (local / "dated.txt").c_str(), old, 0), 0);
    put(outside / "far.txt", "far");
    // A known old date on the file behind the link: if the upload through `out` wrote to it or
    // dated it, the modification time would no longer be 1'000'000'000.
    const struct timespec farTimes[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
    ::utimensat(AT_FDCWD, (outside / "far.txt").c_str(), farTimes, 0);
    const std::string batch = "cd /Docs\n"
                              "put -p " + (local / "dated.txt").string() + " dated.txt\n"
                              "put " + (local / "dated.txt").string() + " plain.txt\n"
                              "chmod 751 plain.txt\n"
                              "ls -l plain.txt\n"
                              "ls -l dated.txt\n"
                              "-chown 0 a.txt\n"
                              "-put -p " + (local / "dated.txt").string() + " /Music/dated.txt\n"
                              "-put -p " + (local / "dated.txt").string() + " out/far.txt\n";
    const auto ran = sftpBatch(batch);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const auto &out = ran.output;
    struct stat st {
    };
    // The times are read before anything opens the uploaded file, as reading it could move its
    // access time.
    ASSERT_EQ(::stat((docs / "dated.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000) << "put -p keeps the modification time";
    EXPECT_EQ(st.st_atim.tv_sec, 1'500'000'000) << "and the access time";
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // 751 in listing form: 7 is rwx, 5 is r-x, 1 is --x.
    EXPECT_NE(out.find("-rwxr-x--x "), std::string::npos) << "the mode chmod set is listed\n" << out;
    EXPECT_NE(out.find("-rw-r----- "), std::string::npos) << "so is the one put -p kept\n" << out;
    EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
    ASSERT_EQ(::stat((outside / "far.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000) << "a link out of the folder";
    EXPECT_EQ(slurp(outside / "far.txt"), "far");
    EXPECT_FALSE(fs::exists(music / "dated.txt"));
}

// rclone over SFTP through a real sshd whose sftp subsystem is the share server, inside a network namespace
// of the test's own: the times rclone sets are kept, so a second copy of an unchanged tree sends nothing,
// and `rclone touch` dates a file.
TEST_F(ShareClients, RcloneOverSftpKeepsTimesSoAnUnchangedTreeIsNotSentAgain)
{
    // Root is needed to create the network namespace with `unshare -n` and to run sshd there.
    if (!have("rclone") || !fs::exists("/usr/sbin/sshd") || ::geteuid() != 0)
        GTEST_SKIP() << "needs rclone, sshd and root";
    const fs::path work = fs::path(dir.path()) / "ssh";
    const fs::path tree = fs::path(dir.path()) / "tree";
    for (int i = 0; i < 50; ++i)
        put(tree / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    fs::create_directories(work);
    // The exit code names the step that failed: 3 for the loopback interface, 4 for the keys, 5
    // and 6 for the two copies, 7 for the touch. A new namespace starts with loopback down, so it
    // is brought up first. The loop tries the port up to 100 times, 0.1 s apart, before rclone
    // starts. Hash checks are off, so rclone has size and time to judge by. The "==" lines are the
    // marks the test cuts the output at.
    const std::string script = R"(set -u
work="$1"; tree="$2"; serve="$3"; docs="$4"
ip link set lo up || exit 3
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 4
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || exit 4
cp "$work/client_key.pub" "$work/authorized_keys"
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port 2200
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AuthorizedKeysFile $work/authorized_keys
Subsystem sftp $serve sftp Docs=$docs
CONFIG
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd=$!
trap 'kill $sshd' EXIT
for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/2200) 2>/dev/null && break; sleep 0.1; done
remote=":sftp,host=127.0.0.1,port=2200,user=$(id -un),key_file='$work/client_key',shell_type=none,disable_hashcheck=true:"
export RCLONE_CONFIG=/dev/null
echo "== first"
rclone copy -v "$tree" "${remote}Docs/tree" 2>&1 || exit 5
echo "== second"
rclone copy -v "$tree" "${remote}Docs/tree" 2>&1 || exit 6
echo "== touch"
rclone touch -t 2020-01-02T03:04:05 "${remote}Docs/tree/f0.txt" 2>&1 || exit 7
)";
    put(work / "run.sh", script);
    // The four arguments must stay in the order of the script's $1 to $4: work folder, source
    // tree, server program, Docs folder.
    const auto ran = run("timeout 120 unshare -n bash " + quoted((work / "run.sh").string()) + " " + quoted(work.string())
        + " " + quoted(tree.string()) + " " + quoted(SHARE_SERVE_PROGRAM) + " " + quoted(docs.string()));
    ASSERT_EQ(ran.status, 0) << ran.output << slurp(work / "sshd.log");
    const auto second = ran.output.find("== second");
    const auto touch = ran.output.find("== touch");
    // Both marks have to be found before the output is cut: substr throws when its start is npos.
    ASSERT_NE(second, std::string::npos) << ran.output;
    ASSERT_NE(touch, std::string::npos) << ran.output;
    // Counts rclone's per-file "Copied" lines, which -v makes it print. Stepping `at` forward by
    // one after a match keeps the next search from finding the same one again.
    const auto copiedIn = [](const std::string &part) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = part.find(": Copied (", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(copiedIn(ran.output.substr(0, second)), 50u) << ran.output;
    // The part between the two marks is the second copy alone. Had the server dropped the times,
    // rclone would see differing files and send them again.
    EXPECT_EQ(copiedIn(ran.output.substr(second, touch - second)), 0u) << ran.output;
    // SFTP carries whole seconds; f0 is touched afterwards.
    struct stat st {
    };
    struct stat source {
    };
    for (int i = 1; i < 50; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        ASSERT_EQ(::stat((docs / "tree" / name).c_str(), &st), 0);
        ASSERT_EQ(::stat((tree / name).c_str(), &source), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, source.st_mtim.tv_sec) << name;
    }
    ASSERT_EQ(::stat((docs / "tree" / "f0.txt").c_str(), &st), 0);
    // 1577836800 is the start of 2020 in UTC; one day, 3 hours, 4 minutes and 5 seconds add 97445.
    EXPECT_EQ(st.st_mtim.tv_sec, 1577934245) << "rclone touch -t 2020-01-02T03:04:05 (UTC)";
}

// "DELETE /Docs/frag/#ment" once removed /Docs/frag/: the fragment was cut off the target. A request
// target never carries one, so such a request is refused and nothing changes.
TEST_F(ShareClients, ATargetWithAFragmentIsRefused)
{
    const int port = startDav();
    ASSERT_GT(port, 0);
    fs::create_directories(docs / "frag"); // empty, so a DELETE of it would succeed
    // The fragment is tried after a trailing slash, right after the name and behind a query. The
    // requests go out over a raw socket because an ordinary HTTP client strips the fragment before
    // sending.
    for (const std::string target : { "/Docs/frag/#ment", "/Docs/frag#x", "/Docs/frag?q=1#x" }) {
        SCOPED_TRACE(target);
        const auto answer = raw(port, "DELETE " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusOf(answer), 400) << answer;
        EXPECT_TRUE(fs::is_directory(docs / "frag"));
    }
}

// Two endings are checked: a packet with too large a length, and random bytes cut off by the end
// of input. For the second the server's own output is thrown away and `echo $?` prints its exit
// status, which must be 0.
TEST_F(ShareClients, SftpPacketsBeyondTheLimitEndTheStreamNotTheServer)
{
    // An INIT, then a packet claiming 1 MiB: the server answers the first and ends the stream.
    const std::string init = std::string("\0\0\0\x05\x01\0\0\0\x03", 9);
    // The length field 00 10 00 00 is 0x100000, or 1048576, but just 64 filler bytes follow. The
    // server has to give up on the length itself rather than wait for the rest. The explicit sizes
    // are needed because the literals hold zero bytes, at which a plain C string would end.
    const std::string huge = std::string("\0\x10\0\0\x03", 5) + std::string(64, 'x');
    put(fs::path(dir.path()) / "in", init + huge);
    const auto ran = run(std::string(SHARE_SERVE_PROGRAM) + " sftp " + shareArgs() + " < "
        + quoted((fs::path(dir.path()) / "in").string()) + " | od -An -tx1 | tr -d ' \\n'");
    // These 18 hex digits are the nine bytes of one answer. A reply to the oversized packet would
    // add more digits and fail the comparison.
    EXPECT_EQ(ran.output, "00000005020000000" "3") << "the VERSION answer, then the end";
    // Garbage that never completes a packet ends with the input.
    EXPECT_EQ(run("head -c 100000 /dev/urandom | " + std::string(SHARE_SERVE_PROGRAM) + " sftp " + shareArgs()
        + " > /dev/null; echo $?").output, "0\n");
}

TEST_F(ShareClients, LitmusSuitesAgainstTheReadWriteFolder)
{
    if (!have("litmus"))
        GTEST_SKIP() << "litmus is not installed";
    const int port = startDav();
    ASSERT_GT(port, 0);
    // Each suite in a folder of its own: litmus leaves its collection with files in it, which a
    // non-recursive delete keeps.
    const std::map<std::string, std::set<std::string>> allowedFailures {
        { "basic", {} },
        { "http", {} },
        // Overwriting a collection that holds files would delete them; it is refused.
        { "copymove", { "copy_coll", "copy_shallow", "move_coll" } },
        // No dead property is kept, so every PROPPATCH answers 403 per property.
        { "props", { "propset", "propmanyns", "propget" } },
        { "locks", { "owner_modify" } },
    };
    // The sets are upper bounds: a listed test may fail, and it may also pass. A failure that is
    // not listed breaks the test.
    for (const auto &[suite, allowed] : allowedFailures) {
        SCOPED_TRACE(suite);
        fs::create_directories(docs / suite);
        const auto ran = run("TESTS=" + suite + " litmus -k http://127.0.0.1:" + std::to_string(port) + "/Docs/"
            + suite + "/");
        std::smatch summary;
        // A missing summary means that litmus did not get through the suite. Its exit status is
        // not used, since the permitted failures are judged line by line below.
        ASSERT_TRUE(std::regex_search(ran.output, summary, std::regex("summary for `" + suite + "': of ([0-9]+) tests run: ([0-9]+) passed")))
            << ran.output;
        EXPECT_GE(std::stoi(summary[1]), 4) << "the suite ran past its set-up\n" << ran.output;
        std::istringstream lines(ran.output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto fail = line.find(" FAIL");
            if (fail == std::string::npos)
                continue;
            // " 7. copy_coll.............  7. copy_coll............. FAIL (…)"
            const auto dot = line.find(". ");
            // For " 7. copy_coll....." the first ". " is at 2, so the name starts at 4 and the
            // next dot is at 13. The length is 13 - 2 - 2 = 9, which gives "copy_coll".
            const std::string name = line.substr(dot + 2, line.find('.', dot + 2) - dot - 2);
            EXPECT_TRUE(allowed.count(name)) << line;
        }
    }
    // Every write into the read-only folder is refused.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -T /etc/hostname http://127.0.0.1:" + std::to_string(port)
        + "/Music/x").output, "403");
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -X MKCOL http://127.0.0.1:" + std::to_string(port)
        + "/Music/d/").output, "403");
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -X DELETE http://127.0.0.1:" + std::to_string(port)
        + "/Music/song.mp3").output, "403");
    // The destination is writable, but a move also removes its source, and that lies in the
    // read-only folder.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -X MOVE -H 'Destination: /Docs/song.mp3' http://127.0.0.1:"
        + std::to_string(port) + "/Music/song.mp3").output, "403");
    EXPECT_TRUE(fs::exists(music / "song.mp3"));
    EXPECT_FALSE(fs::exists(music / "x"));
}

TEST_F(ShareClients, RcloneCopiesAMixedTreeBothWaysAndReadsRanges)
{
    if (!have("rclone"))
        GTEST_SKIP() << "rclone is not installed";
    const int port = startDav();
    ASSERT_GT(port, 0);
    const fs::path tree = fs::path(dir.path()) / "tree";
    put(tree / "empty.txt", "");
    // Spaces, quotes, a dollar sign and parentheses have to survive URL encoding both ways. The
    // shell does not see this name, as the commands name just the folder.
    put(tree / "odd name 'quoted' $(x).txt", "odd");
    // 17 bytes over 3 MiB, so that the size is no multiple of a usual buffer size and the last
    // piece is a short one.
    put(tree / "deep" / "er" / "file.bin", std::string(3 * 1024 * 1024 + 17, 'z'));
    put(tree / "unicode-é.txt", "é");
    std::string bytes;
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats. Neighbouring bytes
    // differ, so a range that starts one byte off is noticed; the byte at 1000, for one, is 7000
    // mod 256 = 88.
    for (int i = 0; i < 256 * 1024; ++i)
        bytes += static_cast<char>(i * 7);
    put(tree / "pattern.bin", bytes);
    // An empty configuration keeps the remotes and options of whoever runs the test out of it.
    const std::string env = "RCLONE_CONFIG=/dev/null ";
    const auto up = run(env + "rclone copy " + quoted(tree.string()) + " " + rcloneRemote(port) + "Docs/tree\"");
    ASSERT_EQ(up.status, 0) << up.output;
    const auto check = run(env + "rclone check " + quoted(tree.string()) + " " + rcloneRemote(port) + "Docs/tree\"");
    EXPECT_EQ(check.status, 0) << check.output;
    // rclone's check compares hashes just where both sides offer a common one, and otherwise
    // sizes. Reading the stored file back proves the content too.
    EXPECT_EQ(slurp(docs / "tree" / "pattern.bin"), bytes);
    const fs::path back = fs::path(dir.path()) / "back";
    const auto down = run(env + "rclone copy " + rcloneRemote(port) + "Docs/tree\" " + quoted(back.string()));
    ASSERT_EQ(down.status, 0) << down.output;
    EXPECT_EQ(run(env + "rclone check " + quoted(tree.string()) + " " + quoted(back.string())).status, 0);
    // This asks for bytes 1000 to 1076, and the output must hold those 77 bytes and nothing else.
    const auto range = run(env + "rclone cat --offset 1000 --count 77 " + rcloneRemote(port) + "Docs/tree/pattern.bin\"");
    EXPECT_EQ(range.output, bytes.substr(1000, 77));
    // Music is read-only: an upload there fails and leaves nothing.
    const auto refused = run(env + "rclone copy " + quoted(tree.string()) + " " + rcloneRemote(port) + "Music/tree\"");
    EXPECT_NE(refused.status, 0);
    EXPECT_FALSE(fs::exists(music / "tree"));
}

// The request is sent byte for byte as written here, malformed parts included, and `name` labels a
// failure in the output.
struct HostileCase {
    std::string name;
    std::string request;
    int status;
};

TEST_F(ShareClients, HostileRequestsEndTheRequestOrStreamNeverTheServer)
{
    const int port = startDav();
    ASSERT_GT(port, 0);
    // Two header sets: `alive` leaves the connection open for more requests, while `host` asks the
    // server to close it, so that raw returns without its five-second wait.
    const std::string alive = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string host = alive + "Connection: close\r\n";
    const std::string propfind = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";
    // The same query as `propfind` with a DOCTYPE in front, which makes the DOCTYPE the part that
    // the 400 is for.
    const std::string dtd = "<!DOCTYPE x [<!ENTITY a \"b\">]><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";
    // Ten bytes above 1 MiB, or 1048586. The declared Content-Length is the true size, so the body
    // is refused for being too large and not for being cut short.
    const std::string big(1024 * 1024 + 10, ' ');
    const std::vector<HostileCase> cases {
        { "HeadOver64KiB", "GET /Docs/a.txt HTTP/1.1\r\n" + host + "X: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431 },
        { "BadLength", "PUT /Docs/x HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", 400 },
        { "LengthAndChunked", "PUT /Docs/x HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400 },
        { "BadChunk", "PUT /Docs/x HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400 },
        { "XmlWithDtd", "PROPFIND /Docs/ HTTP/1.1\r\n" + host + "Depth: 0\r\nContent-Length: " + std::to_string(dtd.size()) + "\r\n\r\n" + dtd, 400 },
        { "XmlOver1MiB", "PROPFIND /Docs/ HTTP/1.1\r\n" + host + "Depth: 0\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, 413 },
        { "DepthInfinity", "PROPFIND /Docs/ HTTP/1.1\r\n" + host + "Depth: infinity\r\nContent-Length: " + std::to_string(propfind.size()) + "\r\n\r\n" + propfind, 403 },
        { "ForeignDestination", "COPY /Docs/a.txt HTTP/1.1\r\n" + host + "Destination: http://elsewhere.example/Docs/b.txt\r\n\r\n", 502 },
        { "EncodedNul", "GET /Docs/a%00.txt HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "EncodedSlash", "GET /Docs%2Fa.txt HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "DotDotOut", "GET /Docs/../../../etc/hostname HTTP/1.1\r\n" + host + "\r\n", 404 },
        { "LinkOut", "GET /Docs/out/secret.txt HTTP/1.1\r\n" + host + "\r\n", 403 },
        { "PutThroughLinkOut", "PUT /Docs/out/new.txt HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nbad", 403 },
        { "GetRootIsNoFile", "GET / HTTP/1.1\r\n" + host + "\r\n", 405 },
        { "UnknownMethod", "BREW /Docs/ HTTP/1.1\r\n" + host + "\r\n", 501 },
        { "Garbage", std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n", 17), 400 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new connection to the same server. If one request brought the server
        // down, the next ones would give 0 instead of their status.
        EXPECT_EQ(statusOf(raw(port, c.request)), c.status);
    }
    EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    // A flood of requests on one connection, then the server still answers a new one.
    std::string flood;
    for (int i = 0; i < 2000; ++i)
        flood += "HEAD /Docs/a.txt HTTP/1.1\r\n" + alive + "\r\n";
    // The last request is a GET that asks for a close. It ends the reading promptly and is the one
    // answer here with a body, as HEAD answers carry none.
    flood += "GET /Docs/a.txt HTTP/1.1\r\n" + host + "\r\n";
    const auto answers = raw(port, flood);
    std::size_t answered = 0;
    for (auto at = answers.find("HTTP/1.1 200 OK"); at != std::string::npos; at = answers.find("HTTP/1.1 200 OK", at + 1))
        ++answered;
    // 2000 HEAD requests and the final GET. A lower count would mean that the server lost or
    // refused some of the queued requests.
    EXPECT_EQ(answered, 2001u);
    EXPECT_NE(answers.find("\r\n\r\nalpha"), std::string::npos);
    EXPECT_EQ(statusOf(raw(port, "GET /Docs/a.txt HTTP/1.1\r\n" + host + "\r\n")), 200);
}

// An upload cut short leaves the file it was replacing as it was, and nothing of the upload behind;
// a whole one replaces the file.
TEST_F(ShareClients, ACutUploadLeavesTheOldFile)
{
    const int port = startDav();
    ASSERT_GT(port, 0);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    // `head` says how the body is framed, and `body` is what is sent of it before the client
    // stops.
    struct Case {
        std::string name;
        std::string head;
        std::string body;
    };
    // The first declares 100 bytes and sends 10. The second sends one chunk of hex a, or 10, bytes
    // but no closing zero chunk. The third has "zz" where a chunk size belongs.
    const std::vector<Case> cases {
        { "LengthNotReached", "Content-Length: 100\r\n", "0123456789" },
        { "ChunkedNeverEnded", "Transfer-Encoding: chunked\r\n", "a\r\n0123456789\r\n" },
        { "BadChunkMidway", "Transfer-Encoding: chunked\r\n", "a\r\n0123456789\r\nzz\r\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shutting the sending side shows the server the cut at once, instead of leaving it to
        // wait for more. The answer is ignored, because what counts is what is left on disk.
        raw(port, "PUT /Docs/a.txt HTTP/1.1\r\n" + host + c.head + "\r\n" + c.body, true);
        EXPECT_EQ(slurp(docs / "a.txt"), "alpha");
        // A new name cut short is not created either.
        raw(port, "PUT /Docs/new.txt HTTP/1.1\r\n" + host + c.head + "\r\n" + c.body, true);
        EXPECT_FALSE(fs::exists(docs / "new.txt"));
    }
    std::vector<std::string> names;
    // Listing the whole folder finds a leftover temporary file whatever it is called. The
    // iterator's order is unspecified, hence the sort before the comparison.
    for (const auto &entry : fs::directory_iterator(docs))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.txt", "out" })) << "an upload left a file behind";
    // 204 rather than 201, since the upload replaces a file that was there.
    EXPECT_EQ(statusOf(raw(port, "PUT /Docs/a.txt HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbeta")), 204);
    EXPECT_EQ(slurp(docs / "a.txt"), "beta");
}

TEST_F(ShareClients, ConditionalAndRangedGets)
{
    const int port = startDav();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Docs/a.txt";
    const auto head = run("curl -s -I " + url).output;
    const auto at = head.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << head;
    // "ETag: " is six characters long, and the value runs up to the carriage return. Its double
    // quotes are kept, because they are part of the tag and have to be sent back in the
    // conditions.
    const std::string etag = head.substr(at + 6, head.find('\r', at) - at - 6);
    // The file is "alpha", with offsets 0 to 4: 1-3 is "lph", 2- is "pha", and -2 is the last two
    // bytes. 99- starts past the end, so it gives 416. A stale If-Range makes the server ignore
    // the range and send the whole file.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "-r 1-3", "lph" },
        { "-r 2-", "pha" },
        { "-r -2", "ha" },
        { "-H 'If-None-Match: " + etag + "' -w '%{http_code}'", "304" },
        { "-H 'If-Match: \"other\"' -o /dev/null -w '%{http_code}'", "412" },
        { "-H 'If-Match: " + etag + "'", "alpha" },
        { "-r 99- -o /dev/null -w '%{http_code}'", "416" },
        { "-H 'If-Range: \"stale\"' -r 1-2", "alpha" },
    };
    for (const auto &[args, expected] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run("curl -s " + args + " " + url).output, expected);
    }
}

// Locks are the device's, not the connection's: a lock taken on one connection holds on the next.
TEST_F(ShareClients, ALockHoldsAcrossConnections)
{
    const int port = startDav();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Docs/a.txt";
    const std::string lockBody = "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                                 "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
    // -i puts the response headers into the output, where the token is read from. The 600 seconds
    // asked for leave ample time for the requests below.
    const auto locked = run("curl -s -i -X LOCK -H 'Timeout: Second-600' --data " + quoted(lockBody) + " " + url);
    const auto at = locked.output.find("Lock-Token: <");
    ASSERT_NE(at, std::string::npos) << locked.output;
    // "Lock-Token: <" is 13 characters long; the token is what lies between the angle brackets,
    // without them.
    const std::string token = locked.output.substr(at + 13, locked.output.find('>', at) - at - 13);
    // Every curl run is a process with a connection of its own. This one names no token, so it
    // gets 423 (Locked) although the same client machine took the lock.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -T /etc/hostname " + url).output, "423");
    EXPECT_EQ(slurp(docs / "a.txt"), "alpha");
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -X DELETE " + url).output, "423");
    // The If header hands in the token, which lets this write through while the lock is still
    // held.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -H 'If: (<" + token + ">)' --data-binary beta -X PUT " + url)
                  .output,
        "204");
    EXPECT_EQ(slurp(docs / "a.txt"), "beta");
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' -X UNLOCK -H 'Lock-Token: <" + token + ">' " + url).output,
        "204");
    // The same kind of write without a token now succeeds, which proves that UNLOCK released the
    // lock and did not merely answer 204.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' --data-binary gamma -X PUT " + url).output, "204");
    EXPECT_EQ(slurp(docs / "a.txt"), "gamma");
}

} // namespace
