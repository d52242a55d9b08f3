#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Reads the library names of a Mach-O file held in memory: chooses the slice of a universal
// file, reads its header and walks its load commands. A pure function over the bytes with no
// I/O and no Qt, so outside input of any shape can be fed to it (the fuzz target does);
// every bound is checked before a read, so no input makes it read outside the span.
namespace MachOReader
{

inline constexpr std::size_t kMaxSlices = 64;
inline constexpr std::uint32_t kMaxCommands = 100000;
inline constexpr std::size_t kMaxNames = 4096;
// A name is cut after this many bytes.
inline constexpr std::size_t kMaxNameBytes = 4097;

inline constexpr std::uint32_t kCpuTypeX86_64 = 0x01000007;

struct Slice {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    friend bool operator==(const Slice &, const Slice &) = default;
};

// The part of the file to read: the x86-64 slice of a universal file (the last one listed when
// there are several), else its first slice that lies within the file; the whole file when it
// is not universal. None when the file is shorter than 4 bytes, or universal without a usable
// slice.
std::optional<Slice> chooseSlice(std::span<const std::uint8_t> file);

// The install names of the six library commands (load, id, lazy, weak, re-export, upward) of
// the chosen slice, in command order, as raw bytes (not necessarily UTF-8), empty names left
// out. None when the file cannot be read or is not Mach-O. Damage inside the command area
// ends the walk and keeps what came before.
std::optional<std::vector<std::string>> installNames(std::span<const std::uint8_t> file);

} // namespace MachOReader
