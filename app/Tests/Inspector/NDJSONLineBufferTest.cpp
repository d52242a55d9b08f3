/*
 * Splits a stream of bytes into lines at line feeds, whatever the size of the chunks it arrives
 * in. Each append() returns the lines completed by that chunk, without their line feed, and the
 * unfinished rest waits in pending() for the next one. The table covers the split points and odd
 * bytes; a second test feeds one very long line.
 */
#include "Inspector/NDJSONLineBuffer.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

namespace
{

// The lines are gathered over all chunks of a case, while pending is what is left after the last
// one.
struct Case {
    const char *name;
    std::vector<QByteArray> chunks;
    QList<QByteArray> lines;
    QByteArray pending;
};

// The row with the zero byte gives its lengths, 9 with the line feed and 8 without, because a
// plain literal would end at that byte. Its literal is broken before the "d", which would
// otherwise be read as part of the hex escape.
const Case kCases[] = {
    { "OneLine", { "{\"a\":1}\n" }, { "{\"a\":1}" }, "" },
    { "TwoLinesInOneChunk", { "a\nb\n" }, { "a", "b" }, "" },
    { "SplitAcrossChunks", { "{\"pa", "th\":1", "}\nnext" }, { "{\"path\":1}" }, "next" },
    { "EmptyLinesAreLines", { "\n\nx\n" }, { "", "", "x" }, "" },
    { "CarriageReturnStays", { "x\r\ny\r\n" }, { "x\r", "y\r" }, "" },
    { "NoFinalLineFeedWaits", { "x\ntail" }, { "x" }, "tail" },
    { "OnlyLineFeedSplits",
        { QByteArray("a\rb\0c\x0b\x0c"
                     "d\n",
            9) },
        { QByteArray("a\rb\0c\x0b\x0c"
                     "d",
            8) },
        "" },
    { "LineFeedAloneInItsChunk", { "abc", "\n" }, { "abc" }, "" },
};

} // namespace

TEST(NDJSONLineBuffer, SplitsOnLineFeedsOnlyAndKeepsTheRest)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        NDJSONLineBuffer buffer;
        QList<QByteArray> lines;
        for (const QByteArray &chunk : c.chunks)
            lines += buffer.append(chunk);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(buffer.pending(), c.pending);
    }
}

TEST(NDJSONLineBuffer, AVeryLongLineSurvivesManySmallChunks)
{
    NDJSONLineBuffer buffer;
    const QByteArray line(200000, 'x');
    QList<QByteArray> lines;
    // 258 chunks: 257 of 777 bytes and a last one of 311, as mid() stops at the end of the line.
    for (qsizetype at = 0; at < line.size(); at += 777)
        lines += buffer.append(line.mid(at, 777));
    // No line may come out before its line feed, however much has been gathered.
    EXPECT_TRUE(lines.isEmpty());
    lines += buffer.append("\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), line);
}
