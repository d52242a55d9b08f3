/*
 * Turns RTF bytes into formatted text, links and pictures in a QTextDocument, in one forward pass.
 * Reader::run() walks the bytes over a stack of State values: an opening brace copies the top one
 * and a closing brace drops it, so formatting and destination revert by themselves. Control words
 * change the top state or the shared tables of fonts, colours, fields and graphics, while
 * character() sends each character where the current destination says. Document text waits in
 * m_text with its format in m_textFormat until flush() writes it, which must happen before a
 * paragraph break or picture goes in.
 */
#include "Platform/Views/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMaxControlWord = 32;
constexpr int kMaxUnicodeSkip = 8;
constexpr int kMaxHalfPoints = 2000; // 1000-pixel text
constexpr double kMaxImageSide = 20000; // points
constexpr char16_t kObjectReplacement = 0xFFFC;

// Where characters of the current group go. Nested groups inherit it, so one Skip at the top of a
// group drops everything inside.
enum class Destination { Text, Skip, FontTable, ColourTable, FieldInstruction, Graphic };

// What a group inherits and gives back at its end. In font, halfPoints, field and graphic, -1
// means none; field and graphic are indexes into the Reader's vectors, so nested groups add to the
// same entry.
struct State {
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int font = -1;
    int halfPoints = -1;
    int colour = 0;
    int unicodeSkip = 1;
    int field = -1;
    int graphic = -1;
    QString link;
};

// A picture being read: its name gathers character by character, and a size the input does not
// give stays empty, which leaves that side unset in the image format.
struct Graphic {
    QString name;
    std::optional<double> width;
    std::optional<double> height;
};

