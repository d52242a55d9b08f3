// libFuzzer target: any bytes, read as UTF-8 (bad sequences replaced), parsed as a help page.
#include <cstddef>
#include <cstdint>

#include <QSet>

#include "Engagement/MarkdownParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<MarkdownBlock> blocks = parseMarkdown(text);
    // Every block comes from at least one line, so there are never more blocks than lines.
    if (blocks.size() > text.count(u'\n') + 1)
        __builtin_trap();
    for (const MarkdownBlock &block : blocks) {
        if (const auto *heading = block.as<MarkdownHeading>()) {
            if (heading->level < 1 || heading->level > 4 || heading->anchor != headingAnchor(heading->text))
                __builtin_trap();
        }
    }
    // The same text always gives the same blocks, hashing alike.
    const QList<MarkdownBlock> again = parseMarkdown(text);
    if (again != blocks || (!blocks.isEmpty() && qHash(again.first()) != qHash(blocks.first())))
        __builtin_trap();
    return 0;
}
