#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruzoda-core/FileSource.h"

namespace ruzoda::sftp
{

// The SFTP version 3 wire (draft-ietf-secsh-filexfer-02): packet types, status codes, attributes, and
// field readers and writers. Pure: bytes in, bytes out.
enum class Type : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Symlink = 20,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum class Status : std::uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    OpUnsupported = 8,
};

inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenAppend = 0x04;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;

// A packet longer than this (its length field) ends the stream.
inline constexpr std::size_t kMaxPacket = 256 * 1024;

// Fields of one packet's payload read in order; any read past the end marks it truncated.
class Reader
{
public:
    explicit Reader(std::string_view payload)
        : m_data(payload)
    {
    }
    std::uint8_t byte();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string string();
    // Skips an attribute block.
    void skipAttrs();
    // What an attribute block asks to set.
    struct SetAttrs {
        std::optional<std::uint64_t> size;
        bool owners = false;
        std::optional<std::uint32_t> permissions;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> times; // access, modification
    };
    SetAttrs attrs();
    bool truncated() const
    {
        return m_truncated;
    }

private:
    bool need(std::size_t n);
    std::string_view m_data;
    bool m_truncated = false;
};

// One packet built field by field; `finish` puts the length in front.
class Writer
{
public:
    explicit Writer(Type type);
    Writer &u32(std::uint32_t v);
    Writer &u64(std::uint64_t v);
    Writer &string(std::string_view s);
    // Size, permissions (0555 folders, 0644 files, with the type bits) and times.
    Writer &attrs(const FileEntry &entry);
    std::string finish();

private:
    std::string m_out;
};

// The `ls -l` line OpenSSH's client shows for an entry.
std::string longName(const FileEntry &entry);

} // namespace ruzoda::sftp
