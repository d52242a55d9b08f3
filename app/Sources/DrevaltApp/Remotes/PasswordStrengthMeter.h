#pragma once

#include <optional>

#include <QSet>
#include <QString>

// How strong a typed password is, from 0 ("Very weak") to 4 ("Strong"). The account forms take
// a typed secret only from kLowestAccepted up, and the level texts are worded for that rule.
class PasswordStrengthMeter final
{
public:
    PasswordStrengthMeter() = delete;

    // Pure: length in characters a reader sees, the four character classes, then penalties for
    // a triple, a keyboard run and a year. An empty text and a common password are 0.
    static int score(const QString &password);

    // Lower-case; built once, looked up by hash.
    static const QSet<QString> &commonPasswords();
    // Tested in this order on the lower-cased text; one penalty however many are found.
    static const QStringList &keyboardRuns();

    static QString label(int level);
    static QString symbolName(int level);
    // None for the top level; an empty password shows no hint either (the view's rule).
    static std::optional<QString> hint(int level);

    static constexpr int kLowestAccepted = 2;
    static constexpr int kHighest = 4;
};
