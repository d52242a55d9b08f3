/*
 * Tests the block-level Markdown parser by comparing the blocks it returns with lists built by
 * small helper functions. Each table case is compared twice, first as readable text and then by
 * value. Further tests cover the table row and image line helpers, equality and hashing of blocks,
 * and very large or odd inputs, where mostly the number of blocks is checked.
 */
#include <QSet>

#include "Engagement/MarkdownParser.h"

using namespace Qt::StringLiterals;

namespace
{

// The inner braces build the payload and the outer ones wrap it in a block; the other helpers
// follow the same pattern, which keeps the case table short.
MarkdownBlock heading(int level, const QString &text, const QString &anchor)
{
    return { MarkdownHeading { level, text, anchor } };
}
MarkdownBlock paragraph(const QString &text)
{
    return { MarkdownParagraph { text } };
}
MarkdownBlock bullets(const QStringList &items)
{
    return { MarkdownBulletList { items } };
}
MarkdownBlock numbered(const QStringList &items)
{
    return { MarkdownNumberedList { items } };
}
// An unset language and an empty one are different values, so a fence without a language has to be
// expected as nullopt.
MarkdownBlock code(std::optional<QString> language, const QString &text)
{
    return { MarkdownCodeBlock { std::move(language), text } };
}
// Rows may have fewer cells than there are headers: the parser does not pad them, so "| 3 |" under
// two headers is a row of one cell.
MarkdownBlock table(const QStringList &headers, const QList<QStringList> &rows)
{
    return { MarkdownTable { headers, rows } };
}
MarkdownBlock rule()
{
    return { MarkdownRule {} };
}
MarkdownBlock image(const QString &path, const QString &alt)
{
    return { MarkdownImage { path, alt } };
}

struct MarkdownCase
{
    const char *name;
    QString text;
    QList<MarkdownBlock> blocks;
};

// Turns blocks into one line of text for failure messages. It is not exact: an unset language
// prints the same as one called "none", so equal text does not prove equal blocks.
std::string describeBlocks(const QList<MarkdownBlock> &blocks)
{
    QStringList parts;
    for (const MarkdownBlock &block : blocks) {
        // The level is filled in first and the two strings together in one step, so a "%3" inside
        // the heading text is not taken for a placeholder.
        if (const auto *h = block.as<MarkdownHeading>())
            parts << u"heading(%1, «%2», «%3»)"_s.arg(h->level).arg(h->text, h->anchor);
        else if (const auto *p = block.as<MarkdownParagraph>())
            parts << u"paragraph(«%1»)"_s.arg(p->text);
        else if (const auto *b = block.as<MarkdownBulletList>())
            parts << u"bullets(«%1»)"_s.arg(b->items.join(u"», «"_s));
        else if (const auto *n = block.as<MarkdownNumberedList>())
            parts << u"numbered(«%1»)"_s.arg(n->items.join(u"», «"_s));
        else if (const auto *c = block.as<MarkdownCodeBlock>())
            parts << u"code(%1, «%2»)"_s.arg(c->language.value_or(u"none"_s), c->code);
        else if (const auto *t = block.as<MarkdownTable>()) {
            QStringList rows;
            for (const QStringList &row : t->rows)
                rows << u"["_s + row.join(u", "_s) + u"]"_s;
            parts << u"table([%1], %2)"_s.arg(t->headers.join(u", "_s), rows.join(u" "_s));
        } else if (block.as<MarkdownRule>())
            parts << u"rule"_s;
        else if (const auto *i = block.as<MarkdownImage>())
            parts << u"image(«%1», «%2»)"_s.arg(i->path, i->alt);
    }
    return parts.join(u"; "_s).toStdString();
}

} // namespace

