#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

// The text rules the manual and the knowledge index share, so both read a question alike.
namespace KnowledgeText
{

// Without Unicode space separators and tabs at either end; line breaks stay.
QStringView trimBlanks(QStringView text);
// The maximal runs of Unicode letters, in text order; everything else separates them.
QStringList letterWords(const QString &text);
// Each pair of spaces becomes one, in one left-to-right pass: three spaces become two.
QString halveSpacePairs(QString text);
// Without every "**" and every "`".
QString withoutEmphasisMarks(QString text);

// A Markdown resource as UTF-8 text: none when it is missing, unreadable or not UTF-8. A file
// past a few megabytes is read up to the last whole line within that size. `why`, when given,
// gets the cause of a failure in words a user can read.
std::optional<QString> readResourceText(const QString &path, QString *why = nullptr);

} // namespace KnowledgeText
