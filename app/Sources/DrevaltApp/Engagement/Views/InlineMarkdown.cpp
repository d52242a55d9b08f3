/*
 * Turns inline Markdown into plain text with style runs, and such runs into HTML. One
 * left-to-right pass gathers ordinary characters in a pending buffer; each style delimiter, closed
 * code span or link flushes it first, so a run has a single style. If a style is still open at the
 * end, the whole reading is dropped and the source comes back as one unformatted run. The HTML
 * step emits only text that lies in a run, so the runs must cover the text without gaps.
 */
#include "Engagement/Views/InlineMarkdown.h"

#include <optional>

#include <QSet>
#include <QTextCharFormat>

#include "Platform/Views/MonospacedFont.h"

using namespace Qt::StringLiterals;

namespace
{

// Longer is no address a document links to; the bound keeps unclosed parentheses linear.
constexpr qsizetype kMaxAddressLength = 4096;

// The flags are independent, so styles may overlap without nesting: "**a *b** c*" gives bold, bold
// italic, then italic.
struct InlineStyle
{
    bool strong = false;
    bool emphasis = false;
    bool strike = false;
};

// Unicode files characters such as "+", "<", "|", "~" and "`" under symbols rather than
// punctuation, so both tests are needed.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 0x80 && (c.isPunct() || c.isSymbol());
}

// Reads one text into runs; `failed` when a delimiter is left open.
class InlineReader
{
public:
    explicit InlineReader(const QString &source)
        : m_source(source)
    {
    }

    std::optional<InlineText> read()
    {
        // The order of the tests matters: escapes come before delimiters, and "**" before "*", or
        // a strong marker would toggle emphasis twice. A successful readLink() has already moved
        // m_at, hence its empty branch; a failed one lets "[" fall through to plain text.
        while (m_at < m_source.size()) {
            const QChar c = m_source[m_at];
            // A backslash at the end of the text or before anything but ASCII punctuation is kept
            // as an ordinary character.
            if (c == u'\\' && m_at + 1 < m_source.size() && isAsciiPunctuation(m_source[m_at + 1])) {
                m_pending += m_source[m_at + 1];
                m_at += 2;
            } else if (c == u'`') {
                readCodeSpan();
            } else if (c == u'[' && readLink()) {
            } else if (QStringView(m_source).sliced(m_at).startsWith(u"**") || QStringView(m_source).sliced(m_at).startsWith(u"__")) {
                toggle(m_style.strong, 2);
            } else if (QStringView(m_source).sliced(m_at).startsWith(u"~~")) {
                toggle(m_style.strike, 2);
            } else if ((c == u'*' || c == u'_') && isDelimiter(c)) {
                toggle(m_style.emphasis, 1);
            } else {
                m_pending += c;
                ++m_at;
            }
        }
        flush();
        if (m_style.strong || m_style.emphasis || m_style.strike)
            return std::nullopt;
        return m_result;
    }

private:
    // A lone "*" or "_" between word characters ("snake_case", "2*3") is text, not emphasis.
    bool isDelimiter(QChar c) const
    {
        const bool before = m_at > 0 && m_source[m_at - 1].isLetterOrNumber();
        const bool after = m_at + 1 < m_source.size() && m_source[m_at + 1].isLetterOrNumber();
        if (c == u'_')
            return !(before && after);
        // A "*" opens only if no space or end follows, and closes only if no space precedes, so "2
        // * 3" stays text.
        const bool spaceAfter = m_at + 1 >= m_source.size() || m_source[m_at + 1].isSpace();
        return m_style.emphasis ? !(m_at > 0 && m_source[m_at - 1].isSpace()) : !spaceAfter;
    }

    void toggle(bool &flag, int width)
    {
        // The pending text belongs to the style in force so far, so it must go out before the flag
        // flips.
        flush();
        flag = !flag;
        m_at += width;
    }

    // The opening run of backticks sets the fence length, and the next occurrence of that fence
    // closes it: "``a`b``" yields "a`b". Escapes and delimiters inside are not interpreted.
    void readCodeSpan()
    {
        qsizetype ticks = 0;
        while (m_at + ticks < m_source.size() && m_source[m_at + ticks] == u'`')
            ++ticks;
        const QString fence(ticks, u'`');
        // A fence once missing stays missing further on: a flood of backticks stays one pass.
        const qsizetype close = m_absentFences.contains(ticks) ? -1 : m_source.indexOf(fence, m_at + ticks);
        // Without a closing fence the backticks become text, and the reading goes on without being
        // rejected.
        if (close < 0) {
            m_absentFences.insert(ticks);
            m_pending += fence;
            m_at += ticks;
            return;
        }
        flush();
        QTextCharFormat format = formatFor(m_style);
        // The font family also marks the run as code: inlineTextHtml() recognises a code span by
        // this property.
        format.setFontFamilies(QStringList { monospacedFont().family() });
        append(m_source.sliced(m_at + ticks, close - m_at - ticks), format);
        m_at = close + ticks;
    }

