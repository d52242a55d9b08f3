#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "ruzoda-core/FileSource.h"
#include "ruzoda-core/NodeControl.h"
#include "ruzoda-core/Protocols/Sftp/SftpPacket.h"

namespace ruzoda::sftp
{

// An SFTP version 3 server on one byte stream, over one device's shared folders (the list as it was
// when the stream arrived): the root lists the folders, read-only folders refuse changes. Requests are
// answered in order until the client ends the stream; a packet that can't be framed (over 256 KiB, or
// cut off by the stream's end) ends it. At most 64 handles are open at once.
class SftpSession
{
public:
    static constexpr std::size_t kMaxHandles = 64;
    // Reading handles hold their file open: fewer of them, so one device's streams (16) can't take
    // more than 256 of the daemon's descriptors.
    static constexpr std::size_t kMaxOpenFiles = 16;

    SftpSession(p2p::ByteStream &stream, std::vector<SharedFolder> shares);
    asio::awaitable<void> run();

    // One request packet's payload (type byte first) answered as one reply packet; empty for none.
    std::string answer(std::string_view payload);

private:
    struct Handle {
        std::string path;
        bool dir = false;
        bool write = false;
        bool listed = false;
        std::vector<FileEntry> entries;
        std::size_t next = 0;
        // A reading handle's file, opened at OPEN: it keeps serving that version, whatever is renamed
        // over its name meanwhile.
        std::shared_ptr<OpenedFile> file;
    };

    std::string open(std::uint32_t id, Reader &in);
    std::string opendir(std::uint32_t id, const std::string &path);
    std::string readdir(std::uint32_t id, Handle &handle);
    std::string read(std::uint32_t id, Handle &handle, std::uint64_t offset, std::uint32_t length);
    std::string write(std::uint32_t id, Handle &handle, std::uint64_t offset, const std::string &data);
    std::string stat(std::uint32_t id, const std::string &path);
    std::string setstat(std::uint32_t id, const std::string &path, const Reader::SetAttrs &wanted);
    std::string command(std::uint32_t id, Type type, const std::string &path, const std::string &target);
    std::string newHandle(Handle handle);

    p2p::ByteStream &m_stream;
    std::vector<SharedFolder> m_shares;
    std::map<std::string, Handle> m_handles;
    std::uint64_t m_nextHandle = 1;
};

} // namespace ruzoda::sftp
