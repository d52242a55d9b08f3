#pragma once

#include <QByteArray>
#include <QString>

// File names as the application holds them: the bytes of a name that are not UTF-8 each become one
// unpaired surrogate (U+DC80 + the byte), so every name reads back to exactly its bytes and
// two names that would decode alike stay apart. A name that is UTF-8 reads as usual.
QString decodeNativeName(const QByteArray &bytes);
// The bytes a path or name stands for: the inverse of decodeNativeName.
QByteArray encodeNativePath(const QString &path);
// Whether the text names its bytes in UTF-8 throughout, so the rest of the system (records,
// programs' arguments) can name it.
bool isPlainNativeName(const QString &text);
// The text for the screen: each byte that is not UTF-8 shown as U+FFFD.
QString displayedNativeName(const QString &text);
