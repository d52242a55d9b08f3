/*
 * Leaves encoding to Qt, but checks length, padding and alphabet itself before Qt decodes the
 * text.
 */
#include "Foundation/Base64.h"

namespace
{

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

namespace Base64
{

QByteArray encode(const QByteArray &bytes)
{
    return bytes.toBase64();
}

std::optional<QByteArray> decodeStrict(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    // For "QQ==" padding is 2 and just the two letters are checked; "Q===" fails here, as its
    // second character is an "=" outside the padding.
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!inAlphabet(text[i]))
            return std::nullopt;
    }
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

} // namespace Base64
