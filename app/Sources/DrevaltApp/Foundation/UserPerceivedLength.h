#pragma once

#include <QString>

// How many characters a reader sees in `text`: grapheme clusters, so an accented letter made
// of two code points, or an emoji sequence, counts once.
qsizetype userPerceivedLength(const QString &text);
// The last `count` user-perceived characters of `text` (all of it when it has no more).
QString lastUserPerceived(const QString &text, qsizetype count);

// The first `count` characters a reader sees (all of `text` when it has fewer): an accent or
// an emoji sequence is never cut in half.
QString userPerceivedPrefix(const QString &text, qsizetype count);
