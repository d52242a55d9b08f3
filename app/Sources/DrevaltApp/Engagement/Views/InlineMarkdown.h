#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

// Inline Markdown of a paragraph, list item or table cell as plain text with styled runs:
// strong, emphasis, strikethrough, code spans and links (the run's anchor is the link).
struct InlineText
{
    QString text;
    QList<QTextLayout::FormatRange> runs;
};

// Reads emphasis ("*", "_"), strong ("**", "__"), strikethrough ("~~"), code spans and
// "[text](address)" links, with backslash escapes. A text whose delimiters do not pair up is
// rejected: it comes back as itself, unstyled.
InlineText inlineMarkdownText(const QString &markdown);
// The runs as the rich text a label shows, spaces kept as written.
QString inlineTextHtml(const InlineText &inline_);