// Anchors are lower case, lose punctuation and turn each space into a hyphen. "What's New in 2.0?"
// gives "whats-new-in-20", and "Step 1 — Drives" gives "step-1--drives", because the dash goes but
// both spaces around it stay. Text made only of ideographs leaves an empty anchor. Just one space
// after the hashes is removed, so "#  Title" keeps " Title" and gets "-title".
TEST(MarkdownParserTest, LineShapesGiveTheirBlocks)
{
    // Order and context decide many cases. A bar starts a table only if a separator line follows;
    // otherwise the line is a paragraph, though it still ends a paragraph before it. A number runs
    // to the first dot and needs no space after it, so "3.14 is pi" becomes the item "14 is pi". A
    // blank line splits a list in two. Lines end at line feeds only, so a carriage return is
    // content, and "---" followed by one is no rule.
    const QList<MarkdownCase> cases = {
        { "empty", u""_s, {} },
        { "blank lines only", u"\n  \n\t\n"_s, {} },
        { "final line feed adds nothing", u"Text\n"_s, { paragraph(u"Text"_s) } },
        { "hash without space", u"#Title"_s, { paragraph(u"#Title"_s) } },
        { "five hashes", u"##### Title"_s, { paragraph(u"##### Title"_s) } },
        { "levels 1 to 4", u"# A\n## B\n### C\n#### D"_s,
            { heading(1, u"A"_s, u"a"_s), heading(2, u"B"_s, u"b"_s), heading(3, u"C"_s, u"c"_s),
                heading(4, u"D"_s, u"d"_s) } },
        { "second space stays", u"#  Title"_s, { heading(1, u" Title"_s, u"-title"_s) } },
        { "punctuation leaves the anchor", u"## What's New in 2.0?"_s,
            { heading(2, u"What's New in 2.0?"_s, u"whats-new-in-20"_s) } },
        { "dash and spaces", u"# Step 1 — Drives"_s, { heading(1, u"Step 1 — Drives"_s, u"step-1--drives"_s) } },
        { "ideographs give an empty anchor", u"# 帮助"_s, { heading(1, u"帮助"_s, u""_s) } },
        { "full case mapping", u"# İstanbul"_s, { heading(1, u"İstanbul"_s, u"istanbul"_s) } },
        { "combining mark after the marker", u"# \u0301Title"_s, { paragraph(u"# \u0301Title"_s) } },
        { "unclosed fence takes the rest", u"```\na\n\n# b"_s, { code(std::nullopt, u"a\n\n# b"_s) } },
        { "fence trims outer blank lines", u"``` sh \n\necho hi\n\n```"_s, { code(u"sh"_s, u"echo hi"_s) } },
        { "closing fence with text", u"```\nx\n```oops\nafter"_s,
            { code(std::nullopt, u"x"_s), paragraph(u"after"_s) } },
        { "fence on the last line", u"```js"_s, { code(u"js"_s, u""_s) } },
        { "inner indentation stays", u"```\n  a  \n\n  b\n```"_s, { code(std::nullopt, u"  a  \n\n  b"_s) } },
        { "mixed bullets", u"- a\n* b\n-c"_s, { bullets({ u"a"_s, u"b"_s }), paragraph(u"-c"_s) } },
        { "indented bullet is text", u"  - a"_s, { paragraph(u"  - a"_s) } },
        { "blank splits bullets", u"- a\n\n- b"_s, { bullets({ u"a"_s }), bullets({ u"b"_s }) } },
        { "bullet item untrimmed", u"-  a "_s, { bullets({ u" a "_s }) } },
        { "blank splits numbers", u"1. a\n\n2. b"_s, { numbered({ u"a"_s }), numbered({ u"b"_s }) } },
        { "numbers discarded", u"3. three\n7. seven"_s, { numbered({ u"three"_s, u"seven"_s }) } },
        { "no space after the dot", u"10.Tenth"_s, { numbered({ u"Tenth"_s }) } },
        { "first dot only", u"3.14 is pi"_s, { numbered({ u"14 is pi"_s }) } },
        { "parenthesis is no number", u"1) one"_s, { paragraph(u"1) one"_s) } },
        { "letter is no number", u"a. one"_s, { paragraph(u"a. one"_s) } },
        { "nothing before the dot", u".5 x"_s, { paragraph(u".5 x"_s) } },
        { "other number characters", u"٣. three\n½. half\n③. circled"_s,
            { numbered({ u"three"_s, u"half"_s, u"circled"_s }) } },
        { "dot with a combining mark", u"1.\u0301 x"_s, { paragraph(u"1.\u0301 x"_s) } },
        { "table with a short row", u"| A | B |\n|---|---|\n| 1 | 2 |\n| 3 |"_s,
            { table({ u"A"_s, u"B"_s }, { { u"1"_s, u"2"_s }, { u"3"_s } }) } },
        { "spaced separator", u"A | B\n | --- | --- \n1|2\n\nafter"_s,
            { table({ u"A"_s, u"B"_s }, { { u"1"_s, u"2"_s } }), paragraph(u"after"_s) } },
        { "bar without a separator", u"a | b\nnext"_s, { paragraph(u"a | b next"_s) } },
        { "paragraph stops before a bar", u"text\nmore | bar"_s,
            { paragraph(u"text"_s), paragraph(u"more | bar"_s) } },
        { "lone bar adds no row", u"|A|\n|---|\n|\n|x|"_s, { table({ u"A"_s }, { { u"x"_s } }) } },
        { "one empty cell", u"|A|\n|---|\n| |\n||"_s, { table({ u"A"_s }, { { u""_s }, { u""_s } }) } },
        { "table without rows", u"|A|\n|---|"_s, { table({ u"A"_s }, {}) } },
        { "rules", u"---\n --- "_s, { rule(), rule() } },
        { "not rules", u"----\n***\n___"_s, { paragraph(u"---- *** ___"_s) } },
        { "spaced hyphens are a bullet", u"- - -"_s, { bullets({ u"- -"_s }) } },
        { "image", u"![Diagram](img/flow.png)"_s, { image(u"img/flow.png"_s, u"Diagram"_s) } },
        { "image without alt", u"![](x.png)"_s, { image(u"x.png"_s, u""_s) } },
        { "image with a title", u"  ![a](b \"t\")  "_s, { image(u"b \"t\""_s, u"a"_s) } },
        { "image inside text", u"See ![a](b)"_s, { paragraph(u"See ![a](b)"_s) } },
        { "image without parenthesis", u"![a] (b)"_s, { paragraph(u"![a] (b)"_s) } },
        { "paragraph joins an image line", u"First line\nsecond line\n![a](b)"_s,
            { paragraph(u"First line second line ![a](b)"_s) } },
        { "paragraph joins hashes", u"text\n#tag\n##### five"_s, { paragraph(u"text #tag ##### five"_s) } },
        { "paragraph ends at each shape", u"p\n# h\np\n```\n```\np\n- b\np\n1. n\np\n---"_s,
            { paragraph(u"p"_s), heading(1, u"h"_s, u"h"_s), paragraph(u"p"_s), code(std::nullopt, u""_s),
                paragraph(u"p"_s), bullets({ u"b"_s }), paragraph(u"p"_s), numbered({ u"n"_s }), paragraph(u"p"_s),
                rule() } },
        { "carriage returns stay", u"a\r\n\r\n---\r\nb"_s, { paragraph(u"a\r \r ---\r b"_s) } },
        { "other spaces trim", u"\u3000---\u00A0\n\u2003"_s, { rule() } },
        { "javascript link is only text", u"[x](javascript:alert(1))"_s,
            { paragraph(u"[x](javascript:alert(1))"_s) } },
        { "lone surrogate", QString(QChar(0xD800)) + u"# x"_s, { paragraph(QString(QChar(0xD800)) + u"# x"_s) } },
    };
    for (const MarkdownCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The text comparison comes first because its failure message is easy to read; the
        // comparison by value then catches differences that the text hides.
        EXPECT_EQ(describeBlocks(parseMarkdown(testCase.text)), describeBlocks(testCase.blocks));
        EXPECT_EQ(parseMarkdown(testCase.text), testCase.blocks);
    }
}

