/*
 * Creates a small sum from random bytes and checks what the user types against it. roll() draws
 * one byte for the operator, then the two digits in turn, and gives nothing if any draw fails. The
 * equation and the expected answer are both worked out from the stored operands, so they cannot
 * disagree.
 */
#include "TwoPane/DeleteChallenge.h"

#include <limits>

#include "Platform/SecureRandom.h"

using namespace Qt::StringLiterals;

namespace
{

// One byte below 250 taken modulo 10: larger bytes are drawn again, so no digit is favoured.
std::optional<int> deleteChallengeDigit(const DeleteChallenge::ByteSource &source)
{
    // The bound stops a source that keeps giving 250 or more from looping forever. A byte of 137
    // gives 7; 252 is drawn again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::optional<QByteArray> bytes = source(1);
        if (!bytes || bytes->size() != 1)
            return std::nullopt;
        const auto value = static_cast<unsigned char>(bytes->at(0));
        if (value < 250)
            return value % 10;
    }
    return std::nullopt;
}

bool deleteChallengeBlank(QChar c)
{
    // White space without the line breaks.
    return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\u2028' && c != u'\u2029' && c != u'\u000B'
        && c != u'\u000C' && c != u'\u0085';
}

} // namespace

std::optional<DeleteChallenge> DeleteChallenge::roll(const ByteSource &given)
{
    const ByteSource source = given ? given : ByteSource(&SecureRandom::bytes);
    const std::optional<QByteArray> coin = source(1);
    if (!coin || coin->size() != 1)
        return std::nullopt;
    // The lowest bit decides: an even byte means plus, an odd one minus.
    const bool plus = (static_cast<unsigned char>(coin->at(0)) & 1) == 0;
    const std::optional<int> x = deleteChallengeDigit(source);
    const std::optional<int> y = deleteChallengeDigit(source);
    if (!x || !y)
        return std::nullopt;
    if (plus)
        return DeleteChallenge { *x, *y, MathOp::Plus };
    // The larger digit goes first: 4 and 9 become 9 − 4, with the answer 5.
    return DeleteChallenge { std::max(*x, *y), std::min(*x, *y), MathOp::Minus };
}

int DeleteChallenge::expectedAnswer() const
{
    return op == MathOp::Plus ? lhs + rhs : lhs - rhs;
}

QString DeleteChallenge::equation() const
{
    return QString::number(lhs) + (op == MathOp::Plus ? u" + "_s : u" \u2212 "_s) + QString::number(rhs) + u" ="_s;
}

bool DeleteChallenge::typedConfirmationMatches(const QString &typed)
{
    return typed.trimmed() == u"DELETE"_s;
}

bool DeleteChallenge::answerIsCorrect(const QString &answer) const
{
    qsizetype begin = 0;
    qsizetype end = answer.size();
    while (begin < end && deleteChallengeBlank(answer.at(begin)))
        ++begin;
    while (end > begin && deleteChallengeBlank(answer.at(end - 1)))
        --end;
    if (begin == end)
        return false;
    bool negative = false;
    if (answer.at(begin) == u'+' || answer.at(begin) == u'-') {
        negative = answer.at(begin) == u'-';
        ++begin;
    }
    // A sign with no digits after it is wrong.
    if (begin == end)
        return false;
    long long value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = answer.at(i);
        if (c < u'0' || c > u'9')
            return false;
        // The limit is checked after each digit, so the value before this step is at most
        // 2147483647 and the product fits a long long.
        value = value * 10 + (c.unicode() - u'0');
        // Past the range of an integer the answer is wrong, however it would wrap.
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    // A sign on zero makes no difference: "-0" matches an expected 0.
    return (negative ? -value : value) == expectedAnswer();
}
