#pragma once

#include <QString>

// Quotes a text as one single-quoted shell word: every ' becomes '\'' so that
// sh and bash read the value back literally, whatever it holds.
QString shellQuote(const QString &text);

// The text for the inside of a double-quoted shell word: \, ", $ and ` are escaped, so the
// shell takes it literally; the caller writes the quotes around it.
QString shellDoubleQuoted(QString text);
