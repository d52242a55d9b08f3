/*
 * Encrypts and decrypts Noise messages under one key, taking a new nonce for each. The appending
 * calls size the output and pass the work to the calls that fill a caller's buffer; on the
 * decrypting side these end in decryptSplit. Both directions share one nonce counter, which the
 * handshake relies on, while a transport connection uses a separate object for each direction.
 * Until initializeKey is called, data passes through unchanged and no nonce is spent.
 */
#include "p2p/Security/NoiseCipherState.h"

#include <openssl/evp.h>

namespace ruzoda::p2p
{

void NoiseCipherState::CtxFree::operator()(evp_cipher_ctx_st *ctx) const
{
    EVP_CIPHER_CTX_free(ctx);
}

NoiseCipherState::NoiseCipherState() = default;
NoiseCipherState::~NoiseCipherState() = default;
// A moved-from state keeps its key flag but loses its contexts, so it needs initializeKey before
// it is used again.
NoiseCipherState::NoiseCipherState(NoiseCipherState &&other) noexcept = default;
NoiseCipherState &NoiseCipherState::operator=(NoiseCipherState &&other) noexcept = default;

// key must hold at least 32 bytes. The counter restarts at zero, so setting the same key twice
// would repeat nonces.
void NoiseCipherState::initializeKey(BytesView key)
{
    std::copy(key.begin(), key.begin() + 32, m_key.begin());
    m_nonce = 0;
    m_hasKey = true;
    m_encrypt.reset(EVP_CIPHER_CTX_new());
    m_decrypt.reset(EVP_CIPHER_CTX_new());
    // Cipher and key are set once here; the later init calls pass null for both and change the
    // nonce alone.
    EVP_EncryptInit_ex(m_encrypt.get(), EVP_chacha20_poly1305(), nullptr, m_key.data(), nullptr);
    EVP_DecryptInit_ex(m_decrypt.get(), EVP_chacha20_poly1305(), nullptr, m_key.data(), nullptr);
}

std::array<std::uint8_t, 12> NoiseCipherState::nonce() const
{
    std::array<std::uint8_t, 12> n {};
    // Lowest byte first from offset 4: a counter of 258 gives 00 00 00 00 02 01, then six zeros.
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(m_nonce >> (8 * i));
    return n;
}

P2pResult<void> NoiseCipherState::encrypt(BytesView ad, BytesView plaintext, Bytes &out)
{
    // out may already hold earlier parts of a message; a failure cuts it back to this length. With
    // a key set, 32 bytes of plaintext add 48.
    const std::size_t start = out.size();
    out.resize(start + plaintext.size() + (m_hasKey ? kTagSize : 0));
    auto r = encryptInto(ad, plaintext, out.data() + start);
    if (!r)
        out.resize(start);
    return r;
}

P2pResult<void> NoiseCipherState::encryptInto(BytesView ad, BytesView plaintext, std::uint8_t *out)
{
    if (!m_hasKey) {
        std::copy(plaintext.begin(), plaintext.end(), out);
        return ok();
    }
    // The highest counter value is never used for a message, and stopping here also keeps the
    // counter from wrapping to zero.
    if (m_nonce == ~std::uint64_t(0))
        return fail<void>("noise nonce exhausted");
    const auto n = nonce();
    EVP_CIPHER_CTX *ctx = m_encrypt.get();
    int len = 0;
    // A null output pointer marks the data as associated: authenticated, not written out. The
    // ciphertext is as long as the plaintext, so the tag lands right behind it.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, n.data()) != 1
        || (!ad.empty() && EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1)
        || EVP_EncryptUpdate(ctx, out, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx, out + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plaintext.size()) != 1)
        return fail<void>("noise encryption failed");
    ++m_nonce;
    return ok();
}

P2pResult<void> NoiseCipherState::decrypt(BytesView ad, BytesView ciphertext, Bytes &out)
{
    // Has to come before the subtraction below, which would wrap for a short input.
    if (m_hasKey && ciphertext.size() < kTagSize)
        return fail<void>("noise message is shorter than its tag");
    const std::size_t start = out.size();
    out.resize(start + ciphertext.size() - (m_hasKey ? kTagSize : 0));
    auto r = decryptInto(ad, ciphertext, out.data() + start);
    if (!r)
        out.resize(start);
    return r;
}

P2pResult<void> NoiseCipherState::decryptInto(BytesView ad, BytesView ciphertext, std::uint8_t *out)
{
    // The split is clipped to the body, so the null rest is never written: 48 bytes with a key
    // give a body and split of 32, leaving nothing over.
    return decryptSplit(ad, ciphertext, out, ciphertext.size(), nullptr);
}

P2pResult<void> NoiseCipherState::decryptSplit(
    BytesView ad, BytesView ciphertext, std::uint8_t *out, std::size_t split, std::uint8_t *rest)
{
    const std::size_t body = ciphertext.size() - (m_hasKey ? std::min(ciphertext.size(), kTagSize) : 0);
    split = std::min(split, body);
    if (!m_hasKey) {
        std::copy(ciphertext.begin(), ciphertext.begin() + static_cast<std::ptrdiff_t>(split), out);
        std::copy(ciphertext.begin() + static_cast<std::ptrdiff_t>(split), ciphertext.end(), rest);
        return ok();
    }
    if (ciphertext.size() < kTagSize)
        return fail<void>("noise message is shorter than its tag");
    if (m_nonce == ~std::uint64_t(0))
        return fail<void>("noise nonce exhausted");
    const auto n = nonce();
    EVP_CIPHER_CTX *ctx = m_decrypt.get();
    int len = 0;
    std::array<std::uint8_t, kTagSize> tag {};
    std::copy(ciphertext.end() - kTagSize, ciphertext.end(), tag.begin());
    // The final call checks the tag and yields no bytes for this cipher, but still wants somewhere
    // to point. Plaintext has been written by then, hence a failure makes both buffers worthless.
    std::uint8_t none[1];
    // The cipher runs on across the two parts: one pass, one tag over the whole message.
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, n.data()) != 1
        || (!ad.empty() && EVP_DecryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1)
        || (split > 0 && EVP_DecryptUpdate(ctx, out, &len, ciphertext.data(), static_cast<int>(split)) != 1)
        || (body > split
            && EVP_DecryptUpdate(ctx, rest, &len, ciphertext.data() + split, static_cast<int>(body - split)) != 1)
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx, none, &len) != 1)
        return fail<void>("noise message does not decrypt");
    // Counted only on success, so a rejected message leaves the nonce where it was.
    ++m_nonce;
    return ok();
}

} // namespace ruzoda::p2p
