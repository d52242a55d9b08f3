// Certificates are made and checked with OpenSSL; GnuTLS, which runs the session, only carries them.
#include "p2p/Security/Tls/TlsCertificate.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ruzoda::p2p
{

namespace
{

// The free function is a template argument, so the deleter holds no state and each smart pointer
// below stays the size of a raw pointer.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T *p) const
    {
        Free(p);
    }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

// Both are seconds relative to the clock at the time of making, and apply only where the shape
// leaves that bound unset.
constexpr std::time_t kDefaultBackdate = 3600;
constexpr std::time_t kDefaultLifetime = 365 * 24 * 3600;

// DER length: a single byte below 128, otherwise 0x80 plus the count of length bytes, then those
// bytes in big-endian order. So 127 gives 7f, 128 gives 81 80 and 300 gives 82 01 2c.
void derLength(Bytes &out, std::size_t n)
{
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
        return;
    }
    Bytes digits;
    // Takes the lowest byte first and inserts it at the front, which gives big-endian order
    // without leading zeros, as DER demands.
    for (; n > 0; n >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(n & 0xff));
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    append(out, digits);
}

void derTagged(Bytes &out, std::uint8_t tag, BytesView body)
{
    out.push_back(tag);
    derLength(out, body.size());
    append(out, body);
}

// SignedKey ::= SEQUENCE { publicKey OCTET STRING, signature OCTET STRING }
Bytes encodeSignedKey(BytesView publicKey, BytesView signature)
{
    // The two strings are built first because the sequence's length prefix needs the size of its
    // finished body.
    Bytes body;
    derTagged(body, 0x04, publicKey);
    derTagged(body, 0x04, signature);
    Bytes out;
    derTagged(out, 0x30, body);
    return out;
}

// One DER element of `tag` at the front of `in`; `in` moves past it.
std::optional<BytesView> derTake(BytesView &in, std::uint8_t tag)
{
    // On each failure `in` stays as it was; it moves only once the whole element is known to be
    // there.
    if (in.size() < 2 || in[0] != tag)
        return std::nullopt;
    std::size_t len = in[1];
    std::size_t pos = 2;
    if (len & 0x80) {
        const std::size_t digits = len & 0x7f;
        // Zero length bytes would be BER's indefinite form, which DER forbids. At most four keeps
        // the value within 32 bits, and the size check keeps both the reads below and the later
        // subtraction of `pos` in range.
        if (digits == 0 || digits > 4 || in.size() < 2 + digits)
            return std::nullopt;
        len = 0;
        // For 82 01 2c: two digits, 0x01 then 0x2c, give 1 * 256 + 44 = 300, and the body starts
        // at offset 4.
        for (std::size_t i = 0; i < digits; ++i)
            len = (len << 8) | in[2 + i];
        pos += digits;
    }
    // Compares with what remains rather than adding `pos` to `len`, so a huge claimed length
    // cannot wrap around.
    if (in.size() - pos < len)
        return std::nullopt;
    BytesView body = in.subspan(pos, len);
    in = in.subspan(pos + len);
    // A view into the caller's buffer, not a copy.
    return body;
}

// Reverses encodeSignedKey. Nothing may follow the sequence or the second string inside it, and
// the order is fixed: key, then signature. The parts are copied out, so they outlive the
// certificate they came from.
P2pResult<std::pair<Bytes, Bytes>> decodeSignedKey(BytesView der)
{
    auto seq = derTake(der, 0x30);
    if (!seq || !der.empty())
        return fail<std::pair<Bytes, Bytes>>("malformed libp2p extension");
    BytesView body = *seq;
    auto key = derTake(body, 0x04);
    auto sig = key ? derTake(body, 0x04) : std::nullopt;
    if (!key || !sig || !body.empty())
        return fail<std::pair<Bytes, Bytes>>("malformed libp2p extension");
    return std::pair { Bytes(key->begin(), key->end()), Bytes(sig->begin(), sig->end()) };
}

// Runs an OpenSSL i2d function twice: with null to learn the size, then to fill a buffer of that
// size. `encode` must therefore give the same bytes both times. An empty result means the encoding
// failed.
template <typename Fn> Bytes derOf(Fn &&encode)
{
    const int n = encode(nullptr);
    if (n <= 0)
        return {};
    Bytes out(static_cast<std::size_t>(n));
    // i2d moves the pointer it is given past what it wrote, so it gets this copy.
    unsigned char *p = out.data();
    encode(&p);
    return out;
}

// The bytes the identity key signs: the prefix, then the certificate key's DER
// SubjectPublicKeyInfo. Both make and verifyTlsCertificate build them here; a change on one side
// alone would make every signature fail.
Bytes signedMessage(BytesView spki)
{
    Bytes message = toBytes(TlsCertificate::kSignaturePrefix);
    append(message, spki);
    return message;
}

// Appends one extension with `value` as its raw content. OpenSSL copies the object, the octets and
// the extension, so the local owners free their own at the end and `cert` keeps its copies.
P2pResult<void> addExtension(X509 *cert, const char *oid, BytesView value, bool critical)
{
    // The 1 accepts only the dotted number form, not OpenSSL's short or long names.
    ObjPtr obj(OBJ_txt2obj(oid, 1));
    OctetPtr octets(ASN1_OCTET_STRING_new());
    if (!obj || !octets || !ASN1_OCTET_STRING_set(octets.get(), value.data(), static_cast<int>(value.size())))
        return fail<void>("tls certificate: out of memory");
    ExtPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), critical ? 1 : 0, octets.get()));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        return fail<void>("tls certificate: cannot add extension " + std::string(oid));
    return ok();
}

} // namespace

