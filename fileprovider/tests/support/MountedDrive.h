#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ChildProcess.h"

// The filesystem type /proc/self/mountinfo gives for `mountPoint`, if anything is mounted there.
std::optional<std::string> mountTypeAt(const std::filesystem::path &mountPoint);

// A real VelmoraFileProvider serving a mount point, as the domain runs it.
class MountedDrive final
{
public:
    explicit MountedDrive(std::filesystem::path mountPoint);
    ~MountedDrive();
    MountedDrive(const MountedDrive &) = delete;
    MountedDrive &operator=(const MountedDrive &) = delete;

    // Why this machine cannot mount FUSE file systems, if it cannot.
    static std::optional<std::string> fuseUnavailable();
    static std::string programPath();

    // True once the mount shows in the mount table; false when the program ended first.
    bool start();
    // SIGTERM, then the exit status once the program has ended.
    std::optional<int> stop();
    // SIGKILL: the mount stays behind, cut off from its server.
    void kill();
    // True once nothing is mounted at the mount point any more.
    bool waitUntilUnmounted();
    bool waitForOutput(const std::string &text)
    {
        return m_process.waitForOutput(text, std::chrono::seconds(30)).has_value();
    }
    std::string output()
    {
        return m_process.output();
    }
    int pid() const
    {
        return m_process.pid();
    }
    const std::filesystem::path &mountPoint() const
    {
        return m_mountPoint;
    }

private:
    std::filesystem::path m_mountPoint;
    ChildProcess m_process;
    bool m_running = false;
};
