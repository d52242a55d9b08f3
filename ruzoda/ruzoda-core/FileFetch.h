#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/Error.h"
#include "p2p/Peer/PeerId.h"
#include "ruzoda-core/Clipboard.h"

namespace ruzoda
{

// The filefetch stream: the fetcher sends the offer's id as a short string and an 8-byte big-endian
// resume offset; the server answers with the 8-byte total and the bytes from the offset, then closes.
// A refusal is a reset before the total.
inline constexpr std::size_t kMaxShortString = 65536;
inline constexpr std::size_t kFetchChunk = 262144;
// Offers live 24 hours after they were made or last requested.
inline constexpr std::int64_t kOfferLifetime = 86400;

// A 4-byte big-endian length and the text; "id too long" above 65536 bytes on either side.
asio::awaitable<p2p::P2pResult<void>> writeShortString(p2p::ByteStream &stream, std::string_view text);
asio::awaitable<p2p::P2pResult<std::string>> readShortString(p2p::ByteStream &stream);
asio::awaitable<p2p::P2pResult<void>> writeInt64(p2p::ByteStream &stream, std::int64_t value);
asio::awaitable<p2p::P2pResult<std::int64_t>> readInt64(p2p::ByteStream &stream);

// 16 bytes of the system's secure random source as 32 lowercase hexadecimal characters.
p2p::P2pResult<std::string> newOfferId();

// One offer as offers.json keeps it.
struct StoredOffer {
    std::string id;
    std::string path;
    std::string name;
    std::int64_t size = 0;
    bool isDir = false;
    std::int64_t at = 0; // Unix seconds: made or last requested
};
// A JSON array indented by two spaces.
std::string encodeOffers(const std::vector<StoredOffer> &offers);
// None when the text is not a JSON array; entries of the wrong shape are skipped, the others kept.
std::optional<std::vector<StoredOffer>> decodeOffers(std::string_view text);

// What the server sends for one id: a file, or a folder zipped first.
struct ServedItem {
    std::string path;
    std::string name;
    bool isDir = false;
};
using OfferLookup = std::function<std::optional<ServedItem>(const std::string &id)>;
// Makes the archive of a folder and returns its temporary path (deleted once serving ends).
using FolderZipper = std::function<asio::awaitable<p2p::P2pResult<std::string>>(std::string folder)>;

// The server's side of one stream from `peer`, whose admission the caller checked: refusals reset it,
// the end closes it. Progress is reported as "send".
asio::awaitable<void> serveFileFetch(p2p::ByteStream &stream,
    const p2p::PeerId &peer,
    const OfferLookup &lookup,
    const FolderZipper &zip,
    const ProgressFn &progress);

// One fetch as the fetcher asks for it.
struct FetchRequest {
    std::string id;
    std::string name; // its last element names the stored file
    bool isDir = false;
    std::string destDir; // created 0755 when missing
};
// A fresh filefetch stream to the server (the caller bounds it in time).
using FetchStreamOpener = std::function<asio::awaitable<p2p::P2pResult<std::shared_ptr<p2p::ByteStream>>>()>;

// The fetcher's side: resumes a plain file from its partial `<final>.<id, 16 characters>.part`, whose
// announced total is kept beside it in `<partial>.total`; a resumed fetch that hears another total, or
// whose server refuses the offset before any total, starts again from 0 on a fresh stream. Files are
// opened beneath the destination folder without following links. Returns the stored file's path.
asio::awaitable<p2p::P2pResult<std::string>> fetchToFolder(
    const FetchRequest &request, const p2p::PeerId &peer, const FetchStreamOpener &open, const ProgressFn &progress);

} // namespace ruzoda
