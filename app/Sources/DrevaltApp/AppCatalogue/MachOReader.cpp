/*
 * Extracts library install names from the raw bytes of a Mach-O file, thin or universal.
 * installNames asks chooseSlice for the part of the file to read, checks its header, then walks
 * the load commands and collects the names. The byte readers do no bounds checking, so each read
 * must follow a size check, mostly through fits. Counts and lengths taken from the file are
 * capped, which bounds the work on a damaged one.
 */
#include "AppCatalogue/MachOReader.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
// One table entry in bytes: five 32-bit fields, or the wider form where offset and size take 64
// bits each.
constexpr std::size_t kFatEntrySize = 20;
constexpr std::size_t kFatEntrySize64 = 32;
constexpr std::size_t kFatTableStart = 8;

constexpr std::uint32_t kLoadDylib = 0xC;
constexpr std::uint32_t kIdDylib = 0xD;
constexpr std::uint32_t kLazyLoadDylib = 0x20;
constexpr std::uint32_t kLoadWeakDylib = 0x80000018;
constexpr std::uint32_t kReexportDylib = 0x8000001F;
constexpr std::uint32_t kLoadUpwardDylib = 0x80000023;

constexpr std::uint64_t kCommandHeadSize = 8;
// Measured from the start of the command: the name offset comes right after the 8-byte head of
// type and size.
constexpr std::uint64_t kNameOffsetField = 8;

// Reads four bytes from `at`; the caller must have made sure they exist.
std::uint32_t big32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8
        | std::uint32_t(bytes[at + 3]);
}

std::uint64_t big64(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint64_t(big32(bytes, at)) << 32 | big32(bytes, at + 4);
}

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

// True when [offset, offset + size) lies within `total`, without overflow.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total)
{
    // Subtracting avoids a sum that wraps: with offset 10, size 2^64 - 5 and total 100, the sum
    // would wrap to 5 and pass, while here the size is compared with 90 and fails.
    return offset <= total && size <= total - offset;
}

// Includes kIdDylib, so a library's own name is returned along with those it loads.
bool isLibraryCommand(std::uint32_t type)
{
    return type == kLoadDylib || type == kIdDylib || type == kLazyLoadDylib || type == kLoadWeakDylib
        || type == kReexportDylib || type == kLoadUpwardDylib;
}

} // namespace

namespace MachOReader
{

std::optional<Slice> chooseSlice(std::span<const std::uint8_t> file)
{
    if (file.size() < 4)
        return std::nullopt;
    const std::uint32_t magic = big32(file, 0);
    // Not a universal file, so the whole of it is one slice; installNames decides later whether it
    // is Mach-O.
    if (magic != kFatMagic && magic != kFatMagic64)
        return Slice { 0, file.size() };
    if (file.size() < kFatTableStart)
        return std::nullopt;
    const bool wide = magic == kFatMagic64;
    const std::size_t entrySize = wide ? kFatEntrySize64 : kFatEntrySize;
    const std::uint64_t count = std::min<std::uint64_t>(big32(file, 4), kMaxSlices);
    std::optional<Slice> first;
    std::optional<Slice> x86;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The second narrow entry starts at 8 + 20 = 28 and needs the file to reach byte 48.
        const std::uint64_t at = kFatTableStart + i * entrySize;
        // Later entries lie further on, so none of them can fit either.
        if (!fits(at, entrySize, file.size()))
            break;
        const std::uint32_t cpuType = big32(file, at);
        Slice slice;
        if (wide) {
            // Read as signed so that values with the top bit set turn negative and are not taken.
            const auto offset = static_cast<std::int64_t>(big64(file, at + 8));
            const auto size = static_cast<std::int64_t>(big64(file, at + 16));
            if (offset >= 0 && size > 0) {
                slice.offset = static_cast<std::uint64_t>(offset);
                slice.size = static_cast<std::uint64_t>(size);
            }
        } else {
            slice.offset = big32(file, at + 8);
            slice.size = big32(file, at + 12);
        }
        // A bad entry is skipped without giving up on the others in the table.
        if (slice.size == 0 || !fits(slice.offset, slice.size, file.size()))
            continue;
        if (!first)
            first = slice;
        if (cpuType == kCpuTypeX86_64)
            x86 = slice;
    }
    // An x86_64 slice wins wherever it stands in the table; otherwise the first usable slice is
    // taken.
    return x86 ? x86 : first;
}

