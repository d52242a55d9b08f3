/*
 * Checks the inline Markdown reader by writing its styled runs as short strings and comparing them
 * with a table, then checks that its HTML output is escaped. Input goes through inlineMarkdownText
 * first, and the result is either described run by run or handed to inlineTextHtml. Two very long
 * inputs at the end must come back with their full length.
 */
#include "Engagement/Views/InlineMarkdown.h"

using namespace Qt::StringLiterals;

namespace
{

// Each run as text plus its styles: "b:" strong, "i:" emphasis, "s:" strike, "c:" code, "a(href):" link.
QStringList describeRuns(const InlineText &read)
{
    QStringList runs;
    for (const QTextLayout::FormatRange &run : read.runs) {
        QString marks;
        // Marks are added in a fixed order, so bold text in a link reads "ba(#anchor):bold link"
        // and expected strings must keep that order.
        if (run.format.fontWeight() >= QFont::Bold)
            marks += u"b"_s;
        if (run.format.fontItalic())
            marks += u"i"_s;
        if (run.format.fontStrikeOut())
            marks += u"s"_s;
        // Code is told by the mere presence of a family list, whatever families it names.
        if (run.format.hasProperty(QTextFormat::FontFamilies))
            marks += u"c"_s;
        if (run.format.isAnchor())
            marks += u"a("_s + run.format.anchorHref() + u')';
        // Unstyled text is a run too and shows nothing before the colon, as in ":plain  text".
        runs.append(marks + u':' + read.text.sliced(run.start, run.length));
    }
    return runs;
}

} // namespace

TEST(InlineMarkdownTest, StylesRunsAndRejectsUnpairedDelimiters)
{
    const struct
    {
        QString markdown;
        QStringList runs;
    } cases[] = {
        { u"plain  text"_s, { u":plain  text"_s } },
        { u"**strong** and *em*"_s, { u"b:strong"_s, u": and "_s, u"i:em"_s } },
        { u"__strong__ _em_ ~~gone~~"_s, { u"b:strong"_s, u": "_s, u"i:em"_s, u": "_s, u"s:gone"_s } },
        { u"run `a*b` here"_s, { u":run "_s, u"c:a*b"_s, u": here"_s } },
        { u"``a`b``"_s, { u"c:a`b"_s } },
        { u"see [the site](https://example.com/a_(b))."_s,
            { u":see "_s, u"a(https://example.com/a_(b)):the site"_s, u":."_s } },
        { u"**[bold link](#anchor)**"_s, { u"ba(#anchor):bold link"_s } },
        { u"[x](javascript:alert(1))"_s, { u"a(javascript:alert(1)):x"_s } },
        { u"snake_case and 2 * 3"_s, { u":snake_case and 2 * 3"_s } },
        { u"\\*not em\\*"_s, { u":*not em*"_s } },
        { u"unclosed `tick"_s, { u":unclosed `tick"_s } },
        { u"[no address]"_s, { u":[no address]"_s } },
        { u"[bad](has space)"_s, { u":[bad](has space)"_s } },
        // Rejected: shown as written, unstyled.
        { u"**open and *em*"_s, { u":**open and *em*"_s } },
        { u""_s, {} },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.markdown.toStdString());
        EXPECT_EQ(describeRuns(inlineMarkdownText(testCase.markdown)), testCase.runs);
    }
}

TEST(InlineMarkdownTest, HtmlEscapesTextAndAddresses)
{
    // The address holds quotes, an ampersand and angle brackets. A raw quote would end the href
    // attribute early, so it has to come out as an entity.
    const QString html = inlineTextHtml(inlineMarkdownText(u"<b>&[x](https://a.example/?q=\"1\"&r=<2>)"_s));
    EXPECT_TRUE(html.contains(u"&lt;b&gt;&amp;"_s)) << html.toStdString();
    EXPECT_TRUE(html.contains(u"href=\"https://a.example/?q=&quot;1&quot;&amp;r=&lt;2&gt;\""_s)) << html.toStdString();
    // Deep and long input stays linear enough to read at once.
    EXPECT_EQ(inlineMarkdownText(QString(200000, u'[')).text.size(), 200000);
    EXPECT_EQ(inlineMarkdownText(QString(200000, u'`')).text.size(), 200000);
}
