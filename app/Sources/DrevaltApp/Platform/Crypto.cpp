/*
 * Wraps OpenSSL's AES-256-GCM and HMAC-SHA256 for QByteArray. Sealing and opening follow the same
 * order: check sizes, create a context, set key and nonce, feed the data, finalise. Sealing
 * fetches the tag after finalising, whereas opening must hand it over before. A failed step
 * returns nothing, and the owning pointer frees the context on every path. The caller supplies the
 * nonce and must not use one twice under the same key.
 */
#include "Platform/Crypto.h"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace
{

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const
    {
        EVP_CIPHER_CTX_free(context);
    }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The non-const data() detaches a shared array, so writing through this pointer leaves other
// copies of it untouched.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// OpenSSL gets bare pointers and reads a fixed number of bytes from them, so a short key or nonce
// would be read past its end.
bool sizesValid(const QByteArray &key, const QByteArray &nonce)
{
    return key.size() == Crypto::kAesGcmKeySize && nonce.size() == Crypto::kAesGcmNonceSize;
}

} // namespace

namespace Crypto
{

std::optional<SealedBox> aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    if (!sizesValid(key, nonce))
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    SealedBox box;
    box.ciphertext = QByteArray(plaintext.size(), Qt::Uninitialized);
    int written = 0;
    // An empty plaintext skips the update and gives an empty ciphertext, but a tag is still
    // computed for it.
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), bytes(box.ciphertext), &written, bytes(plaintext), int(plaintext.size()))
            != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), bytes(box.ciphertext) + written, &finalWritten) != 1)
        return std::nullopt;
    // GCM adds no padding, so the ciphertext must be exactly as long as the plaintext; any other
    // length is treated as a failure.
    if (written + finalWritten != plaintext.size())
        return std::nullopt;
    box.tag = QByteArray(kAesGcmTagSize, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, bytes(box.tag)) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> aesGcmOpen(const QByteArray &key, const QByteArray &nonce, const SealedBox &box)
{
    if (!sizesValid(key, nonce) || box.tag.size() != kAesGcmTagSize)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    QByteArray plaintext(box.ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    // What this writes is not yet authenticated and must not leave the function until the final
    // call has succeeded.
    if (!box.ciphertext.isEmpty()
        && EVP_DecryptUpdate(
               context.get(), bytes(plaintext), &written, bytes(box.ciphertext), int(box.ciphertext.size()))
            != 1)
        return std::nullopt;
    // The control call takes a non-const pointer, so it gets a copy rather than the caller's tag.
    QByteArray tag = box.tag;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, bytes(tag)) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The tag is checked here; a mismatch fails and the plaintext is thrown away.
    if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) != 1)
        return std::nullopt;
    plaintext.resize(written + finalWritten);
    return plaintext;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // OpenSSL takes a null key as "no key"; an empty key must still be the empty key.
    static const unsigned char kNoByte = 0;
    const unsigned char *keyBytes = key.isEmpty() ? &kNoByte : bytes(key);
    // A failure gives an empty array, which a caller can tell from a digest by its size.
    if (!HMAC(EVP_sha256(), keyBytes, int(key.size()), bytes(message), std::size_t(message.size()), digest, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // The comparison below takes a single length, so unequal sizes must be ruled out first or the
    // shorter array would be read past its end.
    if (a.size() != b.size())
        return false;
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

} // namespace Crypto