TEST(MarkdownParserTest, TableRowsAndImageLines)
{
    // Neither backticks nor a backslash protect a bar: both split the cell and stay in its text.
    // The outer bars add no cells of their own.
    EXPECT_EQ(splitTableRow(u"| a | `b|c` | d\\|e |"), (QStringList { u"a"_s, u"`b"_s, u"c`"_s, u"d\\"_s, u"e"_s }));
    // An empty cell between two bars is kept, while a lone bar or an empty line gives no cells at
    // all.
    EXPECT_EQ(splitTableRow(u"a||b"), (QStringList { u"a"_s, u""_s, u"b"_s }));
    EXPECT_EQ(splitTableRow(u"|"), QStringList());
    EXPECT_EQ(splitTableRow(u""), QStringList());
    EXPECT_EQ(parseImageLine(u"![a](b)"), (std::pair { u"a"_s, u"b"_s }));
    // The first closing bracket must be followed directly by the parenthesis, so a second bracket
    // spoils the image.
    EXPECT_EQ(parseImageLine(u"![a]](b)"), std::nullopt);
    EXPECT_EQ(parseImageLine(u"![a]"), std::nullopt);
    // An image has to fill its whole line; with text after it, the line is left to be read as a
    // paragraph.
    EXPECT_EQ(parseImageLine(u"![a](b) tail"), std::nullopt);
}

