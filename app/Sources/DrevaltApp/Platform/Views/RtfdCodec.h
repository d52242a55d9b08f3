#pragma once

#include <optional>

#include <QByteArray>

class QTextDocument;

// The rich-text-with-attachments form of a text document, flattened into one data block: a
// zip archive holding the text as "TXT.rtf" and one PNG per attached image. Reading works in
// memory only and refuses archives past its limits as a whole.
namespace RtfdCodec
{

inline constexpr qint64 kMaxEntries = 1000;
inline constexpr qint64 kMaxEntrySize = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxTotalSize = 256LL * 1024 * 1024;
inline constexpr int kMaxImageSide = 16384; // pixels
// All pictures of one container together, counted from their headers before decoding.
inline constexpr qint64 kMaxTotalPixels = 64LL * 1024 * 1024;

// Nothing when the archive cannot be made.
std::optional<QByteArray> write(const QTextDocument &document);
// Fills the empty `document`; false (and the document left unspecified) when the data is not
// such an archive, lacks its text, or breaks a limit.
bool read(const QByteArray &data, QTextDocument &document);

} // namespace RtfdCodec
