#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
namespace Base64
{

QByteArray encode(const QByteArray &bytes);
// Accepts only whole four-character groups of the standard alphabet with padding at the end;
// whitespace, line breaks, URL-safe characters and missing padding give nothing.
std::optional<QByteArray> decodeStrict(QByteArrayView text);

} // namespace Base64