// Makes a fresh P-256 key and a certificate for it, adds the identity's signature over that key,
// then signs the whole with the P-256 key. The identity key signs only the extension; it never
// signs the certificate itself.
P2pResult<TlsCertificate> TlsCertificate::make(const PrivateKey &identity, const Shape &shape)
{
    using R = P2pResult<TlsCertificate>;
    PkeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    if (!key || !cert)
        return fail<TlsCertificate>("tls certificate: cannot make a P-256 key");
    X509_set_version(cert.get(), X509_VERSION_3);

    std::uint8_t serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail<TlsCertificate>("tls certificate: no randomness");
    // With the top bit clear the serial fits in 16 bytes of DER; otherwise a leading zero byte
    // would be needed to keep it positive.
    serial[0] &= 0x7f;
    BnPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())))
        return fail<TlsCertificate>("tls certificate: cannot set the serial number");
    // go names the subject by a serial number too; the name itself means nothing here.
    const std::string subject = toHex(BytesView(serial, sizeof serial));
    // Borrowed from the certificate, so entries added here change it directly. The issuer is then
    // set to the same name, as befits a self-signed certificate.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_NID(name, NID_serialNumber, MBSTRING_ASC,
        reinterpret_cast<const unsigned char *>(subject.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    const std::time_t now = std::time(nullptr);
    // Each bound falls back on its own: setting only notAfter still leaves notBefore an hour in
    // the past.
    const std::time_t from = shape.notBefore.value_or(now - kDefaultBackdate);
    const std::time_t until = shape.notAfter.value_or(now + kDefaultLifetime);
    if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), from) || !ASN1_TIME_set(X509_getm_notAfter(cert.get()), until))
        return fail<TlsCertificate>("tls certificate: cannot set the validity times");
    if (!X509_set_pubkey(cert.get(), key.get()))
        return fail<TlsCertificate>("tls certificate: cannot set the key");

    if (shape.withExtension) {
        // Needs only the key pair, not the finished certificate, so the extension can be in place
        // before the certificate is signed.
        const Bytes spki = derOf([&](unsigned char **p) { return i2d_PUBKEY(key.get(), p); });
        auto signature = identity.sign(signedMessage(spki));
        if (!signature)
            return R::failure(signature.error().wrap("tls certificate"));
        Bytes sig = std::move(signature).value();
        // Flips one bit after signing. The length stays the same, so the extension still decodes
        // and the failure comes at the identity signature.
        if (shape.corruptExtensionSignature)
            sig[sig.size() / 2] ^= 0x01;
        if (auto r = addExtension(cert.get(), kExtensionOid, encodeSignedKey(identity.publicKey().marshal(), sig),
                shape.extensionCritical);
            !r)
            return R::failure(r.error());
    }
    if (!shape.extraCriticalOid.empty()) {
        // An encoded DER NULL, the shortest content that is still a valid element.
        static const std::uint8_t kNull[] = { 0x05, 0x00 };
        if (auto r = addExtension(cert.get(), shape.extraCriticalOid.c_str(), kNull, true); !r)
            return R::failure(r.error());
    }
    // Must come after every field and extension: the signature covers them all, and a later change
    // would break it.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return fail<TlsCertificate>("tls certificate: cannot sign");

    TlsCertificate out;
    out.certificateDer = derOf([&](unsigned char **p) { return i2d_X509(cert.get(), p); });
    // Converts to PKCS#8 first, so that the private key is written in that form rather than the
    // EC-specific one.
    P8Ptr p8(EVP_PKEY2PKCS8(key.get()));
    if (!p8 || out.certificateDer.empty())
        return fail<TlsCertificate>("tls certificate: cannot encode");
    out.privateKeyDer = derOf([&](unsigned char **p) { return i2d_PKCS8_PRIV_KEY_INFO(p8.get(), p); });
    return out;
}

