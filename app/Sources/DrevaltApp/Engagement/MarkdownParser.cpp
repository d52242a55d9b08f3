/*
 * Turns a text into a flat list of blocks in one forward pass over its lines. parseMarkdown runs a
 * MarkdownLineReader, whose loop tests the current line's shape in a fixed order and hands it to
 * the matching reader, which moves m_next past what it used. The line tests look at one line each
 * and judge markers by whole user-perceived characters, so a combining mark after a marker undoes
 * it. Table rows, image lines and anchors are handled by free functions that the reader shares
 * with callers outside.
 */
#include "Engagement/MarkdownParser.h"

#include <array>

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include "Assistant/KnowledgeText.h"

using namespace Qt::StringLiterals;

namespace
{

// Enough characters after a position to settle whether a character cluster ends there.
constexpr qsizetype kClusterLookahead = 32;

// True when `at` falls between two user-perceived characters of `line` (or at an end).
bool isClusterBoundary(QStringView line, qsizetype at)
{
    // The ends count as boundaries, so a marker that fills the whole line, such as a bare "```",
    // still matches.
    if (at <= 0 || at >= line.size())
        return true;
    // The finder gets the line's start and a short stretch after the position, so testing a prefix
    // does not analyse the rest of a long line.
    const QStringView window = line.first(std::min(line.size(), at + kClusterLookahead));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(at);
    return finder.isAtBoundary();
}

// A prefix of whole characters: "# " followed by a combining mark is not a heading marker.
bool startsWithWhole(QStringView line, QStringView prefix)
{
    return line.startsWith(prefix) && isClusterBoundary(line, prefix.size());
}

// Wider than the decimal digits: "Ⅳ" is a letter number and "½" an other number, so both can
// number a list item.
bool isNumberCharacter(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Number_DecimalDigit || category == QChar::Number_Letter
        || category == QChar::Number_Other;
}

// The first "." that is a character of its own, or -1.
qsizetype firstWholeDot(QStringView line)
{
    qsizetype at = line.indexOf(u'.');
    if (at < 0)
        return -1;
    // One finder for the line: a line of dots each joined to a mark stays one pass.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    for (; at >= 0; at = line.indexOf(u'.', at + 1)) {
        finder.setPosition(at);
        if (!finder.isAtBoundary())
            continue;
        // Both sides have to be boundaries: a dot carrying a combining mark passes the first test
        // and fails here.
        finder.setPosition(at + 1);
        if (finder.isAtBoundary())
            return at;
    }
    return -1;
}

// All text before the first whole dot has to be number characters. "12. Item" passes with its dot
// at 2, ".5" fails because nothing stands before the dot, and "1 . x" fails on the space. No space
// is required after the dot.
bool isNumberedLine(QStringView line)
{
    const qsizetype dot = firstWholeDot(line);
    if (dot <= 0)
        return false;
    // Code points rather than UTF-16 units, so that digits outside the basic plane are classified
    // whole.
    for (const char32_t c : line.first(dot).toUcs4()) {
        if (!isNumberCharacter(c))
            return false;
    }
    return true;
}

QStringView trimmedLine(QStringView line)
{
    return KnowledgeText::trimBlanks(line);
}

bool isBlankLine(QStringView line)
{
    return trimmedLine(line).isEmpty();
}

bool isFenceLine(QStringView line)
{
    return startsWithWhole(line, u"```");
}

bool isBulletLine(QStringView line)
{
    return startsWithWhole(line, u"- ") || startsWithWhole(line, u"* ");
}

bool isRuleLine(QStringView line)
{
    return trimmedLine(line) == u"---";
}

constexpr std::array<QStringView, 4> kHeadingMarkers = { u"# ", u"## ", u"### ", u"#### " };

// Each marker includes its space, so "## A" cannot match "# " and the order of the array serves
// just to give the level. Five hashes match nothing and give 0.
int headingLevel(QStringView line)
{
    for (qsizetype i = 0; i < qsizetype(kHeadingMarkers.size()); ++i) {
        if (startsWithWhole(line, kHeadingMarkers[i]))
            return int(i) + 1;
    }
    return 0;
}

// Any line with three dashes in a row and a bar counts. The second test also accepts spaced
// dashes: "| - - -" packs to "|---".
bool isTableSeparator(QStringView line)
{
    if (line.contains(u"---") && line.contains(u'|'))
        return true;
    QString packed = line.toString();
    packed.remove(u' ');
    return packed.contains(u"|---");
}

