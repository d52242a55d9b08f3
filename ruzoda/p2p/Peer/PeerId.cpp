#include "p2p/Peer/PeerId.h"

#include "p2p/Crypto/Hash.h"
#include "p2p/Encoding/Base32.h"
#include "p2p/Encoding/Base58.h"
#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

namespace
{
constexpr std::uint64_t kIdentity = 0x00;
constexpr std::uint64_t kSha256 = 0x12;
constexpr std::uint64_t kLibp2pKeyCodec = 0x72;
constexpr std::size_t kMaxInlineKey = 42;
} // namespace

PeerId PeerId::fromPublicKey(const PublicKey &key)
{
    const Bytes proto = key.marshal();
    PeerId id;
    // Keys longer than 42 bytes in their protobuf form (RSA, ECDSA) are hashed.
    if (proto.size() > kMaxInlineKey) {
        const Digest digest = sha256(proto);
        Varint::encode(kSha256, id.m_bytes);
        Varint::encode(digest.size(), id.m_bytes);
        id.m_bytes.insert(id.m_bytes.end(), digest.begin(), digest.end());
        return id;
    }
    Varint::encode(kIdentity, id.m_bytes);
    Varint::encode(proto.size(), id.m_bytes);
    append(id.m_bytes, proto);
    return id;
}

P2pResult<PeerId> PeerId::fromBytes(BytesView bytes)
{
    auto code = Varint::decode(bytes);
    if (!code)
        return fail<PeerId>("peer id is not a multihash");
    auto length = Varint::decode(bytes.subspan(code.value().length));
    if (!length)
        return fail<PeerId>("peer id is not a multihash");
    const std::size_t header = code.value().length + length.value().length;
    if (bytes.size() - header != length.value().value)
        return fail<PeerId>("peer id has a wrong digest length");
    if (code.value().value == kIdentity) {
        if (length.value().value > kMaxInlineKey)
            return fail<PeerId>("peer id inlines too long a key");
    } else if (code.value().value == kSha256) {
        if (length.value().value != 32)
            return fail<PeerId>("peer id has a wrong digest length");
    } else {
        return fail<PeerId>("peer id uses an unsupported hash");
    }
    PeerId id;
    id.m_bytes.assign(bytes.begin(), bytes.end());
    return id;
}

P2pResult<PeerId> PeerId::parse(std::string_view text)
{
    if (text.empty())
        return fail<PeerId>("peer id is empty");
    if (text.front() == '1' || text.starts_with("Qm")) {
        auto bytes = Base58::decode(text);
        if (!bytes)
            return fail<PeerId>("peer id is not base58: " + bytes.error().text);
        return fromBytes(bytes.value());
    }
    if (text.front() != 'b' && text.front() != 'B')
        return fail<PeerId>("peer id text has an unsupported encoding");
    auto bytes = Base32::decode(text.substr(1));
    if (!bytes)
        return fail<PeerId>("peer id is not base32: " + bytes.error().text);
    const BytesView cid = bytes.value();
    auto version = Varint::decode(cid);
    if (!version || version.value().value != 1)
        return fail<PeerId>("peer id CID is not version 1");
    auto codec = Varint::decode(cid.subspan(version.value().length));
    if (!codec || codec.value().value != kLibp2pKeyCodec)
        return fail<PeerId>("peer id CID is not a libp2p key");
    return fromBytes(cid.subspan(version.value().length + codec.value().length));
}

std::string PeerId::toString() const
{
    return Base58::encode(m_bytes);
}

std::string PeerId::toCid() const
{
    Bytes cid;
    Varint::encode(1, cid);
    Varint::encode(kLibp2pKeyCodec, cid);
    append(cid, m_bytes);
    return "b" + Base32::encode(cid);
}

std::optional<PublicKey> PeerId::publicKey() const
{
    if (m_bytes.size() < 2 || m_bytes[0] != kIdentity)
        return std::nullopt;
    auto key = PublicKey::unmarshal(BytesView(m_bytes).subspan(2));
    if (!key)
        return std::nullopt;
    return key.value();
}

} // namespace ruzoda::p2p
