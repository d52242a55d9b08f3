#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

// Tests that need a real peer program (node with the committed libp2p packages, rclone,
// OpenSSH's sftp) skip with the reason where it is missing, except in CI (CI=true): there a
// missing peer fails the test, because a run that skipped them proves nothing.
namespace RealPeer
{

inline bool strict()
{
    const char *ci = std::getenv("CI");
    return ci && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

// The program's path when `name` is an executable on PATH (or an absolute path to one);
// empty when not.
inline std::string onPath(const std::string &name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char *path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// Why `name` cannot be run; nothing when it can.
inline std::optional<std::string> missingProgram(const std::string &name)
{
    if (onPath(name).empty())
        return name + " is not installed (not found on PATH)";
    return std::nullopt;
}

// Why the js libp2p peer in `interopDir` cannot be run with the package `module` of its
// committed lock file; nothing when it can.
inline std::optional<std::string> missingJsPeer(const std::string &interopDir, const std::string &module = "libp2p")
{
    if (auto why = missingProgram("node"))
        return "js peer: " + *why;
    if (!std::filesystem::exists(std::filesystem::path(interopDir) / "node_modules" / module))
        return "js peer not installed (no " + module + "): run npm ci in " + interopDir + " (dev/deps.sh does)";
    return std::nullopt;
}

} // namespace RealPeer

// Skips the test (or, in CI, fails it) when `missing` gives a reason.
#define REQUIRE_REAL_PEER(missing)                                                                                     \
    do {                                                                                                               \
        if (const std::optional<std::string> realPeerMissing_ = (missing)) {                                           \
            if (RealPeer::strict())                                                                                    \
                FAIL() << *realPeerMissing_ << " (CI=true: a test whose peer is missing fails)";                       \
            GTEST_SKIP() << *realPeerMissing_;                                                                         \
        }                                                                                                              \
    } while (0)
