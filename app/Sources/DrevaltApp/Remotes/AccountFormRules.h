#pragma once

#include <optional>
#include <utility>

#include <QString>

// The field rules the SFTP and FTP forms share.
namespace AccountFormRules
{

// Without the Unicode space separators and tabs at either end; line breaks stay.
QString trimSpaces(const QString &text);
// Without those and the line breaks at either end.
QString trimWhiteSpace(const QString &text);

// An optional sign and one or more decimal digits, nothing else, within the signed 64-bit
// range; no port range beyond that. Looked at after trimSpaces.
bool isWholeNumber(const QString &text);

// "user@host" typed as the server: (user, host), both trimmed of spaces, when the white
// space trimmed text splits at "@" into exactly two pieces that are not blank.
std::optional<std::pair<QString, QString>> userAtHostParts(const QString &text);

} // namespace AccountFormRules
