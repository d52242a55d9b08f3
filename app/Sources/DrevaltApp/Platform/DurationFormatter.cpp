/*
 * Splits a count of seconds into days, hours, minutes and seconds, then writes the four counts
 * either as a colon-separated clock or as a joined list of the units that are not zero.
 */
#include "Platform/DurationFormatter.h"

#include <array>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

struct UnitNames {
    qint64 seconds;
    const char16_t *abbreviated;
    const char16_t *one;
    const char16_t *many;
};

// Largest first: each row divides what the row above left over, and the positional style relies on
// rows 2 and 3 being minutes and seconds.
constexpr std::array<UnitNames, 4> kUnits { {
    { 86400, u"d", u"day", u"days" },
    { 3600, u"h", u"hour", u"hours" },
    { 60, u"m", u"minute", u"minutes" },
    { 1, u"s", u"second", u"seconds" },
} };

} // namespace

QString DurationFormatter::string(qint64 seconds) const
{
    const QString sign = seconds < 0 ? u"-"_s : QString();
    // The most negative count has no positive twin: it is read one second shorter.
    quint64 left = seconds < 0 ? quint64(-(seconds + 1)) + 1 : quint64(seconds);
    std::array<quint64, kUnits.size()> counts {};
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        // 3725 gives 0 days, then 3725 / 3600 = 1 hour with 125 left, 125 / 60 = 2 minutes with 5
        // left, and 5 seconds.
        counts[i] = left / quint64(kUnits[i].seconds);
        left %= quint64(kUnits[i].seconds);
    }

    if (unitsStyle == UnitsStyle::Positional) {
        QString text;
        bool leading = true;
        for (std::size_t i = 0; i < kUnits.size(); ++i) {
            const bool always = i >= 2; // minutes and seconds
            if (leading && counts[i] == 0 && !always)
                continue;
            // Only the first number goes unpadded: 3725 gives 1:02:05 and 5 gives 0:05.
            text += leading ? QString::number(counts[i]) : u':' + QString::number(counts[i]).rightJustified(2, u'0');
            leading = false;
        }
        return sign + text;
    }

    QStringList parts;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        if (counts[i] == 0)
            continue;
        // The limit counts units written, not rows passed: with a limit of 2, 86405 gives 1d 5s.
        if (maximumUnitCount > 0 && parts.size() >= maximumUnitCount)
            break;
        if (unitsStyle == UnitsStyle::Abbreviated)
            parts << QString::number(counts[i]) + QString::fromUtf16(kUnits[i].abbreviated);
        else
            parts << QString::number(counts[i]) + u' '
                    + QString::fromUtf16(counts[i] == 1 ? kUnits[i].one : kUnits[i].many);
    }
    if (parts.isEmpty())
        return unitsStyle == UnitsStyle::Abbreviated ? u"0s"_s : u"0 seconds"_s;
    return sign + parts.join(unitsStyle == UnitsStyle::Abbreviated ? u" "_s : u", "_s);
}
