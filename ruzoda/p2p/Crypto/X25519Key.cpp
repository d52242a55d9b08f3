/*
 * Makes Curve25519 key pairs and computes shared secrets with OpenSSL. Keys are stored as plain
 * 32-byte arrays, and OpenSSL objects are built for one call and freed by their unique_ptr
 * deleters on every return path.
 */
#include "p2p/Crypto/X25519Key.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ruzoda::p2p
{

namespace
{
struct PkeyFree {
    void operator()(EVP_PKEY *key) const
    {
        EVP_PKEY_free(key);
    }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const
    {
        EVP_PKEY_CTX_free(ctx);
    }
};
} // namespace

P2pResult<X25519Key> X25519Key::generate()
{
    Raw raw {};
    if (RAND_priv_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        return fail<X25519Key>("no secure random bytes for a Diffie-Hellman key");
    return fromPrivate(raw);
}

// Any 32 bytes will do as a private key, since X25519 clamps the scalar when it is used. The bytes
// are stored as given and the public half is computed from them.
P2pResult<X25519Key> X25519Key::fromPrivate(BytesView raw)
{
    if (raw.size() != kSize)
        return fail<X25519Key>("X25519 key must be 32 bytes");
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    X25519Key out;
    std::size_t len = kSize;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.m_public.data(), &len) != 1)
        return fail<X25519Key>("X25519 key cannot be made");
    std::copy(raw.begin(), raw.end(), out.m_private.begin());
    return out;
}

// Both sides reach the same secret, each from its own private key and the other's public one. The
// result is the raw curve output, not yet passed through a key derivation.
P2pResult<X25519Key::Raw> X25519Key::dh(BytesView peerPublic) const
{
    if (peerPublic.size() != kSize)
        return fail<Raw>("peer's X25519 key must be 32 bytes");
    std::unique_ptr<EVP_PKEY, PkeyFree> mine(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, m_private.data(), m_private.size()));
    std::unique_ptr<EVP_PKEY, PkeyFree> theirs(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
    if (!mine || !theirs)
        return fail<Raw>("peer's X25519 key is invalid");
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    Raw shared {};
    std::size_t len = shared.size();
    // The steps must run in this order: init, peer, derive. OpenSSL's derive fails when the secret
    // comes out all zero, which is how a low-order peer key is refused.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1
        || EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size())
        return fail<Raw>("X25519 key agreement failed");
    return shared;
}

} // namespace ruzoda::p2p
