/*
 * Assembles Mach-O images in memory: thin ones from load commands added by chained calls, and
 * universal ones that wrap finished slices. Each added command is stored as bytes already in the
 * image's own byte order, and bytes() puts a header with the matching count and size in front. The
 * universal header is big-endian whatever its slices use. Overridden counts, sizes and offsets
 * change only what the headers declare, not the bytes laid out, so a test can make the two
 * disagree.
 */
#include "Support/FixtureMachO.h"

namespace
{

constexpr std::uint32_t kExecuteFile = 2;
constexpr std::uint32_t kDylibFile = 6;
// Six 32-bit fields come before the name in a dylib command: 6 * 4 = 24 bytes.
constexpr std::uint32_t kNameOffset = 24;
// Version 1.0.0, with the major number in the upper 16 bits.
constexpr std::uint32_t kVersion = 0x10000;
constexpr int kSliceAlignment = 12;
constexpr std::uint64_t kSliceBoundary = 1u << kSliceAlignment;

void putBig32(QByteArray &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

void putBig64(QByteArray &out, std::uint64_t value)
{
    putBig32(out, std::uint32_t(value >> 32));
    putBig32(out, std::uint32_t(value));
}

} // namespace

FixtureMachO::FixtureMachO(Width width, Order order, std::uint32_t cpuType)
    : m_width(width)
    , m_order(order)
    , m_cpuType(cpuType)
{
}

FixtureMachO::FixtureMachO()
    : FixtureMachO(Width::Bits64, Order::Little, kCpuX86_64)
{
}

void FixtureMachO::put32(QByteArray &out, std::uint32_t value) const
{
    if (m_order == Order::Big) {
        putBig32(out, value);
        return;
    }
    for (int shift = 0; shift <= 24; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

FixtureMachO &FixtureMachO::dylib(std::uint32_t type, const QByteArray &name)
{
    const int alignment = m_width == Width::Bits64 ? 8 : 4;
    QByteArray tail = name + '\0';
    // Pads the whole command, not just the name. "libA.dylib" takes 11 bytes with its NUL, 24 + 11
    // = 35, so the command grows to 40 bytes in a 64-bit image and to 36 in a 32-bit one.
    while ((kNameOffset + tail.size()) % alignment != 0)
        tail.append('\0');
    QByteArray command;
    put32(command, type);
    put32(command, kNameOffset + std::uint32_t(tail.size()));
    put32(command, kNameOffset);
    put32(command, 2); // timestamp
    put32(command, kVersion);
    put32(command, kVersion);
    m_commands.push_back(command + tail);
    // One install name is enough to make bytes() declare the whole image a library; later commands
    // do not undo that.
    m_hasId = m_hasId || type == kIdDylib;
    return *this;
}

FixtureMachO &FixtureMachO::rpath(const QByteArray &path)
{
    const int alignment = m_width == Width::Bits64 ? 8 : 4;
    QByteArray tail = path + '\0';
    // Only three fields precede the path here, so it starts at 12. "@loader_path" with its NUL
    // makes 25 bytes, padded to 32 (64-bit) or 28 (32-bit).
    while ((12 + tail.size()) % alignment != 0)
        tail.append('\0');
    QByteArray command;
    put32(command, kRpath);
    put32(command, 12 + std::uint32_t(tail.size()));
    put32(command, 12);
    m_commands.push_back(command + tail);
    return *this;
}

// Nothing is checked or padded: a truthful declaredSize is 8 plus the payload's length, and any
// other value is written as given.
FixtureMachO &FixtureMachO::raw(std::uint32_t type, std::uint32_t declaredSize, const QByteArray &payload)
{
    QByteArray command;
    put32(command, type);
    put32(command, declaredSize);
    m_commands.push_back(command + payload);
    return *this;
}

FixtureMachO &FixtureMachO::commandCount(std::uint32_t count)
{
    m_count = count;
    return *this;
}

FixtureMachO &FixtureMachO::commandsSize(std::uint32_t size)
{
    m_size = size;
    return *this;
}

QByteArray FixtureMachO::bytes() const
{
    QByteArray area;
    for (const QByteArray &command : m_commands)
        area += command;
    const bool wide = m_width == Width::Bits64;
    QByteArray out;
    // Written in the image's order like the other fields, so the first four bytes tell a reader
    // which order applies.
    put32(out, wide ? 0xFEEDFACF : 0xFEEDFACE);
    put32(out, m_cpuType);
    put32(out, m_cpuType == kCpuX86_64 || m_cpuType == kCpuI386 ? 3 : 0);
    // A library must carry its own install name; anything else is an executable.
    put32(out, m_hasId ? kDylibFile : kExecuteFile);
    put32(out, m_count.value_or(std::uint32_t(m_commands.size())));
    put32(out, m_size.value_or(std::uint32_t(area.size())));
    put32(out, 0); // flags
    // The 64-bit header has one more reserved field, 32 bytes instead of 28.
    if (wide)
        put32(out, 0);
    return out + area;
}

QByteArray FixtureMachO::universal(const std::vector<Slice> &slices, bool wide, std::optional<std::uint32_t> count)
{
    QByteArray out;
    putBig32(out, wide ? 0xCAFEBABF : 0xCAFEBABE);
    putBig32(out, count.value_or(std::uint32_t(slices.size())));
    // The first 4096 bytes are kept for the header and its table, which must fit there: up to 204
    // narrow or 127 wide entries.
    std::uint64_t next = kSliceBoundary;
    std::vector<std::uint64_t> placed;
    for (const Slice &slice : slices) {
        placed.push_back(next);
        // Rounds the length up to whole 4096-byte blocks: a 5000-byte slice at 4096 takes 8192, so
        // the next one starts at 12288.
        next += (std::uint64_t(slice.bytes.size()) + kSliceBoundary - 1) / kSliceBoundary * kSliceBoundary;
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const Slice &slice = slices[i];
        // An override reaches only the table entry; the slice's bytes still go to placed[i].
        const std::uint64_t offset = slice.offset.value_or(placed[i]);
        const std::uint64_t size = slice.size.value_or(std::uint64_t(slice.bytes.size()));
        putBig32(out, slice.cpuType);
        putBig32(out, slice.cpuType == kCpuX86_64 || slice.cpuType == kCpuI386 ? 3 : 0);
        if (wide) {
            putBig64(out, offset);
            putBig64(out, size);
            putBig32(out, kSliceAlignment);
            putBig32(out, 0);
        } else {
            // Narrow entries have 32-bit fields, so only the low half of a larger value is kept.
            putBig32(out, std::uint32_t(offset));
            putBig32(out, std::uint32_t(size));
            putBig32(out, kSliceAlignment);
        }
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Fills the gap up to the slice's place with zeros. The last slice gets no padding after
        // it.
        out.resize(qsizetype(placed[i]), '\0');
        out += slices[i].bytes;
    }
    return out;
}
