#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The value of a document's "version:" line (any letter case, blanks and tabs around it
// dropped) among its first 20 non-empty lines; nothing when there is none or the bytes are
// not UTF-8 as a whole.
std::optional<QString> parseLegalDocumentVersion(const QByteArray &bytes);