// No value means the header or command area is unusable. Once the walk begins, a malformed command
// only ends it, and the names found so far are returned.
std::optional<std::vector<std::string>> installNames(std::span<const std::uint8_t> file)
{
    const std::optional<Slice> slice = chooseSlice(file);
    if (!slice || slice->size == 0 || !fits(slice->offset, slice->size, file.size()) || slice->size < 4)
        return std::nullopt;
    const std::uint64_t start = slice->offset;
    const std::uint64_t sliceEnd = slice->offset + slice->size;
    bool bigEndian = false;
    std::uint64_t headerSize = 0;
    // Read as little-endian, so a magic that appears reversed marks a big-endian slice. The 64-bit
    // header is 4 bytes longer, which moves the first command from 28 to 32.
    switch (little32(file, start)) {
    case 0xFEEDFACE:
        headerSize = 28;
        break;
    case 0xFEEDFACF:
        headerSize = 32;
        break;
    case 0xCEFAEDFE:
        headerSize = 28;
        bigEndian = true;
        break;
    case 0xCFFAEDFE:
        headerSize = 32;
        bigEndian = true;
        break;
    default:
        return std::nullopt;
    }
    if (slice->size < headerSize)
        return std::nullopt;
    // Positions are relative to the file, not the slice. The header check above covers the fields
    // at 16 and 20.
    const auto field = [&](std::uint64_t at) {
        return bigEndian ? big32(file, at) : little32(file, at);
    };
    const std::uint32_t commandCount = field(start + 16);
    const std::uint64_t areaStart = start + headerSize;
    const std::uint64_t areaSize = field(start + 20);
    // Bounded by the slice end, so commands cannot run on into a neighbouring slice.
    if (!fits(areaStart, areaSize, sliceEnd))
        return std::nullopt;
    const std::uint64_t areaEnd = areaStart + areaSize;

    std::vector<std::string> names;
    std::uint64_t at = areaStart;
    const std::uint32_t walk = std::min(commandCount, kMaxCommands);
    for (std::uint32_t i = 0; i < walk && names.size() < kMaxNames; ++i) {
        if (!fits(at, kCommandHeadSize, areaEnd))
            break;
        const std::uint32_t type = field(at);
        const std::uint64_t size = field(at + 4);
        // A size below 8 would not even cover the head, and zero would keep the walk on the same
        // command.
        if (size < kCommandHeadSize || !fits(at, size, areaEnd))
            break;
        const std::uint64_t commandEnd = at + size;
        if (isLibraryCommand(type) && fits(at + kNameOffsetField, 4, commandEnd)) {
            const std::uint64_t nameOffset = field(at + kNameOffsetField);
            // The offset counts from the command start: for a command at 100 with size 56 and
            // offset 24, the name starts at 124 and has at most 32 bytes.
            if (nameOffset >= kNameOffsetField && nameOffset < size) {
                const std::uint64_t nameStart = at + nameOffset;
                const std::uint64_t limit = std::min<std::uint64_t>(commandEnd - nameStart, kMaxNameBytes);
                const auto *begin = file.data() + nameStart;
                // Without a zero byte the name ends at the limit, so the search never leaves the
                // command.
                const auto *stop = std::find(begin, begin + limit, std::uint8_t(0));
                if (stop != begin)
                    names.emplace_back(reinterpret_cast<const char *>(begin), static_cast<std::size_t>(stop - begin));
            }
        }
        at = commandEnd;
    }
    return names;
}

} // namespace MachOReader
