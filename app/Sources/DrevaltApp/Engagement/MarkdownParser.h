#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The line shapes the help pages and legal documents use, read one line at a time into flat
// blocks; inline syntax stays inside the strings for the view.
struct MarkdownHeading
{
    int level = 1;
    QString text;
    QString anchor;
    bool operator==(const MarkdownHeading &) const = default;
};
struct MarkdownParagraph
{
    QString text;
    bool operator==(const MarkdownParagraph &) const = default;
};
struct MarkdownBulletList
{
    QStringList items;
    bool operator==(const MarkdownBulletList &) const = default;
};
struct MarkdownNumberedList
{
    QStringList items;
    bool operator==(const MarkdownNumberedList &) const = default;
};
struct MarkdownCodeBlock
{
    std::optional<QString> language;
    QString code;
    bool operator==(const MarkdownCodeBlock &) const = default;
};
struct MarkdownTable
{
    QStringList headers;
    QList<QStringList> rows;
    bool operator==(const MarkdownTable &) const = default;
};
struct MarkdownRule
{
    bool operator==(const MarkdownRule &) const = default;
};
struct MarkdownImage
{
    QString path;
    QString alt;
    bool operator==(const MarkdownImage &) const = default;
};

// The cases in this order: a block hashes by its case's position, then its payload.
struct MarkdownBlock
{
    using Value = std::variant<MarkdownHeading, MarkdownParagraph, MarkdownBulletList, MarkdownNumberedList,
        MarkdownCodeBlock, MarkdownTable, MarkdownRule, MarkdownImage>;
    Value value;

    template<typename T>
    const T *as() const
    {
        return std::get_if<T>(&value);
    }
    bool operator==(const MarkdownBlock &) const = default;
};

size_t qHash(const MarkdownBlock &block, size_t seed = 0);

// Never fails: every text gives its blocks in document order, possibly none.
QList<MarkdownBlock> parseMarkdown(const QString &text);
// The trimmed cells of one table line; empty first and last fields are the optional outer bars.
QStringList splitTableRow(QStringView line);
// (alt, path) when the whole trimmed line is one image reference.
std::optional<std::pair<QString, QString>> parseImageLine(QStringView line);
// Lower case letters, decimal digits, hyphens and spaces-as-hyphens of the heading text.
QString headingAnchor(const QString &text);
