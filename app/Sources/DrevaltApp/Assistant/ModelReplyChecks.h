#pragma once

#include <QSet>
#include <QString>

// The cleaners and checks every language-model reply passes before anything shows it:
// labels and formatting marks go, and navigation instructions, wording echoed from the
// prompt and sizes about this Mac that the facts do not hold are rejected. Pure and
// thread-safe.
namespace ModelReplyChecks
{

// The cleaned line passed through plainLanguage, or `fallback` unchanged when the line is
// empty, tells the user where to click, ends in a colon, echoes the prompt or states a figure.
QString cleanModelLine(const QString &line, const QString &fallback);

// A free-text answer without "Action:" lines, "Answer:" labels and formatting marks, passed
// through plainLanguage; may be empty.
QString cleanModelAnswer(const QString &reply);

// Each maximal run of numeric characters, commas removed first: "1,234.5 GB" gives 1234 and 5.
QSet<QString> numberTokens(const QString &text);

// True when the reply states a size or percentage near a phrase about this Mac whose digits
// the facts do not hold.
bool inventsMacFigure(const QString &reply, const QString &facts);

} // namespace ModelReplyChecks
