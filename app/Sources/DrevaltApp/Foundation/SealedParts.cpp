#include "Foundation/SealedParts.h"

#include "Foundation/Base64.h"
#include "Platform/Crypto.h"
#include "Platform/SecureRandom.h"

namespace
{

const nlohmann::json *textMember(const nlohmann::json &envelope, const char *key)
{
    const auto it = envelope.find(key);
    return it != envelope.end() && it->is_string() ? &*it : nullptr;
}

std::optional<QByteArray> decodedMember(const nlohmann::json &envelope, const char *key)
{
    const nlohmann::json *member = textMember(envelope, key);
    if (!member)
        return std::nullopt;
    const std::string &text = member->get_ref<const std::string &>();
    return Base64::decodeStrict(QByteArrayView(text.data(), qsizetype(text.size())));
}

} // namespace

std::optional<SealedParts> SealedParts::seal(const QByteArray &key, const QByteArray &plaintext)
{
    const std::optional<QByteArray> nonce = SecureRandom::bytes(Crypto::kAesGcmNonceSize);
    if (!nonce)
        return std::nullopt;
    const std::optional<Crypto::SealedBox> box = Crypto::aesGcmSeal(key, *nonce, plaintext);
    if (!box || box->tag.size() != Crypto::kAesGcmTagSize)
        return std::nullopt;
    return SealedParts { *nonce, box->tag, box->ciphertext };
}

bool SealedParts::hasTexts(const nlohmann::json &envelope)
{
    return envelope.is_object() && textMember(envelope, "iv") && textMember(envelope, "tag")
        && textMember(envelope, "ct");
}

std::optional<SealedParts> SealedParts::fromEnvelope(const nlohmann::json &envelope)
{
    if (!hasTexts(envelope))
        return std::nullopt;
    std::optional<QByteArray> iv = decodedMember(envelope, "iv");
    std::optional<QByteArray> tag = iv ? decodedMember(envelope, "tag") : std::nullopt;
    std::optional<QByteArray> ct = tag ? decodedMember(envelope, "ct") : std::nullopt;
    if (!ct)
        return std::nullopt;
    return SealedParts { std::move(*iv), std::move(*tag), std::move(*ct) };
}

void SealedParts::writeTo(nlohmann::json &envelope) const
{
    envelope["iv"] = Base64::encode(iv).toStdString();
    envelope["tag"] = Base64::encode(tag).toStdString();
    envelope["ct"] = Base64::encode(ct).toStdString();
}

std::optional<QByteArray> SealedParts::open(const QByteArray &key) const
{
    return Crypto::aesGcmOpen(key, iv, { ct, tag });
}
