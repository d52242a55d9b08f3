#pragma once

#include <optional>

#include <QByteArray>

// The cipher primitives the application needs, over OpenSSL 3.
namespace Crypto
{

inline constexpr int kAesGcmKeySize = 32;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

struct SealedBox {
    QByteArray ciphertext;
    QByteArray tag;
};

// AES-256-GCM without additional data and with a 16-byte tag. The key must be 32 bytes and
// the nonce 12; anything else, or a cipher failure, gives nothing.
std::optional<SealedBox> aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext);
// Nothing when the sizes are wrong or the tag does not authenticate.
std::optional<QByteArray> aesGcmOpen(const QByteArray &key, const QByteArray &nonce, const SealedBox &box);

// The 32-byte HMAC-SHA256 of `message` under `key` (any length, empty included).
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);

// Equal bytes; for equal lengths the time does not depend on where they first differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace Crypto