// Windows-1252 in the range where it differs from Latin-1.
char16_t fromCp1252(unsigned char byte)
{
    static constexpr char16_t kHigh[32] = { 0x20AC,
        0xFFFD,
        0x201A,
        0x0192,
        0x201E,
        0x2026,
        0x2020,
        0x2021,
        0x02C6,
        0x2030,
        0x0160,
        0x2039,
        0x0152,
        0xFFFD,
        0x017D,
        0xFFFD,
        0xFFFD,
        0x2018,
        0x2019,
        0x201C,
        0x201D,
        0x2022,
        0x2013,
        0x2014,
        0x02DC,
        0x2122,
        0x0161,
        0x203A,
        0x0153,
        0xFFFD,
        0x017E,
        0x0178 };
    // Bytes outside 0x80 to 0x9F have the same value in Latin-1 and so in Unicode, and pass
    // through as they are.
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

// Lone surrogates (a \u escape cut in half) and the noncharacters U+FFFE and U+FFFF become
// U+FFFD.
QString sanitised(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A whole pair is copied in one step, with `i` moved past the low half so that it is not
        // taken for a lone surrogate in the next round.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || c.unicode() >= 0xFFFE) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

// Matches the exact, case-sensitive word. `pict` is among them, so pictures come in only through
// \NeXTGraphic.
bool isSkippedDestination(const QByteArray &word)
{
    static const char *const kSkipped[] = { "info",
        "stylesheet",
        "pict",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "object",
        "listtable",
        "listoverridetable",
        "revtbl",
        "rsidtbl",
        "generator",
        "xmlnstbl",
        "themedata",
        "colorschememapping",
        "latentstyles",
        "datastore",
        "expandedcolortbl",
        "filetbl",
        "nonshppict",
        "shppict",
        "bkmkstart",
        "bkmkend",
        "private" };
    return std::any_of(std::begin(kSkipped), std::end(kSkipped), [&](const char *name) { return word == name; });
}

class Reader
{
public:
    Reader(const QByteArray &rtf, const RtfReader::AttachmentLookup &attachment, QTextDocument &document)
        : m_in(rtf)
        , m_attachment(attachment)
        , m_cursor(&document)
    {
    }

    bool run()
    {
        skipWhiteSpace();
        // Input must open with this group, which also means the stack has an entry before any text
        // or control word is handled.
        if (!m_in.mid(m_pos).startsWith("{\\rtf"))
            return false;
        while (m_pos < m_in.size()) {
            const char c = m_in.at(m_pos);
            if (c == '{') {
                ++m_pos;
                // Stopping at a limit returns false although earlier runs may already be in the
                // document; text still waiting in m_text is not written.
                if (!openGroup())
                    return false;
            } else if (c == '}') {
                ++m_pos;
                if (!closeGroup())
                    break; // the outermost group ended (or one too many closed): the rest is not ours
            } else if (c == '\\') {
                ++m_pos;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                character(char16_t(static_cast<unsigned char>(c)), true);
            }
        }
        // Input that ends with groups still open is accepted, and its last run is written here.
        flush();
        return m_sawRoot;
    }

private:
    // Needs a non-empty stack. run() stops as soon as the outermost group closes, which keeps this
    // true for its other calls.
    State &state()
    {
        return m_stack.back();
    }

    void skipWhiteSpace()
    {
        while (m_pos < m_in.size() && QChar::isSpace(static_cast<unsigned char>(m_in.at(m_pos))))
            ++m_pos;
    }

    bool openGroup()
    {
        // The stack size bounds nesting, while m_groups counts every group opened and is not
        // lowered by closing, so it bounds the total.
        if (int(m_stack.size()) >= RtfReader::kMaxDepth || ++m_groups > RtfReader::kMaxGroups)
            return false;
        m_sawRoot = true;
        m_stack.push_back(m_stack.empty() ? State() : m_stack.back());
        m_groupStart = true;
        m_stateChanged = true;
        return true;
    }

    bool closeGroup()
    {
        if (m_stack.empty())
            return false;
        flush();
        const State closing = m_stack.back();
        m_stack.pop_back();
        m_stateChanged = true;
        // A last font entry may lack its semicolon. The name is empty when the semicolon was
        // there, and finishing again would blank the stored font.
        if (closing.destination == Destination::FontTable && !m_fontName.isEmpty())
            finishFont();
        // Groups nested in a graphic share its index, so only leaving the group that started it
        // inserts the picture. The pop comes first because insertGraphic() looks at the
        // destination and link of the surrounding group.
        if (closing.destination == Destination::Graphic
            && (m_stack.empty() || m_stack.back().graphic != closing.graphic))
            insertGraphic(closing.graphic);
        m_pendingSkip = 0;
        return !m_stack.empty();
    }

    // Reads a control word or symbol after its backslash.
    void controlSequence()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in.at(m_pos);
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            controlSymbol(c);
            // The star keeps the group start alive, so in `{\*\name` the word still counts as the
            // first one in its group.
            if (c != '*')
                m_groupStart = false;
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in.at(m_pos))))
            ++m_pos;
        // The whole word is consumed, but only its first 32 letters are kept.
        const QByteArray word = m_in.mid(start, std::min<qsizetype>(m_pos - start, kMaxControlWord));
        std::optional<int> parameter;
        bool negative = false;
        if (m_pos < m_in.size() && m_in.at(m_pos) == '-') {
            negative = true;
            ++m_pos;
        }
        qint64 value = 0;
        bool digits = false;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in.at(m_pos)))) {
            // Huge numbers saturate instead of overflowing.
            value = std::min<qint64>(value * 10 + (m_in.at(m_pos) - '0'), qint64(1) << 32);
            digits = true;
            ++m_pos;
        }
        // Without digits the parameter stays empty, which lets each word choose its own default:
        // \b turns bold on like \b1, and \b0 turns it off.
        if (digits)
            parameter = int(std::clamp<qint64>(negative ? -value : value, INT_MIN, INT_MAX));
        // One space after a control word is its delimiter and not text; a second space would be
        // text.
        if (m_pos < m_in.size() && m_in.at(m_pos) == ' ')
            ++m_pos;
        const bool atGroupStart = m_groupStart;
        m_groupStart = false;
        controlWord(word, parameter, atGroupStart);
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            character(char16_t(c), true);
            break;
        case '~':
            character(0x00A0, true);
            break;
        case '_':
            character(0x2011, true);
            break;
        case '*':
            // An ignorable destination: skipped unless it is one this reader knows.
            m_ignorable = true;
            break;
        case '\'': {
            // Both digits are consumed even when they are not valid hex, in which case nothing is
            // shown.
            const QByteArray hex = m_in.mid(m_pos, 2);
            m_pos += hex.size();
            bool ok = false;
            const int byte = hex.toInt(&ok, 16);
            if (ok)
                character(fromCp1252(static_cast<unsigned char>(byte)), true);
            break;
        }
        case '\n':
        case '\r':
            // A backslash before a line break acts as \par. With \r\n the \n is left over, and
            // run() drops it.
            paragraph();
            break;
        default:
            break; // \- optional hyphen, \| and the rest show nothing
        }
    }

    void controlWord(const QByteArray &word, std::optional<int> parameter, bool atGroupStart)
    {
        // The star counts for the next control word only, so the flag is taken and cleared in one
        // step.
        const bool ignorable = std::exchange(m_ignorable, false);
        m_stateChanged = true;
        State &s = state();
        const int p = parameter.value_or(1);
        // Nothing inside a skipped group can switch the destination back; only its closing brace
        // ends the skipping.
        if (s.destination == Destination::Skip)
            return;
        if (word == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::ColourTable;
            m_colourOpen = false;
        } else if (word == "field") {
            // Each field gets its own string. \fldinst fills it and \fldrslt reads it, so the
            // instruction has to come first for the result text to become a link.
            m_fields.emplace_back();
            s.field = int(m_fields.size()) - 1;
        } else if (word == "fldinst") {
            s.destination = s.field >= 0 ? Destination::FieldInstruction : Destination::Skip;
        } else if (word == "fldrslt") {
            s.destination = Destination::Text;
            if (s.field >= 0)
                s.link = hyperlinkOf(m_fields[std::size_t(s.field)]);
        } else if (word == "NeXTGraphic") {
            flush();
            m_graphics.emplace_back();
            s.destination = Destination::Graphic;
            s.graphic = int(m_graphics.size()) - 1;
        } else if (s.destination == Destination::Graphic && (word == "width" || word == "height")) {
            if (parameter) {
                // The parameter is in twentieths of a point: \width2400 gives 120. Zero and
                // negative sizes become 1.
                const double points = std::clamp(*parameter / 20.0, 1.0, kMaxImageSide);
                (word == "width" ? m_graphics[std::size_t(s.graphic)].width
                                 : m_graphics[std::size_t(s.graphic)].height) = points;
            }
        } else if (s.destination == Destination::FontTable && word == "f") {
            m_fontNumber = p;
            m_fontName.clear();
        } else if (s.destination == Destination::ColourTable && (word == "red" || word == "green" || word == "blue")) {
            const int v = std::clamp(p, 0, 255);
            m_colourOpen = true;
            if (word == "red")
                m_colour.setRed(v);
            else if (word == "green")
                m_colour.setGreen(v);
            else
                m_colour.setBlue(v);
        } else if (isSkippedDestination(word) || (ignorable && atGroupStart)) {
            // This test comes after the known destinations, so `\*\fldinst` is still read while an
            // unknown word after a star drops its group.
            s.destination = Destination::Skip;
        } else {
            formatting(word, parameter);
        }
    }

    void formatting(const QByteArray &word, std::optional<int> parameter)
    {
        State &s = state();
        const bool on = parameter.value_or(1) != 0;
        if (word == "b") {
            setBold(on);
        } else if (word == "i") {
            s.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash") {
            s.underline = on;
        } else if (word == "ulnone") {
            s.underline = false;
        } else if (word == "plain") {
            s.bold = s.italic = s.underline = false;
            s.font = -1;
            s.halfPoints = -1;
        } else if (word == "f") {
            s.font = parameter.value_or(0);
        } else if (word == "fs") {
            s.halfPoints = std::clamp(parameter.value_or(24), 1, kMaxHalfPoints);
        } else if (word == "cf") {
            s.colour = std::max(0, parameter.value_or(0));
        } else if (word == "uc") {
            s.unicodeSkip = std::clamp(parameter.value_or(1), 0, kMaxUnicodeSkip);
        } else if (word == "u") {
            if (parameter) {
                character(char16_t(qint16(*parameter)), false);
                m_pendingSkip = s.unicodeSkip;
            }
        } else if (word == "par" || word == "sect" || word == "page") {
            paragraph();
        } else if (word == "line") {
            // U+2028 breaks the line inside the same text block, where \par starts a new block.
            character(0x2028, false);
        } else if (word == "tab") {
            character(u'\t', false);
        } else if (word == "emdash") {
            character(0x2014, false);
        } else if (word == "endash") {
            character(0x2013, false);
        } else if (word == "bullet") {
            character(0x2022, false);
        } else if (word == "lquote") {
            character(0x2018, false);
        } else if (word == "rquote") {
            character(0x2019, false);
        } else if (word == "ldblquote") {
            character(0x201C, false);
        } else if (word == "rdblquote") {
            character(0x201D, false);
        } else if (m_pendingSkip > 0) {
            --m_pendingSkip; // a control word stands for one fallback character too
        }
    }

    void setBold(bool on)
    {
        state().bold = on;
    }

    // `fallback` marks characters that may be the fallback of a preceding \u escape.
    void character(char16_t c, bool fallback)
    {
        if (fallback && m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        State &s = state();
        switch (s.destination) {
        case Destination::Text:
            if (c == kObjectReplacement)
                return; // stands for an attachment, which its \NeXTGraphic group brings
            // The format can only have changed after a group or a control word.
            if (m_stateChanged && m_textFormat != currentFormat())
                flush();
            m_stateChanged = false;
            m_text += QChar(c);
            break;
        case Destination::FontTable:
            if (c == u';')
                finishFont();
            else
                m_fontName += QChar(c);
            break;
        case Destination::ColourTable:
            if (c == u';') {
                // In `;\red255;` the first semicolon has no colour word before it and stores an
                // invalid colour as entry 0; the second stores red as entry 1. The reset to black
                // gives components left out the value 0.
                m_colours.push_back(m_colourOpen ? m_colour : QColor());
                m_colour = QColor(0, 0, 0);
                m_colourOpen = false;
            }
            break;
        case Destination::FieldInstruction:
            // The cap bounds what a broken or endless instruction can gather; further characters
            // are dropped.
            if (s.field >= 0 && m_fields[std::size_t(s.field)].size() < 8192)
                m_fields[std::size_t(s.field)] += QChar(c);
            break;
        case Destination::Graphic:
            if (s.graphic >= 0 && m_graphics[std::size_t(s.graphic)].name.size() < 1024)
                m_graphics[std::size_t(s.graphic)].name += QChar(c);
            break;
        case Destination::Skip:
            break;
        }
    }

    void finishFont()
    {
        // Numbers outside 0 to 4095 are dropped, so the -1 of a State without a font is never
        // found in the map.
        if (m_fontNumber >= 0 && m_fontNumber < 4096)
            m_fonts[m_fontNumber] = m_fontName.trimmed();
        m_fontName.clear();
    }

    void paragraph()
    {
        if (state().destination != Destination::Text)
            return;
        flush();
        // The new block starts with the current character format, so an empty paragraph takes its
        // height from the font in force; block formatting starts from the default.
        m_cursor.insertBlock(QTextBlockFormat(), currentFormat());
    }

    QTextCharFormat currentFormat() const
    {
        const State &s = m_stack.back();
        QTextCharFormat format;
        const auto font = m_fonts.find(s.font);
        if (font != m_fonts.end() && !font->second.isEmpty())
            format.setFontFamilies(QStringList { font->second });
        // Half points are halved into pixels: \fs24 gives 12 pixels, and \fs1 is raised from 0 to
        // 1.
        if (s.halfPoints > 0)
            format.setProperty(QTextFormat::FontPixelSize, std::max(1, s.halfPoints / 2));
        format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(s.italic);
        format.setFontUnderline(s.underline);
        // Entry 0 of the table is usually the empty "automatic" one, and \cf0 always means it.
        if (s.colour > 0 && std::size_t(s.colour) < m_colours.size() && m_colours[std::size_t(s.colour)].isValid())
            format.setForeground(m_colours[std::size_t(s.colour)]);
        if (!s.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(s.link);
        }
        return format;
    }

    // Writes the waiting run in the format it was gathered under, then takes over the format of
    // the current state. The order matters: in `a\b b` the `a` goes in plain and m_textFormat
    // turns bold only afterwards. With nothing waiting, only the format is updated.
    void flush()
    {
        if (!m_text.isEmpty())
            m_cursor.insertText(sanitised(m_text), m_textFormat);
        m_text.clear();
        if (!m_stack.empty())
            m_textFormat = currentFormat();
    }

    void insertGraphic(int index)
    {
        if (index < 0 || m_stack.empty() || state().destination != Destination::Text)
            return;
        const Graphic &graphic = m_graphics[std::size_t(index)];
        const QString name = graphic.name.trimmed();
        const QImage image = name.isEmpty() ? QImage() : m_attachment(name);
        if (image.isNull())
            return; // named but missing from the container, or not a picture
        flush();
        // A fresh identifier for each picture keeps two graphics of the same name from sharing a
        // resource. The image format below must carry the same string, since the document finds
        // the picture by it.
        const QUrl resource(u"attachment:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_cursor.document()->addResource(QTextDocument::ImageResource, resource, image);
        QTextImageFormat format;
        // A picture inside a field result takes the link of the text around it.
        const QTextCharFormat around = currentFormat();
        if (around.isAnchor()) {
            format.setAnchor(true);
            format.setAnchorHref(around.anchorHref());
        }
        format.setName(resource.toString());
        if (graphic.width)
            format.setWidth(*graphic.width);
        if (graphic.height)
            format.setHeight(*graphic.height);
        m_cursor.insertImage(format);
    }

    static QString hyperlinkOf(const QString &instruction)
    {
        static const QRegularExpression kHyperlink(uR"re(^\s*HYPERLINK\s+"([^"]*)")re"_s);
        const QRegularExpressionMatch match = kHyperlink.match(instruction);
        if (!match.hasMatch())
            return {};
        // Only a quoted target directly after HYPERLINK is taken; other instructions give an empty
        // string, for which currentFormat() sets no anchor.
        return QUrl::fromEncoded(match.captured(1).toUtf8()).toString(QUrl::FullyEncoded);
    }

    // This and m_attachment refer to the caller's objects, so a Reader must not outlive the call
    // that made it.
    const QByteArray &m_in;
    const RtfReader::AttachmentLookup &m_attachment;
    QTextCursor m_cursor;
    qsizetype m_pos = 0;
    std::vector<State> m_stack;
    int m_groups = 0;
    bool m_sawRoot = false;
    bool m_groupStart = false;
    bool m_ignorable = false;
    // Set by groups and control words, and cleared when a text character is stored, so plain text
    // does not rebuild its format for each character.
    bool m_stateChanged = true;
    int m_pendingSkip = 0;
    std::map<int, QString> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    std::vector<QColor> m_colours;
    QColor m_colour = QColor(0, 0, 0);
    bool m_colourOpen = false;
    std::vector<QString> m_fields;
    std::vector<Graphic> m_graphics;
    QString m_text;
    QTextCharFormat m_textFormat;
};

} // namespace

bool RtfReader::read(const QByteArray &rtf, const AttachmentLookup &attachment, QTextDocument &document)
{
    // The cursor starts at the beginning of the document, so content already there ends up behind
    // the inserted text.
    return Reader(rtf, attachment, document).run();
}
