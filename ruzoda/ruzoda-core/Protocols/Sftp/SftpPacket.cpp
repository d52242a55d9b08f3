/*
 * Reads and builds the binary fields of SFTP packets and formats the ls-style line for a file.
 * Reader takes big-endian fields off the front of its data; the first one that doesn't fit sets a
 * flag that stays set, and later reads give zero or empty, so one check after a run of reads is
 * enough. Writer appends fields behind four reserved bytes that finish fills with the length, so
 * finish comes last.
 */
#include "ruzoda-core/Protocols/Sftp/SftpPacket.h"

#include <cstdio>
#include <ctime>

namespace ruzoda::sftp
{

namespace
{

constexpr std::uint32_t kAttrSize = 0x01;
constexpr std::uint32_t kAttrUidGid = 0x02;
constexpr std::uint32_t kAttrPermissions = 0x04;
constexpr std::uint32_t kAttrTimes = 0x08;
constexpr std::uint32_t kAttrExtended = 0x80000000u;

std::uint32_t modeOf(const FileEntry &e)
{
    // The type bits are joined with the mode or a default: a folder without one gives 0040555, a
    // file 0100644.
    return e.isDir ? (0040000u | e.mode.value_or(0555u)) : (0100000u | e.mode.value_or(0644u));
}

// "rwxr-x---" and the like, set-id and sticky bits shown as ls shows them.
std::string permissionText(std::uint32_t mode)
{
    std::string out = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (!(mode & (0400u >> i)))
            out[static_cast<std::size_t>(i)] = '-';
    // Runs after the dashes are set, since it looks at whether the x survived: 04755 gives
    // "rwsr-xr-x", 04644 gives "rwSr--r--".
    const auto special = [&](std::size_t at, std::uint32_t bit, char set, char setNoExec) {
        if (mode & bit)
            out[at] = out[at] == 'x' ? set : setNoExec;
    };
    special(2, 04000, 's', 'S');
    special(5, 02000, 's', 'S');
    special(8, 01000, 't', 'T');
    return out;
}

} // namespace

bool Reader::need(std::size_t n)
{
    if (m_truncated || m_data.size() < n) {
        m_truncated = true;
        return false;
    }
    return true;
}

std::uint8_t Reader::byte()
{
    if (!need(1))
        return 0;
    const auto v = static_cast<std::uint8_t>(m_data[0]);
    m_data.remove_prefix(1);
    return v;
}

std::uint32_t Reader::u32()
{
    if (!need(4))
        return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(m_data[static_cast<std::size_t>(i)]);
    m_data.remove_prefix(4);
    return v;
}

std::uint64_t Reader::u64()
{
    // With six bytes left, the high half is read and the low half fails, so the value is not zero.
    // The flag tells, not the number.
    const std::uint64_t high = u32();
    return (high << 32) | u32();
}

std::string Reader::string()
{
    const std::uint32_t n = u32();
    // Checked before anything is copied, so a huge claimed length allocates nothing.
    if (!need(n))
        return {};
    std::string s(m_data.substr(0, n));
    m_data.remove_prefix(n);
    return s;
}

void Reader::skipAttrs()
{
    (void)attrs();
}

Reader::SetAttrs Reader::attrs()
{
    SetAttrs out;
    const std::uint32_t flags = u32();
    if (flags & kAttrSize)
        out.size = u64();
    if (flags & kAttrUidGid) {
        // The ids are dropped but must be read to reach the next field.
        u32();
        u32();
        out.owners = true;
    }
    if (flags & kAttrPermissions)
        out.permissions = u32();
    if (flags & kAttrTimes) {
        // Read in its own statement because the order in which call arguments are evaluated is not
        // fixed.
        const std::uint32_t access = u32();
        out.times = std::make_pair(access, u32());
    }
    if (flags & kAttrExtended) {
        const std::uint32_t count = u32();
        // Stops at the first missing byte, however large the count claims to be.
        for (std::uint32_t i = 0; i < count && !m_truncated; ++i) {
            string();
            string();
        }
    }
    return out;
}

Writer::Writer(Type type)
{
    m_out.assign(4, '\0');
    m_out += static_cast<char>(type);
}

Writer &Writer::u32(std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out += static_cast<char>((v >> shift) & 0xff);
    return *this;
}

Writer &Writer::u64(std::uint64_t v)
{
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
}

Writer &Writer::string(std::string_view s)
{
    u32(static_cast<std::uint32_t>(s.size()));
    m_out.append(s);
    return *this;
}

Writer &Writer::attrs(const FileEntry &entry)
{
    // The flags must match the fields below, in the order Reader::attrs expects. The modification
    // time also serves as access time.
    u32(kAttrSize | kAttrPermissions | kAttrTimes);
    u64(static_cast<std::uint64_t>(entry.size));
    u32(modeOf(entry));
    const auto t = static_cast<std::uint32_t>(entry.modUnix);
    u32(t);
    return u32(t);
}

std::string Writer::finish()
{
    // The length leaves out its own four bytes: a type and one u32 give 5.
    const auto n = static_cast<std::uint32_t>(m_out.size() - 4);
    for (int i = 0; i < 4; ++i)
        m_out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
    return std::move(m_out);
}

std::string longName(const FileEntry &entry)
{
    const std::string mode = (entry.isDir ? "d" : "-") + permissionText(modeOf(entry));
    const std::time_t t = static_cast<std::time_t>(entry.modUnix);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%b %e %H:%M", &tm);
    char line[96];
    std::snprintf(line, sizeof line, "%s    1 ruzoda   ruzoda   %8lld %s ", mode.c_str(),
        static_cast<long long>(entry.size), when);
    // The name is added outside the fixed buffer, so its length can't cut it short.
    return line + entry.name;
}

} // namespace ruzoda::sftp
