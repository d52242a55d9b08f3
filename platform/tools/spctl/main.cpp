// spctl stand-in: `spctl --assess --type execute|install [-v] <path>` accepts an application
// bundle (execute) or a disk image (install) only when it carries a valid signature in our
// format whose chain ends at a trusted root: the release root the build was configured with,
// and in test builds also the root that VELMORA_TEST_SIGNING_ROOT_FILE names. Prints
// "<path>: accepted" (exit 0) or "<path>: rejected" with the reason (exit 3) on standard error.
// Nothing is accepted for want of a check: ad hoc, unsigned and unreadable items are rejected.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BundleSeal.h"
#include "ImageSignature.h"
#include "ReleaseRoot.h"
#include "SignatureCms.h"

// Takes one path and a type from the command line and sends it down one of two routes that end in
// the same trust check. A bundle has its seals checked by a codesign process, then the text of its
// CodeResources is verified against its CodeSignature; an image has its statement verified against
// the signature held in its trailer. The checking helpers hand back a reason as text, where empty
// means success, and the assess functions turn a reason into the rejected status.
extern char **environ;

namespace
{

// The statuses keep a verdict apart from a failure to reach one: 3 is a judgement on the item,
// while 1 also covers an item that cannot be examined and a request that is not available.
constexpr int kExitAccepted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRejected = 3;

int fail(const std::string &reason, int status = kExitFailed)
{
    std::fprintf(stderr, "spctl: %s\n", reason.c_str());
    return status;
}

int rejected(const std::string &path, const std::string &reason)
{
    std::fprintf(stderr, "%s: rejected\nsource=%s\n", path.c_str(), reason.c_str());
    return kExitRejected;
}

#ifdef VELMORA_TEST_BUILD
// A file that cannot be opened gives empty text, so it adds no root.
std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
#endif

// The roots this build trusts, as PEM text.
std::string anchors()
{
    std::string pem = kReleaseRootPem;
#ifdef VELMORA_TEST_BUILD
    // The newline keeps the added PEM text from running on from the last line of the release root.
    if (const char *file = std::getenv("VELMORA_TEST_SIGNING_ROOT_FILE"); file && *file)
        pem += "\n" + fileText(file);
#endif
    return pem;
}

// The codesign stand-in beside this program checks the bundle's seals, nested ones included.
std::string codesignFailure(const std::string &bundle)
{
    char self[4096];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "codesign cannot be found";
    std::string tool(self, static_cast<std::size_t>(length));
    // Keeps the folder with its slash and swaps the name: "/opt/tools/spctl" becomes
    // "/opt/tools/codesign".
    tool = tool.substr(0, tool.rfind('/') + 1) + "codesign";
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of codesign; the copy made onto standard
    // error below does not inherit the flag and stays open there.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The "--" makes a bundle path that starts with a dash an operand, not an option.
    const char *argv[] = { tool.c_str(), "--verify", "--deep", "--strict", "--", bundle.c_str(), nullptr };
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes only because the parent's write end is already closed.
    // Draining the pipe before waiting also keeps codesign from blocking on a full pipe while this
    // process waits for its exit.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    // posix_spawn returns its error number instead of setting errno. The check sits after the
    // closes so that this path releases the pipe too, and before the wait because there is no
    // child to wait for.
    if (spawned != 0)
        return "codesign cannot be run: " + std::string(std::strerror(spawned));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with 0 passes; a codesign ended by a signal falls through to a failure
    // reason.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    // Trailing newlines go first, or the last line would be empty: "first\nsecond\n" becomes
    // "second".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::size_t lastLine = output.rfind('\n');
    output = lastLine == std::string::npos ? output : output.substr(lastLine + 1);
    return output.empty() ? "the code signature is invalid" : output;
}

// Why the signature over `content` does not anchor at a trusted root; empty when it does.
std::string untrusted(const std::string &cms, const std::string &content)
{
    std::string error;
    // Both checks must pass: the signature has to match the content, and its chain has to end at
    // one of the anchors.
    if (!SignatureCms::verify(cms, content, error))
        return error;
    if (!SignatureCms::chainsTo(cms, anchors(), error))
        return error;
    return {};
}

int assessBundle(const std::string &path)
{
    struct stat info {
    };
    // lstat looks at the item itself, so a symbolic link is seen as a link and not as its target.
    // An item that cannot be examined is a failure, not a rejection.
    if (::lstat(path.c_str(), &info) != 0)
        return fail(path + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return rejected(path, S_ISLNK(info.st_mode) ? "a symbolic link is not assessed" : "not an application bundle");
    // The signature checked further down covers only the text of CodeResources, so the match
    // between that list and the bundle's files rests on this step.
    const std::string codesign = codesignFailure(path);
    if (!codesign.empty())
        return rejected(path, codesign);
    const std::string folder = BundleSeal::signatureFolder(path);
    std::string error;
    const std::optional<std::string> cms = BundleSeal::readFile(folder + "/CodeSignature", error);
    if (!cms)
        return rejected(path, "no usable signature (ad hoc or unsigned)");
    const std::optional<std::string> resources = BundleSeal::readFile(folder + "/CodeResources", error);
    if (!resources)
        return rejected(path, error);
    const std::string reason = untrusted(*cms, *resources);
    return reason.empty() ? kExitAccepted : rejected(path, reason);
}

int assessImage(const std::string &path)
{
    struct stat info {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return fail(path + ": " + std::strerror(errno));
    // As the facts come from lstat, a symbolic link to an image is turned away here as well.
    if (!S_ISREG(info.st_mode))
        return rejected(path, "not a disk image");
    std::string error;
    const std::optional<ImageSignature::Trailer> trailer = ImageSignature::read(path, error);
    if (!trailer)
        return rejected(path, error.empty() ? "no usable signature" : error);
    // The statement needs the image length from the trailer, so the trailer has to be read first.
    const std::optional<std::string> statement = ImageSignature::statement(path, trailer->imageLength, error);
    if (!statement)
        return rejected(path, error);
    const std::string reason = untrusted(trailer->cms, *statement);
    return reason.empty() ? kExitAccepted : rejected(path, reason);
}

} // namespace

int main(int argc, char **argv)
{
    bool assess = false;
    std::string type = "execute";
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--assess" || arg == "-a") {
            assess = true;
        } else if (arg == "--type" || arg == "-t") {
            if (i + 1 >= argc)
                return fail("--type needs execute or install", kExitUsage);
            // Takes the next argument whatever it is; the value is judged only after the loop, and
            // a later --type replaces an earlier one.
            type = argv[++i];
        } else if (arg == "-v" || arg == "--verbose") {
        } else if (arg == "--") {
            // Exactly one argument may follow: in "spctl --assess -- -x.app" argc is 4 and "--" is
            // at 2, so 2 + 2 matches.
            if (i + 2 != argc)
                return fail("one item at a time", kExitUsage);
            path = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return fail(arg + " is not available on this system");
        } else {
            if (!path.empty())
                return fail("one item at a time", kExitUsage);
            path = arg;
        }
    }
    if (!assess)
        return fail("only --assess is available on this system");
    if (path.empty())
        return fail("usage: spctl --assess --type execute|install [-v] <path>", kExitUsage);
    int status = kExitFailed;
    if (type == "execute")
        status = assessBundle(path);
    else if (type == "install")
        status = assessImage(path);
    else
        return fail("--type " + type + " is not available on this system");
    // The other outcomes have already printed their own line.
    if (status == kExitAccepted)
        std::fprintf(stderr, "%s: accepted\n", path.c_str());
    return status;
}
