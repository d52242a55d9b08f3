/*
 * Decodes the bytes in one stateless pass, so a sequence cut short at the end counts as an error.
 */
#include "Platform/StrictUtf8.h"

#include <QStringDecoder>

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
