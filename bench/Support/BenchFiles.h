#pragma once

#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Files the benchmarks make as their input.
namespace BenchFiles
{

// A file of `bytes` pseudo-random bytes (a multiple of 1 MiB), the same for the same seed:
// input that no file system or transfer can compress. False when it cannot be written.
inline bool writeIncompressible(const std::string &path, std::uint64_t bytes, std::uint64_t seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(1 << 17);
    const std::size_t blockBytes = block.size() * sizeof block[0];
    for (std::uint64_t written = 0; written < bytes; written += blockBytes) {
        for (std::uint64_t &word : block)
            word = random();
        if (::write(fd, block.data(), blockBytes) != ssize_t(blockBytes)) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

} // namespace BenchFiles
