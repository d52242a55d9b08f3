#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>

// Mach-O files for the bundles of FixtureApp (Options::files): thin 32- and 64-bit files in
// either byte order with the library commands asked for, universal files around them, and the
// damaged shapes the readers must survive (counts, sizes and offsets that lie).
class FixtureMachO
{
public:
    enum class Width { Bits32, Bits64 };
    enum class Order { Little, Big };

    static constexpr std::uint32_t kLoadDylib = 0xC;
    static constexpr std::uint32_t kIdDylib = 0xD;
    static constexpr std::uint32_t kLazyLoadDylib = 0x20;
    static constexpr std::uint32_t kLoadWeakDylib = 0x80000018;
    static constexpr std::uint32_t kReexportDylib = 0x8000001F;
    static constexpr std::uint32_t kLoadUpwardDylib = 0x80000023;
    static constexpr std::uint32_t kRpath = 0x8000001C;
    static constexpr std::uint32_t kUuid = 0x1B;

    static constexpr std::uint32_t kCpuX86_64 = 0x01000007;
    static constexpr std::uint32_t kCpuArm64 = 0x0100000C;
    static constexpr std::uint32_t kCpuI386 = 7;
    static constexpr std::uint32_t kCpuPpc = 18;
    static constexpr std::uint32_t kCpuPpc64 = 0x01000012;

    FixtureMachO(Width width, Order order, std::uint32_t cpuType);
    // A 64-bit little-endian x86-64 library.
    FixtureMachO();

    // A dylib_command naming `name` (its bytes as given, then a zero, padded).
    FixtureMachO &dylib(std::uint32_t type, const QByteArray &name);
    FixtureMachO &load(const QByteArray &name)
    {
        return dylib(kLoadDylib, name);
    }
    FixtureMachO &rpath(const QByteArray &path);
    // A command of any type whose size field says `declaredSize`, followed by `payload`.
    FixtureMachO &raw(std::uint32_t type, std::uint32_t declaredSize, const QByteArray &payload);
    // The header's command count instead of the number of commands added.
    FixtureMachO &commandCount(std::uint32_t count);
    // The header's size of all commands instead of their real size.
    FixtureMachO &commandsSize(std::uint32_t size);

    QByteArray bytes() const;
    std::uint32_t cpuType() const
    {
        return m_cpuType;
    }

    struct Slice {
        std::uint32_t cpuType;
        QByteArray bytes;
        // Table fields that lie; otherwise where the slice is really laid out.
        std::optional<std::uint64_t> offset;
        std::optional<std::uint64_t> size;
    };
    // A universal file: the table (64-bit entries when `wide`), then each slice on a 4 KiB
    // boundary. `count` overrides the number of entries the header claims.
    static QByteArray universal(
        const std::vector<Slice> &slices, bool wide = false, std::optional<std::uint32_t> count = std::nullopt);

private:
    void put32(QByteArray &out, std::uint32_t value) const;

    Width m_width;
    Order m_order;
    std::uint32_t m_cpuType;
    std::vector<QByteArray> m_commands;
    std::optional<std::uint32_t> m_count;
    std::optional<std::uint32_t> m_size;
    bool m_hasId = false;
};
