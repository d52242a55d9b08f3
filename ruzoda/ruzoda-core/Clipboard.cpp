/*
 * Moves clipboard items between devices as one frame per stream: a 4-byte big-endian length, then
 * a JSON object with binary data in base64. A share checks the pause state and the content size,
 * picks connected pinned peers, and sends the encoded item in pieces over a new stream to each.
 * The receiving handler checks the peer and its rate before reading, then decodes the frame and
 * passes the item to the clipboard callback. Both directions report progress through the node,
 * which copies its callbacks under the mutex and calls them after releasing it.
 */
#include "ruzoda-core/Clipboard.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/ControlRecords.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/Utf8.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

// Covers a whole share call, stream opening included, not each peer separately.
constexpr auto kShareLimit = 15s;

// A JSON string literal appended to `out`; invalid UTF-8 becomes U+FFFD, as the other frames write it.
void appendJsonString(std::string &out, std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // and miss the UTF-8 branch.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Length(s, i);
            // Only one byte is skipped, so reading resumes at the next byte and a valid character
            // after a stray byte survives. Raw invalid bytes can't be passed on, because the JSON
            // parser in decodeClipboardItem rejects them and the whole item would be lost.
            if (n == 0) {
                out.append("\xEF\xBF\xBD");
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else
                out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

// `first` belongs to one JSON object: it starts true, and the exchange clears it so that each
// later key gets a comma. The key is written unescaped, so it must be a plain literal.
void appendKey(std::string &out, bool &first, const char *key)
{
    if (!std::exchange(first, false))
        out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void appendBase64(std::string &out, const p2p::Bytes &bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters for each started group of three bytes, plus the two quotes: 4 bytes need (4
    // + 2) / 3 * 4 + 2 = 10.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + 2);
    out.push_back('"');
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes are left over and are padded to a full group. A single 0x4D gives the
    // indexes 19 and 16, so "TQ=="; 0x4D 0x61 gives "TWE=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    out.push_back('"');
}

// Strict reading: a present member of the wrong type makes the whole item undecodable.
bool readText(const nlohmann::json &object, const char *key, std::string &into)
{
    auto it = object.find(key);
    // A missing or null member is no error and leaves `into` as it was; the encoder depends on
    // this when it omits empty fields. The other readers below do the same.
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    into = it->get<std::string>();
    return true;
}

bool readBytes(const nlohmann::json &object, const char *key, p2p::Bytes &into)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    const auto &text = it->get_ref<const std::string &>();
    // An empty string counts as no data and never reaches the decoder.
    if (text.empty())
        return true;
    auto bytes = decodeStdBase64(text);
    if (!bytes)
        return false;
    into = std::move(*bytes);
    return true;
}

bool readInt(const nlohmann::json &object, const char *key, std::int64_t &into)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    // A number written with a fraction or exponent, such as 1.0, is parsed as floating point and
    // refused.
    if (!it->is_number_integer())
        return false;
    into = it->get<std::int64_t>();
    return true;
}

bool readBool(const nlohmann::json &object, const char *key, bool &into)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        return false;
    into = it->get<bool>();
    return true;
}

// Keeps the low 32 bits, highest byte first, so the caller must have bounded `n` already. 70000 is
// 0x00011170 and becomes 00 01 11 70.
p2p::Bytes lengthHeader(std::size_t n)
{
    return { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
}

} // namespace

// The name shown in progress reports. Any kind other than "files" and "image" is labelled as text.
std::string clipLabel(const ClipboardItem &item)
{
    if (item.kind == "files") {
        if (item.files.size() == 1)
            return item.files.front().name;
        if (item.files.empty())
            return "files";
        return std::to_string(item.files.size()) + " items";
    }
    if (item.kind == "image")
        return "an image";
    return "text";
}

// Counts raw content before encoding; a file that carries only an id and a size adds just the
// length of its name. Base64 and JSON escapes make the frame larger than this, which is why
// sendClipboardFrame has a limit of its own.
std::int64_t clipContentSize(const ClipboardItem &item)
{
    auto size = static_cast<std::int64_t>(item.text.size() + item.data.size());
    for (const auto &file : item.files)
        size += static_cast<std::int64_t>(file.name.size() + file.data.size());
    return size;
}

// Appends straight into one string instead of building a JSON tree first. `kind`, and `name` and
// `isDir` of each file, are always written; other members are left out when empty or zero.
std::string encodeClipboardItem(const ClipboardItem &item)
{
    std::string out = "{";
    bool first = true;
    appendKey(out, first, "kind");
    appendJsonString(out, item.kind);
    if (!item.text.empty()) {
        appendKey(out, first, "text");
        appendJsonString(out, item.text);
    }
    if (!item.data.empty()) {
        appendKey(out, first, "data");
        appendBase64(out, item.data);
    }
    if (!item.files.empty()) {
        appendKey(out, first, "files");
        out.push_back('[');
        for (std::size_t i = 0; i < item.files.size(); ++i) {
            const ClipFile &file = item.files[i];
            if (i > 0)
                out.push_back(',');
            out.push_back('{');
            bool firstField = true;
            appendKey(out, firstField, "name");
            appendJsonString(out, file.name);
            appendKey(out, firstField, "isDir");
            out.append(file.isDir ? "true" : "false");
            if (!file.data.empty()) {
                appendKey(out, firstField, "data");
                appendBase64(out, file.data);
            }
            if (!file.id.empty()) {
                appendKey(out, firstField, "id");
                appendJsonString(out, file.id);
            }
            if (file.size != 0) {
                appendKey(out, firstField, "size");
                out.append(std::to_string(file.size));
            }
            out.push_back('}');
        }
        out.push_back(']');
    }
    if (!item.from.empty()) {
        appendKey(out, first, "from");
        appendJsonString(out, item.from);
    }
    if (item.unixTime != 0) {
        appendKey(out, first, "unix");
        out.append(std::to_string(item.unixTime));
    }
    out.push_back('}');
    return out;
}

std::optional<ClipboardItem> decodeClipboardItem(std::string_view json)
{
    // The last argument turns exceptions off: malformed input yields a discarded value, which the
    // next test catches. Members not read below are ignored.
    auto parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    ClipboardItem item;
    if (!readText(parsed, "kind", item.kind) || !readText(parsed, "text", item.text)
        || !readBytes(parsed, "data", item.data) || !readText(parsed, "from", item.from)
        || !readInt(parsed, "unix", item.unixTime))
        return std::nullopt;
    if (auto files = parsed.find("files"); files != parsed.end() && !files->is_null()) {
        if (!files->is_array())
            return std::nullopt;
        // One bad entry rejects the whole item, so callers never get a partial file list.
        for (const auto &entry : *files) {
            if (!entry.is_object())
                return std::nullopt;
            ClipFile file;
            if (!readText(entry, "name", file.name) || !readBool(entry, "isDir", file.isDir)
                || !readBytes(entry, "data", file.data) || !readText(entry, "id", file.id)
                || !readInt(entry, "size", file.size))
                return std::nullopt;
            item.files.push_back(std::move(file));
        }
    }
    return item;
}

// The stream, target, item and progress function are held by reference across suspensions, so the
// caller must keep them alive until this coroutine ends.
asio::awaitable<p2p::P2pResult<void>> sendClipboardFrame(
    p2p::ByteStream &stream, const p2p::PeerId &target, const ClipboardItem &item, const ProgressFn &progress)
{
    const std::string body = encodeClipboardItem(item);
    // Checked before the first write, so an oversized frame leaves the stream untouched and
    // reports nothing.
    if (body.size() > kMaxClipSendFrame)
        co_return p2p::fail<void>("clipboard frame too large");
    // Text is sent without progress reports; an empty progress function also turns them off.
    const bool reports = (item.kind == "files" || item.kind == "image") && progress;
    const auto total = static_cast<std::int64_t>(body.size());
    const auto report = [&](std::int64_t sent, bool done, bool ok) {
        if (reports)
            progress({ target, clipLabel(item), "send", sent, total, done, ok });
    };
    const p2p::Bytes length = lengthHeader(body.size());
    if (auto header = co_await stream.write(length); !header) {
        report(0, true, false);
        co_return header;
    }
    report(0, false, false);
    std::int64_t sent = 0;
    // The last piece may be shorter than kClipPiece. Each view points into `body`, which stays in
    // the coroutine frame while the write is suspended.
    for (std::size_t at = 0; at < body.size(); at += kClipPiece) {
        const std::size_t n = std::min(kClipPiece, body.size() - at);
        auto wrote = co_await stream.write(
            p2p::BytesView(reinterpret_cast<const std::uint8_t *>(body.data()) + at, n));
        if (!wrote) {
            report(sent, true, false);
            co_return wrote;
        }
        // Counts body bytes without the 4-byte header, so that it ends exactly at `total`.
        sent += static_cast<std::int64_t>(n);
        // Smaller frames report only their start and their end.
        if (body.size() >= kLargeClipFrame)
            report(sent, false, false);
    }
    // Success here means that the stream took every piece, not that the peer could decode the
    // item.
    report(total, true, true);
    co_return p2p::ok();
}

asio::awaitable<p2p::P2pResult<ClipboardItem>> recvClipboardFrame(
    p2p::ByteStream &stream, std::size_t maxLength, const p2p::PeerId &remote, const ProgressFn &progress)
{
    using Received = p2p::P2pResult<ClipboardItem>;
    auto header = co_await p2p::readExact(stream, 4);
    if (!header)
        co_return p2p::failWith<ClipboardItem>(header.error());
    const auto &h = header.value();
    // Reverses lengthHeader: 00 01 11 70 gives 65536 + 4352 + 112 = 70000.
    const std::size_t length = (std::size_t(h[0]) << 24) | (std::size_t(h[1]) << 16) | (std::size_t(h[2]) << 8) | h[3];
    if (length > maxLength)
        co_return p2p::fail<ClipboardItem>("clipboard frame too large");
    // The kind is unknown until the body is decoded, so size alone decides whether arrival is
    // reported, under the placeholder kIncomingFile. A large text is therefore reported here,
    // though the sender stays silent about it.
    const bool large = length >= kLargeClipFrame;
    const auto total = static_cast<std::int64_t>(length);
    const auto report = [&](const std::string &name, std::int64_t sent, bool done, bool ok) {
        if (progress)
            progress({ remote, name, "receive", sent, total, done, ok });
    };
    if (large)
        report(kIncomingFile, 0, false, false);
    // The buffer grows with what arrives, so a length alone never reserves 64 MiB.
    std::string body;
    // A length of 0 skips the loop; the empty body then fails to decode and ends as a bad frame.
    while (body.size() < length) {
        const std::size_t want = std::min(kClipPiece, length - body.size());
        auto piece = co_await p2p::readExact(stream, want);
        if (!piece) {
            if (large)
                report(kIncomingFile, static_cast<std::int64_t>(body.size()), true, false);
            co_return p2p::failWith<ClipboardItem>(piece.error());
        }
        body.append(piece.value().begin(), piece.value().end());
        if (large)
            report(kIncomingFile, static_cast<std::int64_t>(body.size()), false, false);
    }
    auto item = decodeClipboardItem(body);
    // The decoded item has its own copies, so the frame's memory is released before the item is
    // handed on.
    body = std::string();
    if (!item) {
        if (large)
            report(kIncomingFile, total, true, false);
        co_return p2p::fail<ClipboardItem>("bad clipboard frame");
    }
    // Small files and images get this single report, now under their real label; small text gets
    // none.
    if (large || item->kind == "files" || item->kind == "image")
        report(clipLabel(*item), total, true, true);
    co_return Received(std::move(*item));
}

// A sliding window for each peer, oldest time first, which needs `now` not to run backwards. An
// entry exactly kWindow old has expired. Refused attempts aren't recorded, so retrying doesn't
// lengthen the wait.
bool ClipIngestLimiter::allow(const p2p::PeerId &peer, Clock::time_point now)
{
    auto &times = m_times[peer];
    while (!times.empty() && times.front() <= now - kWindow)
        times.pop_front();
    if (times.size() >= kMaxItems)
        return false;
    times.push_back(now);
    return true;
}

void Node::emitProgress(const TransferProgress &progress)
{
    std::function<void(const TransferProgress &)> callback;
    {
        // The lock covers only the copy. Calling the callback under it could deadlock if the
        // callback came back into a method that takes m_mutex.
        std::lock_guard lock(m_mutex);
        callback = m_onTransferProgress;
    }
    if (callback)
        callback(progress);
}

bool Node::allowClipIngest(const PeerId &peer)
{
    // The limiter does no locking itself, so its table is guarded by m_mutex here.
    std::lock_guard lock(m_mutex);
    return m_clipIngest.allow(peer, m_options.clock.now());
}

asio::awaitable<P2pResult<void>> Node::sendClipboardTo(Context context, PeerId peer, ClipboardItem item)
{
    auto host = m_host;
    auto opened = co_await host->newStream(context, peer, only(kProtocolClipboard));
    if (!opened)
        co_return p2p::failWith(opened.error());
    auto stream = opened.value();
    // Progress holds the node weakly: it doesn't prolong the node's life, and reports arriving
    // after the node is gone are dropped.
    std::weak_ptr<Node> weak = weak_from_this();
    const ProgressFn progress = [weak](const TransferProgress &p) {
        if (auto node = weak.lock())
            node->emitProgress(p);
    };
    auto sent = co_await p2p::within(
        context, sendClipboardFrame(*stream, peer, item, progress), std::string("clipboard"));
    // A failed or timed-out send resets the stream instead of closing it, so a cut-off frame isn't
    // ended like a complete one. The result of closing doesn't change the outcome.
    if (sent)
        (void)co_await stream->close();
    else
        stream->reset();
    co_return sent;
}

asio::awaitable<P2pResult<void>> Node::shareClipboard(ClipboardItem item)
{
    // Sharing while paused counts as success with nothing sent, even for an item that is too
    // large.
    if (paused())
        co_return p2p::ok();
    if (const auto size = clipContentSize(item); size > kMaxClipItemBytes)
        co_return p2p::fail<void>("clipboard item too large (" + std::to_string(size) + " bytes; max "
            + std::to_string(kMaxClipItemBytes) + ")");
    // The peers are collected first so that the mutex isn't held across the awaits below.
    std::vector<PeerId> peers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &peer : m_pinned)
            if (isConnected(peer))
                peers.push_back(peer);
    }
    if (peers.empty())
        co_return p2p::fail<void>("no connected device to share the clipboard with");
    // A sender name already in the item is kept.
    if (item.from.empty())
        item.from = m_name;
    // Made once before the loop, so all peers draw on the same time: if the first takes 10 of the
    // 15 seconds, 5 remain for the rest.
    const Context context = Context::background().withTimeout(kShareLimit);
    // A failure doesn't stop the loop. The first error is returned at the end, even when other
    // peers received the item.
    std::optional<Error> first;
    for (const auto &peer : peers) {
        auto sent = co_await sendClipboardTo(context, peer, item);
        if (!sent && !first)
            first = sent.error();
    }
    if (first)
        co_return p2p::failWith(*first);
    co_return p2p::ok();
}

