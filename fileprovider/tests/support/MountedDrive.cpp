/*
 * Runs the real file provider program on a mount point and judges its state by the kernel's mount
 * table, not by the program's word. Starting polls that table until the mount appears or the
 * program prints that it failed; stopping sends a signal and waits for the exit. m_running tells
 * whether there is still a process to end, while a mount left without its server is cleaned up
 * separately.
 */
#include "MountedDrive.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Eventually.h"

namespace fs = std::filesystem;

namespace
{

constexpr auto kMountWait = std::chrono::seconds(30);

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
std::string unescaped(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Example: "a\040b" has the octal digits 040, which are 32, a blank, so the result is "a
        // b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            out.push_back(char(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> mountTypeAt(const fs::path &mountPoint)
{
    std::ifstream table("/proc/self/mountinfo");
    std::optional<std::string> type;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (unescaped(point) != mountPoint.string())
            continue;
        // The number of optional fields before the " - " separator varies, so the type is found
        // from the separator and not by counting fields.
        const auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string fsType;
        rest >> fsType;
        type = fsType; // the last mount on a point is the one in view
    }
    return type;
}

MountedDrive::MountedDrive(fs::path mountPoint)
    : m_mountPoint(std::move(mountPoint))
{
    fs::create_directories(m_mountPoint);
}

MountedDrive::~MountedDrive()
{
    if (m_running)
        stop();
    // After kill() there is no process to stop, but the mount may still be there. `-z` detaches it
    // even while it is in use.
    if (mountTypeAt(m_mountPoint))
        ChildProcess::run({ "fusermount3", "-u", "-z", m_mountPoint.string() });
}

std::optional<std::string> MountedDrive::fuseUnavailable()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("FUSE is not permitted here: /dev/fuse cannot be opened");
    if (::access("/usr/bin/fusermount3", X_OK) != 0)
        return std::string("FUSE is not permitted here: /usr/bin/fusermount3 is missing");
    return std::nullopt;
}

std::string MountedDrive::programPath()
{
    return VELMORA_FILE_PROVIDER_PROGRAM;
}

bool MountedDrive::start()
{
    if (!m_process.start({ programPath(), m_mountPoint.string() }))
        return false;
    m_running = true;
    // The wait ends on success or on the failure message, so the table is asked once more to tell
    // which. After a false result m_running stays true, and the destructor ends the program.
    return eventually([&] {
        return mountTypeAt(m_mountPoint) == "fuse.velmora" || m_process.output().find("cannot mount") != std::string::npos;
    }) && mountTypeAt(m_mountPoint) == "fuse.velmora";
}

std::optional<int> MountedDrive::stop()
{
    // Nothing is signalled unless a program was started and not yet ended, so a second stop()
    // gives no status.
    if (!m_running)
        return std::nullopt;
    ::kill(m_process.pid(), SIGTERM);
    const auto status = m_process.wait(kMountWait);
    m_process.stop();
    m_running = false;
    return status;
}

void MountedDrive::kill()
{
    ::kill(m_process.pid(), SIGKILL);
    m_process.wait(kMountWait);
    m_process.stop();
    m_running = false;
}

bool MountedDrive::waitUntilUnmounted()
{
    return eventually([&] { return !mountTypeAt(m_mountPoint); });
}
