#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QVariant>

// The stored forms of the engagement store's memories in the user's defaults.

// A set of ids as an array of text.
QVariant engagementTextArray(const QSet<QString> &ids);
// The ids of an array that holds only text; nothing for any other value.
std::optional<QSet<QString>> engagementTextSet(const QVariant &stored);