asio::awaitable<P2pResult<void>> Node::shareClipboardTo(std::string peerText, ClipboardItem item)
{
    if (paused())
        co_return p2p::ok();
    if (const auto size = clipContentSize(item); size > kMaxClipItemBytes)
        co_return p2p::fail<void>("clipboard item too large (" + std::to_string(size) + " bytes; max "
            + std::to_string(kMaxClipItemBytes) + ")");
    auto peer = PeerId::parse(peerText);
    if (!peer)
        co_return p2p::failWith(peer.error());
    // A well-formed id isn't enough: the peer must be both pinned and connected before a stream is
    // opened.
    if (!isPinned(peer.value()) || !isConnected(peer.value()))
        co_return p2p::fail<void>("device not connected");
    if (item.from.empty())
        item.from = m_name;
    const Context context = Context::background().withTimeout(kShareLimit);
    co_return co_await sendClipboardTo(context, peer.value(), std::move(item));
}

asio::awaitable<void> Node::handleClipboard(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId peer = stream->remotePeer();
    // allowClipIngest comes last because it records the attempt; while paused, or for an unpinned
    // peer, no slot is used and no entry is made in the limiter.
    if (paused() || !isPinned(peer) || !allowClipIngest(peer)) {
        stream->reset();
        co_return;
    }
    std::weak_ptr<Node> weak = weak_from_this();
    const ProgressFn progress = [weak](const TransferProgress &p) {
        if (auto node = weak.lock())
            node->emitProgress(p);
    };
    auto item = co_await recvClipboardFrame(*stream, kMaxClipRecvFrame, peer, progress);
    (void)co_await stream->close();
    // A failed receive isn't passed to the clipboard callback; the stream has been closed either
    // way.
    if (!item)
        co_return;
    ClipboardItem received = std::move(item).value();
    // Taken from the stream's remote peer, not from the frame, whereas `from` is whatever text the
    // sender wrote.
    received.fromPeer = peer.toString();
    std::function<void(const ClipboardItem &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onClipboard;
    }
    if (callback)
        callback(received);
}

} // namespace ruzoda
