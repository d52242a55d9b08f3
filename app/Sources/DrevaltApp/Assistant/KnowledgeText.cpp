#include "Assistant/KnowledgeText.h"

#include <QFile>
#include <QFileInfo>

#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace KnowledgeText
{

namespace
{

// The bundle's Markdown pages are tens of kilobytes; more is not read.
constexpr qint64 kMaxResourceBytes = 4 * 1024 * 1024;

bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

} // namespace

QStringView trimBlanks(QStringView text)
{
    // Every space separator lies in the Basic Multilingual Plane, so one unit is one character.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start].unicode()))
        ++start;
    while (end > start && isBlank(text[end - 1].unicode()))
        --end;
    return text.sliced(start, end - start);
}

QStringList letterWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QString halveSpacePairs(QString text)
{
    return text.replace(u"  "_s, u" "_s);
}

QString withoutEmphasisMarks(QString text)
{
    return text.remove(u"**"_s).remove(u'`');
}

std::optional<QString> readResourceText(const QString &path, QString *why)
{
    const auto failed = [why](const QString &cause) -> std::optional<QString> {
        if (why)
            *why = cause;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    QByteArray bytes = file.read(kMaxResourceBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    if (bytes.size() > kMaxResourceBytes) {
        // A cut mid-character would fail the whole text, so the cut is at a line feed.
        bytes.truncate(kMaxResourceBytes);
        bytes.truncate(qMax<qsizetype>(0, bytes.lastIndexOf('\n')));
    }
    std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text)
        return failed(QFileInfo(path).fileName() + u" is not UTF-8 text"_s);
    return text;
}

} // namespace KnowledgeText