    // "[text](address)": the address may hold balanced parentheses; anything else is text.
    bool readLink()
    {
        // The first "](" after a position stays the first until the reader passes it.
        if (m_closeText != -1 && m_closeText <= m_at)
            m_closeText = -2;
        if (m_closeText == -2)
            m_closeText = m_source.indexOf(u"](", m_at + 1);
        const qsizetype closeText = m_closeText;
        if (closeText < 0) {
            // Remembered for the rest of the pass, so later "[" characters return without
            // searching again.
            m_closeText = -1;
            return false;
        }
        // Another "[" before the "](" leaves this one as text and gives the inner one its turn: in
        // "[a [b](c)" only "b" becomes a link.
        const qsizetype nextOpen = m_source.indexOf(u'[', m_at + 1);
        if (nextOpen >= 0 && nextOpen < closeText)
            return false;
        // Starts inside the address's opening parenthesis and stops one past its match:
        // "[x](a(b)c)" gives the address "a(b)c".
        int depth = 1;
        qsizetype end = closeText + 2;
        const qsizetype limit = std::min(m_source.size(), end + kMaxAddressLength);
        for (; end < limit && depth > 0; ++end) {
            if (m_source[end] == u'(')
                ++depth;
            else if (m_source[end] == u')')
                --depth;
        }
        if (depth != 0)
            return false;
        const QString address = m_source.sliced(closeText + 2, end - 1 - closeText - 2).trimmed();
        // An inner space rejects the link, so a form with a title after the address stays text.
        if (address.isEmpty() || address.contains(u' '))
            return false;
        flush();
        QTextCharFormat format = formatFor(m_style);
        format.setAnchor(true);
        format.setAnchorHref(address);
        format.setFontUnderline(true);
        // The label is taken literally: delimiters and escapes in it are not read, and an empty
        // label adds no run.
        append(m_source.sliced(m_at + 1, closeText - m_at - 1), format);
        m_at = end;
        return true;
    }

    static QTextCharFormat formatFor(const InlineStyle &style)
    {
        QTextCharFormat format;
        if (style.strong)
            format.setFontWeight(QFont::Bold);
        if (style.emphasis)
            format.setFontItalic(true);
        if (style.strike)
            format.setFontStrikeOut(true);
        return format;
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        append(m_pending, formatFor(m_style));
        m_pending.clear();
    }

    void append(const QString &text, const QTextCharFormat &format)
    {
        if (text.isEmpty())
            return;
        // The start is the text's length before the addition, which keeps the runs contiguous and
        // in order.
        m_result.runs.append({ int(m_result.text.size()), int(text.size()), format });
        m_result.text += text;
    }

    // Held by reference, so the source must outlive the reader.
    const QString &m_source;
    qsizetype m_at = 0;
    // -2: not looked up yet; -1: there is none.
    qsizetype m_closeText = -2;
    QSet<qsizetype> m_absentFences;
    InlineStyle m_style;
    // Text already read but not yet in the result, all of it in the current m_style.
    QString m_pending;
    InlineText m_result;
};

} // namespace

InlineText inlineMarkdownText(const QString &markdown)
{
    if (std::optional<InlineText> read = InlineReader(markdown).read())
        return *read;
    // The fallback starts again from the source, so escapes keep their backslashes too: "**a"
    // returns as "**a". Empty text has no runs.
    InlineText raw { markdown, {} };
    if (!markdown.isEmpty())
        raw.runs.append({ 0, int(markdown.size()), QTextCharFormat() });
    return raw;
}

QString inlineTextHtml(const InlineText &inline_)
{
    QString html = u"<span style=\"white-space:pre-wrap\">"_s;
    for (const QTextLayout::FormatRange &run : inline_.runs) {
        const QTextCharFormat &format = run.format;
        QString open;
        QString close;
        // Opening tags are appended and closing tags prepended, so they nest properly: a bold link
        // becomes an "a" element around a "b" element.
        const auto wrap = [&](const QString &tag, const QString &attributes = QString()) {
            open += u'<' + tag + attributes + u'>';
            close.prepend(u"</"_s + tag + u'>');
        };
        if (format.isAnchor())
            wrap(u"a"_s, u" href=\""_s + format.anchorHref().toHtmlEscaped() + u'"');
        if (format.fontWeight() >= QFont::Bold)
            wrap(u"b"_s);
        if (format.fontItalic())
            wrap(u"i"_s);
        if (format.fontStrikeOut())
            wrap(u"s"_s);
        if (format.hasProperty(QTextFormat::FontFamilies))
            wrap(u"code"_s);
        html += open + inline_.text.sliced(run.start, run.length).toHtmlEscaped() + close;
    }
    return html + u"</span>"_s;
}
