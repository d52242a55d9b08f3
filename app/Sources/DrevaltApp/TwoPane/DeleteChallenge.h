#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

// The guard of a permanent delete: the typed word and a one-digit sum or difference.
struct DeleteChallenge {
    enum class MathOp { Plus, Minus };

    int lhs = 0;
    int rhs = 0;
    MathOp op = MathOp::Plus;

    using ByteSource = std::function<std::optional<QByteArray>(int count)>;
    // A fair operator and uniform digits from `source` (the system's secure generator when
    // unset); a difference is never negative. None when the source fails.
    static std::optional<DeleteChallenge> roll(const ByteSource &source = {});
    int expectedAnswer() const;
    // "7 + 3 =" or "9 − 4 =" (with the minus sign U+2212).
    QString equation() const;
    // The text, trimmed of white space and line breaks, is exactly "DELETE".
    static bool typedConfirmationMatches(const QString &typed);
    // The answer, trimmed of blanks and tabs, is an optionally signed run of ASCII digits
    // that fits an integer and equals the expected answer.
    bool answerIsCorrect(const QString &answer) const;
    friend bool operator==(const DeleteChallenge &, const DeleteChallenge &) = default;
};