// A bar ends a paragraph even when no table follows. An image line is not among the stops, so
// directly below paragraph text it is joined to that paragraph.
bool endsParagraph(QStringView line)
{
    return isBlankLine(line) || headingLevel(line) > 0 || isFenceLine(line) || isBulletLine(line)
        || isNumberedLine(line) || line.contains(u'|') || isRuleLine(line);
}

bool isCodeNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Strips line breaks at the two ends and keeps indentation and inner blank lines. Code made of
// nothing but breaks becomes empty, as the second loop stops at `start`.
QString withoutOuterNewlines(const QString &code)
{
    qsizetype start = 0;
    qsizetype end = code.size();
    while (start < end && isCodeNewline(code[start]))
        ++start;
    while (end > start && isCodeNewline(code[end - 1]))
        --end;
    return code.sliced(start, end - start);
}

// Reads the blocks of a document's lines; `next` is the first line not yet consumed.
class MarkdownLineReader
{
public:
    // The lines are views into `text`, which must outlive the reader. The blocks hold copies and
    // do not depend on it.
    explicit MarkdownLineReader(const QString &text)
        : m_lines(QStringView(text).split(u'\n'))
    {
    }

    QList<MarkdownBlock> read()
    {
        QList<MarkdownBlock> blocks;
        while (m_next < m_lines.size()) {
            // Each call has to consume at least one line, or this loop would not end. A blank line
            // does so and returns no block.
            if (std::optional<MarkdownBlock> block = readBlock())
                blocks.append(std::move(*block));
        }
        return blocks;
    }

private:
    std::optional<MarkdownBlock> readBlock()
    {
        const QStringView line = m_lines[m_next];
        // The order settles lines that fit several shapes: "- a | b" above a separator line is a
        // bullet, not a table header.
        if (const int level = headingLevel(line)) {
            ++m_next;
            // Skips the hashes and the space: "## Setup" has level 2, so three characters go and
            // "Setup" remains, with the anchor "setup".
            const QString text = line.sliced(level + 1).toString();
            return MarkdownBlock { MarkdownHeading { level, text, headingAnchor(text) } };
        }
        if (isFenceLine(line))
            return readCode();
        if (isBulletLine(line))
            return readBullets();
        if (isNumberedLine(line))
            return readNumbered();
        // A table needs the separator on the next line. Without it, a line with a bar falls
        // through to the later tests and usually ends as a paragraph.
        if (line.contains(u'|') && m_next + 1 < m_lines.size() && isTableSeparator(m_lines[m_next + 1]))
            return readTable();
        if (isRuleLine(line)) {
            ++m_next;
            return MarkdownBlock { MarkdownRule {} };
        }
        if (const auto image = parseImageLine(line)) {
            ++m_next;
            // parseImageLine gives alt before path, while the block takes path first.
            return MarkdownBlock { MarkdownImage { image->second, image->first } };
        }
        if (isBlankLine(line)) {
            ++m_next;
            return std::nullopt;
        }
        return readParagraph();
    }

    MarkdownBlock readCode()
    {
        const QString language = trimmedLine(m_lines[m_next].sliced(3)).toString();
        ++m_next;
        QString code;
        // Nothing inside the fence is interpreted. A fence that is not closed takes everything to
        // the end of the text.
        while (m_next < m_lines.size() && !isFenceLine(m_lines[m_next])) {
            code += m_lines[m_next];
            code += u'\n';
            ++m_next;
        }
        if (m_next < m_lines.size())
            ++m_next; // the closing fence
        return MarkdownBlock { MarkdownCodeBlock {
            language.isEmpty() ? std::nullopt : std::optional<QString>(language), withoutOuterNewlines(code) } };
    }

    MarkdownBlock readBullets()
    {
        QStringList items;
        while (m_next < m_lines.size() && isBulletLine(m_lines[m_next]))
            items.append(m_lines[m_next++].sliced(2).toString());
        return MarkdownBlock { MarkdownBulletList { items } };
    }

    MarkdownBlock readNumbered()
    {
        QStringList items;
        while (m_next < m_lines.size() && isNumberedLine(m_lines[m_next])) {
            const QStringView line = m_lines[m_next++];
            // The dot is sure to be found, because isNumberedLine has just accepted this line. The
            // written number is dropped: "7. Item" gives "Item".
            items.append(trimmedLine(line.sliced(firstWholeDot(line) + 1)).toString());
        }
        return MarkdownBlock { MarkdownNumberedList { items } };
    }

