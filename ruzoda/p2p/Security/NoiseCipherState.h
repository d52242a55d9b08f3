#pragma once

#include <array>
#include <memory>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

struct evp_cipher_ctx_st;

namespace ruzoda::p2p
{

// Noise CipherState with ChaCha20-Poly1305: a key and a 64-bit counter nonce (little-endian after four
// zero bytes). One OpenSSL context is kept per direction so each frame only resets the nonce.
class NoiseCipherState
{
public:
    static constexpr std::size_t kTagSize = 16;

    NoiseCipherState();
    ~NoiseCipherState();
    NoiseCipherState(NoiseCipherState &&other) noexcept;
    NoiseCipherState &operator=(NoiseCipherState &&other) noexcept;

    void initializeKey(BytesView key);
    bool hasKey() const
    {
        return m_hasKey;
    }
    // Appends ciphertext and tag to out (plaintext unchanged when no key is set).
    P2pResult<void> encrypt(BytesView ad, BytesView plaintext, Bytes &out);
    // Appends the plaintext to out; fails when the tag does not verify.
    P2pResult<void> decrypt(BytesView ad, BytesView ciphertext, Bytes &out);
    // The same into a buffer with room for plaintext (+ tag when encrypting); no key means a copy.
    P2pResult<void> encryptInto(BytesView ad, BytesView plaintext, std::uint8_t *out);
    P2pResult<void> decryptInto(BytesView ad, BytesView ciphertext, std::uint8_t *out);
    // Decrypts the first `split` bytes of plaintext into out and the rest into rest, checking the tag
    // over all of it: on failure neither holds anything to use.
    P2pResult<void> decryptSplit(
        BytesView ad, BytesView ciphertext, std::uint8_t *out, std::size_t split, std::uint8_t *rest);

private:
    struct CtxFree {
        void operator()(evp_cipher_ctx_st *ctx) const;
    };
    std::array<std::uint8_t, 12> nonce() const;
    std::array<std::uint8_t, 32> m_key {};
    std::uint64_t m_nonce = 0;
    bool m_hasKey = false;
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> m_encrypt;
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> m_decrypt;
};

} // namespace ruzoda::p2p
