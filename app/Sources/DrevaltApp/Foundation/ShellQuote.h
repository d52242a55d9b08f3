#pragma once

#include <QString>

// Quotes a text as one single-quoted shell word: every ' becomes '\'' so that
// sh and bash read the value back literally, whatever it holds.
QString shellQuote(const QString &text);