    MarkdownBlock readTable()
    {
        MarkdownTable table;
        table.headers = splitTableRow(m_lines[m_next]);
        // Passes the header and the separator, both checked by readBlock.
        m_next += 2;
        while (m_next < m_lines.size() && m_lines[m_next].contains(u'|')) {
            QStringList cells = splitTableRow(m_lines[m_next++]);
            // A line holding a lone bar has no cells and adds no row. Rows are not padded or cut
            // to the header's width.
            if (!cells.isEmpty())
                table.rows.append(std::move(cells));
        }
        return MarkdownBlock { std::move(table) };
    }

    MarkdownBlock readParagraph()
    {
        // The first line is taken without asking endsParagraph. A lone "a | b" would be refused
        // there, and reading would never get past it.
        QString text = m_lines[m_next++].toString();
        while (m_next < m_lines.size() && !endsParagraph(m_lines[m_next])) {
            text += u' ';
            text += m_lines[m_next++];
        }
        return MarkdownBlock { MarkdownParagraph { text } };
    }

    const QList<QStringView> m_lines;
    qsizetype m_next = 0;
};

} // namespace

// The case index goes in first, so a bullet list and a numbered list with equal items hash apart.
// For code, the presence of a language is mixed in as well, which separates an absent language
// from an empty one.
size_t qHash(const MarkdownBlock &block, size_t seed)
{
    seed = qHash(block.value.index(), seed);
    return std::visit(
        [&](const auto &payload) -> size_t {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, MarkdownHeading>)
                return qHashMulti(seed, payload.level, payload.text, payload.anchor);
            else if constexpr (std::is_same_v<T, MarkdownParagraph>)
                return qHash(payload.text, seed);
            else if constexpr (std::is_same_v<T, MarkdownBulletList> || std::is_same_v<T, MarkdownNumberedList>)
                return qHashRange(payload.items.begin(), payload.items.end(), seed);
            else if constexpr (std::is_same_v<T, MarkdownCodeBlock>)
                return qHashMulti(seed, payload.language.has_value(), payload.language.value_or(QString()), payload.code);
            else if constexpr (std::is_same_v<T, MarkdownTable>) {
                seed = qHashRange(payload.headers.begin(), payload.headers.end(), seed);
                // Each row adds its length and its own hash, so the split into rows counts: {a,
                // b}, {c} is not fed in like {a}, {b, c}.
                for (const QStringList &row : payload.rows)
                    seed = qHashMulti(seed, row.size(), qHashRange(row.begin(), row.end()));
                return seed;
            } else if constexpr (std::is_same_v<T, MarkdownRule>)
                return seed;
            else
                return qHashMulti(seed, payload.path, payload.alt);
        },
        block.value);
}

QList<MarkdownBlock> parseMarkdown(const QString &text)
{
    return MarkdownLineReader(text).read();
}

// "| a | b |" splits into four fields, and the blank outer two are removed, leaving "a" and "b".
// At most one field goes at each end, so empty cells further in keep their place.
QStringList splitTableRow(QStringView line)
{
    QList<QStringView> fields = line.split(u'|');
    if (!fields.isEmpty() && trimmedLine(fields.first()).isEmpty())
        fields.removeFirst();
    if (!fields.isEmpty() && trimmedLine(fields.last()).isEmpty())
        fields.removeLast();
    QStringList cells;
    cells.reserve(fields.size());
    for (const QStringView field : fields)
        cells.append(trimmedLine(field).toString());
    return cells;
}

std::optional<std::pair<QString, QString>> parseImageLine(QStringView line)
{
    const QStringView trimmed = trimmedLine(line);
    if (!startsWithWhole(trimmed, u"!["))
        return std::nullopt;
    // The first "]" ends the alt text and must be followed at once by "(". For
    // "![Logo](img/a.png)" it is at 6, so the alt text is the 4 characters from 2 and the path the
    // 9 from 8.
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0 || close + 1 >= trimmed.size() || trimmed[close + 1] != u'(' || !trimmed.endsWith(u')'))
        return std::nullopt;
    return std::pair { trimmed.sliced(2, close - 2).toString(),
        trimmed.sliced(close + 2, trimmed.size() - 1 - (close + 2)).toString() };
}

// "What's New?" becomes "whats-new", and "A & B" becomes "a--b" because both spaces stay. Letters
// of scripts without case are not in the lowercase category and are dropped. Equal headings get
// equal anchors.
QString headingAnchor(const QString &text)
{
    QString anchor;
    for (const char32_t c : text.toLower().toUcs4()) {
        if (c == U' ')
            anchor += u'-';
        else if (c == U'-' || QChar::category(c) == QChar::Letter_Lowercase
            || QChar::category(c) == QChar::Number_DecimalDigit)
            anchor += QString::fromUcs4(&c, 1);
    }
    return anchor;
}