// Checks run from the certificate's form to its meaning: it parses, its own key signed it, the
// time fits, the extensions are acceptable, and the identity key signed the certificate's key.
// Only then is a peer id derived, so an id is never returned for an unproven key.
P2pResult<TlsPeer> verifyTlsCertificate(
    std::span<const BytesView> chain, const std::optional<PeerId> &expected, std::time_t now)
{
    using R = P2pResult<TlsPeer>;
    if (chain.size() != 1)
        return fail<TlsPeer>("peer sent " + std::to_string(chain.size()) + " certificates, want exactly one");
    const unsigned char *p = chain[0].data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(chain[0].size())));
    // d2i leaves `p` just past what it read; stopping before the end means there are extra bytes
    // after the certificate, which are refused.
    if (!cert || p != chain[0].data() + chain[0].size())
        return fail<TlsPeer>("peer certificate does not parse");
    // Borrowed from the certificate and not to be freed. Verifying with the certificate's own key
    // shows that its sender made it with the matching private key; it says nothing yet about the
    // peer id.
    EVP_PKEY *certKey = X509_get0_pubkey(cert.get());
    if (!certKey || X509_verify(cert.get(), certKey) != 1)
        return fail<TlsPeer>("peer certificate's self-signature does not verify");
    // Compares notBefore with `now`: 1 means it lies ahead, and -2 that the time could not be
    // read, which also refuses. Equal times pass.
    if (const int c = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert.get()), now); c > 0 || c == -2)
        return fail<TlsPeer>("peer certificate is not valid yet");
    // Equal times pass here too, so notAfter is the last valid second.
    if (const int c = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert.get()), now); c < 0 || c == -2)
        return fail<TlsPeer>("peer certificate has expired");

    ObjPtr libp2pOid(OBJ_txt2obj(TlsCertificate::kExtensionOid, 1));
    const X509_EXTENSION *signedKey = nullptr;
    // Goes through all extensions even after the libp2p one is found, to catch a second copy or an
    // unknown critical extension further on.
    for (int i = 0; i < X509_get_ext_count(cert.get()); ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert.get(), i);
        // Tested before the critical flag, so the libp2p extension is accepted whether or not it
        // is marked critical.
        if (OBJ_cmp(X509_EXTENSION_get_object(ext), libp2pOid.get()) == 0) {
            if (signedKey)
                return fail<TlsPeer>("peer certificate has two libp2p extensions");
            signedKey = ext;
        } else if (X509_EXTENSION_get_critical(ext) && !X509_supported_extension(ext)) {
            char oid[80];
            OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
            return fail<TlsPeer>("peer certificate has an unknown critical extension " + std::string(oid));
        }
    }
    if (!signedKey)
        return fail<TlsPeer>("peer certificate has no libp2p extension");
    // Still owned by the certificate; decodeSignedKey copies what it needs.
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION *>(signedKey));
    auto parts = decodeSignedKey(BytesView(ASN1_STRING_get0_data(value), ASN1_STRING_length(value)));
    if (!parts)
        return R::failure(parts.error());
    auto identity = PublicKey::unmarshal(parts.value().first);
    if (!identity)
        return R::failure(identity.error().wrap("peer certificate's identity key"));
    // Taken from the certificate just checked, which ties the identity to this very key: an
    // extension copied into a certificate with another key fails here.
    const Bytes spki = derOf([&](unsigned char **q) { return i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), q); });
    if (!identity.value().verify(signedMessage(spki), parts.value().second))
        return fail<TlsPeer>("peer certificate's libp2p extension signature does not verify");
    PeerId peer = PeerId::fromPublicKey(identity.value());
    // Without an expected id any proven peer passes, and the caller learns from the result who it
    // is.
    if (expected && peer != *expected)
        return fail<TlsPeer>("peer id mismatch: dialled " + expected->toString() + ", certificate names " + peer.toString());
    return TlsPeer { std::move(peer), std::move(identity).value() };
}

} // namespace ruzoda::p2p
