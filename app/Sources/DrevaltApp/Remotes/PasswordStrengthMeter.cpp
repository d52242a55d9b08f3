/*
 * Rates a password by adding points for length and character variety and taking points off for
 * predictable patterns. score() looks the lower-cased text up among the common passwords first,
 * since a hit there ends the rating at 0. The resulting level then picks the label, symbol and
 * hint, which each clamp it to the valid range again.
 */
#include "Remotes/PasswordStrengthMeter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "Foundation/UserPerceivedLength.h"

using namespace Qt::StringLiterals;

namespace
{

// Entries must be lower case: score() looks up the lower-cased password, so an entry with a
// capital would never match.
constexpr std::array kCommon {
    u"password",
    u"password1",
    u"password123",
    u"passw0rd",
    u"qwerty",
    u"qwerty123",
    u"12345678",
    u"123456789",
    u"1234567890",
    u"letmein",
    u"admin",
    u"admin123",
    u"root",
    u"toor",
    u"welcome",
    u"welcome1",
    u"iloveyou",
    u"monkey",
    u"dragon",
    u"abc123",
    u"sunshine",
    u"princess",
    u"trustno1",
    u"111111",
    u"000000",
    u"1qaz2wsx",
    u"qazwsx",
    u"master",
    u"starwars",
    u"michael",
    u"jennifer",
    u"jordan",
    u"shadow",
    u"ftpuser",
    u"sftpuser",
    u"anonymous",
    u"guest",
    u"test",
    u"velmora",
    u"kestrune",
};

// Three equal user-perceived characters one after the other.
bool hasTriple(const QString &text)
{
    // Steps by grapheme, so an emoji or accented letter made of several code units counts as one
    // character. The finder returns -1 past the end, which stops the loop. Case matters: "aaa" is
    // a triple, "aAa" is not.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QStringView previous;
    int run = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        run = character == previous ? run + 1 : 1;
        if (run >= 3)
            return true;
        previous = character;
        start = end;
    }
    return false;
}

double lengthScore(qsizetype length)
{
    if (length < 8)
        return 0;
    if (length < 12)
        return 1;
    if (length < 16)
        return 2;
    return 3;
}

} // namespace

const QSet<QString> &PasswordStrengthMeter::commonPasswords()
{
    static const QSet<QString> set = [] {
        QSet<QString> made;
        made.reserve(static_cast<qsizetype>(kCommon.size()));
        for (const char16_t *entry : kCommon)
            made.insert(QString::fromUtf16(entry));
        return made;
    }();
    return set;
}

const QStringList &PasswordStrengthMeter::keyboardRuns()
{
    static const QStringList runs {
        u"qwerty"_s, u"asdf"_s, u"zxcv"_s, u"1234"_s, u"12345"_s, u"123456"_s, u"qwertz"_s, u"azerty"_s, u"wasd"_s
    };
    return runs;
}

int PasswordStrengthMeter::score(const QString &password)
{
    if (password.isEmpty())
        return 0;
    const QString lower = password.toLower();
    // Only the whole password is compared: "password1" is 0 at once, "password12" goes on to be
    // rated.
    if (commonPasswords().contains(lower))
        return 0;
    // Example: "Abcdefgh2024" has 12 characters (2 points) and three classes (1.5); the year takes
    // 1 off, leaving 2.5, which is floored to 2, "Fair".
    double s = lengthScore(userPerceivedLength(password));
    // The classes are the ASCII ranges as written: a blank or any other letter is a symbol.
    static const std::array<QRegularExpression, 4> kClasses { QRegularExpression(u"[a-z]"_s),
        QRegularExpression(u"[A-Z]"_s),
        QRegularExpression(u"[0-9]"_s),
        QRegularExpression(u"[^A-Za-z0-9]"_s) };
    for (const QRegularExpression &pattern : kClasses) {
        if (pattern.match(password).hasMatch())
            s += 0.5;
    }
    if (hasTriple(password))
        s -= 1;
    const QStringList &runs = keyboardRuns();
    if (std::any_of(runs.cbegin(), runs.cend(), [&lower](const QString &run) { return lower.contains(run); }))
        s -= 1;
    // Matches 1900 to 2099 anywhere, also inside a longer number: "120456" contains 2045.
    static const QRegularExpression kYear(u"(19|20)\\d{2}"_s);
    if (kYear.match(password).hasMatch())
        s -= 1;
    // The sum can leave the range at both ends: 16 characters with all four classes make 5, and
    // "1111" makes -0.5.
    return std::clamp(static_cast<int>(std::floor(s)), 0, kHighest);
}

QString PasswordStrengthMeter::label(int level)
{
    static const std::array kLabels { u"Very weak"_s, u"Weak"_s, u"Fair"_s, u"Good"_s, u"Strong"_s };
    // The clamp keeps at() from throwing on an unknown level; the array needs kHighest + 1
    // entries.
    return kLabels.at(static_cast<size_t>(std::clamp(level, 0, kHighest)));
}

QString PasswordStrengthMeter::symbolName(int level)
{
    static const std::array kSymbols { u"exclamationmark.shield.fill"_s,
        u"exclamationmark.shield.fill"_s,
        u"shield.lefthalf.filled"_s,
        u"checkmark.shield"_s,
        u"checkmark.shield.fill"_s };
    return kSymbols.at(static_cast<size_t>(std::clamp(level, 0, kHighest)));
}

std::optional<QString> PasswordStrengthMeter::hint(int level)
{
    // The wording changes from refused to accepted between 1 and 2, so it must move together with
    // kLowestAccepted.
    switch (std::clamp(level, 0, kHighest)) {
    case 0:
        return u"Won't be accepted — too short or too common."_s;
    case 1:
        return u"Won't be accepted — add length and mix character types."_s;
    case 2:
        return u"Accepted, but consider adding more length or symbols."_s;
    case 3:
        return u"Accepted. A few more characters would make it stronger."_s;
    default:
        return std::nullopt;
    }
}
