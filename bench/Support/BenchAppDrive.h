#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "Support/BenchShell.h"

// What the app benchmarks share: a work folder holding a loop-mounted ext4 drive and a private
// HOME with an Applications folder, whose service status names that drive.
struct BenchAppDrive {
    std::filesystem::path work;
    std::filesystem::path drive;
    std::filesystem::path home;
    std::filesystem::path applications;

    BenchAppDrive(const std::filesystem::path &base, const std::string &name)
        : work(base / (name + "-" + std::to_string(::getpid())))
        , drive(work / "drive")
        , home(work / "home")
        , applications(home / "Applications")
    {
    }

    // Makes the folders, mounts an image of imageMiB as the drive and points HOME, the XDG
    // folders and the bundle there; the reason when something fails, else empty.
    std::string setUp(long long imageMiB, const char *bundleDir) const
    {
        namespace fs = std::filesystem;
        fs::create_directories(drive);
        fs::create_directories(applications);
        fs::create_directories(home / ".velmora/state");
        for (const char *folder : { ".cache", ".config", ".local/share" })
            fs::create_directories(home / folder);
        if (!BenchShell::mountExt4Image(work / "drive.img", drive, imageMiB))
            return "could not make and mount the ext4 drive image";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("VELMORA_BUNDLE_DIR", bundleDir, 1);
        FILE *status = std::fopen((home / ".velmora/state/status.json").c_str(), "w");
        if (!status)
            return "could not write the service status";
        std::fprintf(status, "{\"nvme_path\":\"%s\"}\n", drive.c_str());
        std::fclose(status);
        return {};
    }

    void cleanUp() const
    {
        BenchShell::sh("umount " + BenchShell::quoted(drive.string()) + " 2>/dev/null");
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
    }
};
