// One run: the diskutil info stand-in, then the Linux tools that give the same
// facts (findmnt -T for the volume, lsblk for the device, df for the space),
// each asked for the same path many times; prints both times and the ratio.
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawnp so that the children inherit this process's environment.
extern char **environ;

namespace
{

// Waits for the program to end; true only for a normal exit with status 0, so death by a signal
// counts as failure.
bool runQuiet(const std::vector<std::string> &argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Flag 1 is write-only on Linux. The mode can be 0 because nothing is created.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // The pointers borrow from the strings in `argv`, which outlive the call; the null marks the
    // end of the list.
    args.push_back(nullptr);
    pid_t pid = 0;
    // Looks the name up in PATH when it has no slash, as with "df". The error comes back as the
    // return value.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string deviceOf(const std::string &path)
{
    std::string command = "findmnt -no SOURCE -T '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[512] = {};
    std::string device;
    if (pipe && fgets(buffer, sizeof buffer, pipe))
        device = buffer;
    if (pipe)
        pclose(pipe);
    // fgets keeps the newline, so "/dev/sda1\n" becomes "/dev/sda1". If findmnt gave nothing, the
    // result is empty.
    while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
        device.pop_back();
    return device;
}

template <class F> double secondsFor(int rounds, F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string path = argc > 1 ? argv[1] : "/";
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 200;
    // Looked up once, outside both timed spans.
    const std::string device = deviceOf(path);
    // Tried once first, because the timed calls below ignore what runQuiet() returns.
    if (!runQuiet({ VELMORA_DISKUTIL, "info", path })) {
        std::fprintf(stderr, "diskutil info %s failed\n", path.c_str());
        return 1;
    }
    const double ours = secondsFor(rounds, [&] { runQuiet({ VELMORA_DISKUTIL, "info", path }); });
    const double peer = secondsFor(rounds, [&] {
        runQuiet({ "findmnt", "-J", "-T", path });
        runQuiet({ "lsblk", "-J", "-o", "NAME,UUID,LABEL,FSTYPE,RM,HOTPLUG,TRAN,TYPE", device });
        runQuiet({ "df", "-P", "-k", path });
    });
    std::printf("diskutil info %s: %d rounds\n", path.c_str(), rounds);
    // Total seconds become milliseconds per round: 0.8 s over 200 rounds prints 4.000.
    std::printf("  stand-in:             %.3f ms per call\n", ours * 1000.0 / rounds);
    std::printf("  findmnt + lsblk + df: %.3f ms per call\n", peer * 1000.0 / rounds);
    std::printf("  ratio: %.2f (goal <= 1.5)\n", ours / peer);
    return 0;
}