TEST(MarkdownParserTest, EqualBlocksHashAlikeAndCasesDiffer)
{
    EXPECT_EQ(qHash(paragraph(u"a"_s)), qHash(paragraph(u"a"_s)));
    // Same payload, different case: bullet and numbered lists must not collide by value.
    EXPECT_NE(bullets({ u"a"_s }), numbered({ u"a"_s }));
    // Hashes of unequal values may collide in general. This holds the kind of block to being part
    // of the hash, since the item lists are the same.
    EXPECT_NE(qHash(bullets({ u"a"_s })), qHash(numbered({ u"a"_s })));
    EXPECT_NE(code(std::nullopt, u"x"_s), code(u""_s, u"x"_s));
    // Four entries give a size of three: the two rules are equal and merge, while tables that
    // differ only in their rows stay apart.
    const QSet<MarkdownBlock> set { rule(), rule(), table({ u"A"_s }, { { u"1"_s } }), table({ u"A"_s }, {}) };
    EXPECT_EQ(set.size(), 3);
}

TEST(MarkdownParserTest, HostileSizesAndShapesParse)
{
    QString rows = u"| A | B |\n|---|---|\n"_s;
    for (int i = 0; i < 100000; ++i)
        rows += u"| x | y |\n"_s;
    const QList<MarkdownBlock> tableBlocks = parseMarkdown(rows);
    // Fatal on a mismatch, because the next line indexes the list.
    ASSERT_EQ(tableBlocks.size(), 1);
    EXPECT_EQ(tableBlocks[0].as<MarkdownTable>()->rows.size(), 100000);

    // The bar at the end makes the line a possible table header. With no separator after it, the
    // whole line must come back as one paragraph, bar included.
    const QString hugeLine = QString(1024 * 1024, u'x') + u"|"_s;
    const QList<MarkdownBlock> lineBlocks = parseMarkdown(hugeLine);
    ASSERT_EQ(lineBlocks.size(), 1);
    EXPECT_EQ(lineBlocks[0].as<MarkdownParagraph>()->text.size(), hugeLine.size());

    // Nesting is not read, so deep nesting is plain text of one block each.
    EXPECT_EQ(parseMarkdown(QString(100000, u'[') + QString(100000, u']')).size(), 1);
    // The hyphen with spaces is no bullet here, as a marker counts only at the start of the line.
    EXPECT_EQ(parseMarkdown(QString(20000, u'>') + u" - "_s + QString(20000, u'*')).size(), 1);

    // Fences pair up, one opening and the next closing, so 10,000 lines make 5,000 empty code
    // blocks.
    QString fences;
    for (int i = 0; i < 10000; ++i)
        fences += u"```\n"_s;
    EXPECT_EQ(parseMarkdown(fences).size(), 5000);

    // A dot that carries a combining mark does not end a number, so "1." followed by 200 marks is
    // plain text. The rows of dots are no list items either, having nothing before the first dot,
    // and all 20,000 lines join into one paragraph.
    QString numbers;
    for (int i = 0; i < 10000; ++i)
        numbers += QString(50, u'.') + u"\n1."_s + QString(200, u'\u0301') + u"\n"_s;
    EXPECT_EQ(parseMarkdown(numbers).size(), 1);
    // A single line in which every dot carries a mark: the search for a plain dot finds none, and
    // the line stays one paragraph.
    QString markedDots;
    for (int i = 0; i < 200000; ++i)
        markedDots += u"1.\u0301"_s;
    EXPECT_EQ(parseMarkdown(markedDots).size(), 1);
}
