/*
 * Reads the last lines of a file by walking back from its end in blocks and counting line feeds,
 * then decodes what it gathered.
 */
#include "CleanupRules/LogTail.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "Platform/StrictUtf8.h"

namespace LogTail
{

namespace
{

constexpr qint64 kBlockBytes = 64 * 1024;

} // namespace

std::optional<QString> read(const QString &path, qsizetype maxLines)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (maxLines <= 0)
        return QString();
    // Back from the end, a block at a time, until maxLines line feeds are behind the start.
    QByteArray tail;
    qint64 start = file.size();
    qsizetype feeds = 0;
    qsizetype cut = -1;
    while (start > 0 && cut < 0) {
        const qint64 length = std::min(kBlockBytes, start);
        start -= length;
        if (!file.seek(start))
            return std::nullopt;
        const QByteArray block = file.read(length);
        if (block.size() != length)
            return std::nullopt;
        for (qsizetype i = block.size() - 1; i >= 0; --i) {
            // For "a\nb\nc" and maxLines 2, the second feed from the end follows "a", so "b\nc"
            // remains.
            if (block.at(i) == '\n' && ++feeds == maxLines) {
                cut = i + 1;
                break;
            }
        }
        // Blocks are joined as bytes and decoded at the end, since a block boundary may split a
        // character.
        tail.prepend(block);
    }
    if (cut >= 0)
        tail.remove(0, cut);
    return decodeStrictUtf8(tail);
}

} // namespace LogTail
