#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Decodes bytes that must be UTF-8 as a whole: none when any byte sequence is invalid,
// since a partly decoded text would read as the writer's real words. A leading byte-order
// mark is dropped.
std::optional<QString> decodeStrictUtf8(const QByteArray &bytes);
