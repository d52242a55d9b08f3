#pragma once

#include <QString>

// The Junk search filter the model reads out of a search request: a category word, a date
// word (both lower-cased) and the remaining search terms.
struct JunkFilterReply {
    QString category = QStringLiteral("all");
    QString date = QStringLiteral("any");
    QString terms;

    bool operator==(const JunkFilterReply &) const = default;
};
