#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>

// The AES-256-GCM parts that sealed files and the vault both keep in their JSON envelopes:
// "iv" (12-byte nonce), "tag" (16 bytes) and "ct", each as standard base64.
struct SealedParts {
    QByteArray iv;
    QByteArray tag;
    QByteArray ct;

    // Seals under a fresh random nonce; nothing when the generator or the cipher fails.
    static std::optional<SealedParts> seal(const QByteArray &key, const QByteArray &plaintext);
    // True when "iv", "tag" and "ct" are all present as texts.
    static bool hasTexts(const nlohmann::json &envelope);
    // The three texts decoded as strict base64 (iv, then tag, then ct); nothing when one is
    // missing or not strict base64. Sizes are not checked here.
    static std::optional<SealedParts> fromEnvelope(const nlohmann::json &envelope);

    void writeTo(nlohmann::json &envelope) const;
    // The plaintext; nothing when a size is wrong or the tag does not authenticate.
    std::optional<QByteArray> open(const QByteArray &key) const;
};
