/*
 * Turns a signed byte count into English text by climbing from the smallest allowed unit until the
 * magnitude fits or the largest is reached, then rounding to the digits of that unit. The sign is
 * set aside first and put back in front, so negative counts choose their unit as positive ones do.
 */
#include "Platform/ByteCountFormatter.h"

#include <cmath>

#include <QLocale>

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kUnitNames[] = { u"bytes", u"KB", u"MB", u"GB", u"TB", u"PB" };

// The Parts quote the English texts, whatever the user's own locale.
const QLocale &textLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

int fractionDigits(ByteCountFormatter::Unit unit)
{
    switch (unit) {
    case ByteCountFormatter::Unit::Bytes:
    case ByteCountFormatter::Unit::KB:
        return 0;
    case ByteCountFormatter::Unit::MB:
        return 1;
    default:
        return 2;
    }
}

// Rounded half away from zero, trailing zeros of the fraction dropped.
QString number(long double value, int digits)
{
    const long double scale = std::pow(10.0L, digits);
    const long double rounded = std::round(value * scale) / scale;
    QString text = textLocale().toString(double(rounded), 'f', digits);
    // Without this guard a whole number such as 500 would lose its own zeros and read 5.
    if (digits > 0) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString ByteCountFormatter::string(qint64 byteCount) const
{
    if (byteCount == 0 && allowsNonnumericFormatting)
        return u"Zero KB"_s;
    const long double base = countStyle == CountStyle::File ? 1000.0L : 1024.0L;
    // In long double, so the most negative count has a magnitude too.
    const long double magnitude = std::fabs(static_cast<long double>(byteCount));
    int unit = int(smallestUnit);
    long double divisor = std::pow(base, unit);
    // With the default units, 1,500,000 in File style stops at MB with a divisor of 1,000,000 and
    // reads 1.5 MB; in Memory style the divisor is 1,048,576 and it reads 1.4 MB.
    while (unit < int(largestUnit) && magnitude >= divisor * base) {
        ++unit;
        divisor *= base;
    }
    const QString sign = byteCount < 0 ? u"-"_s : QString();
    if (unit == int(Unit::Bytes)) {
        // Negating the lowest qint64 directly would overflow, so 1 is added before negating and
        // again as unsigned after: -5 becomes -4, then 4, then 5.
        const qulonglong count = byteCount < 0 ? qulonglong(-(byteCount + 1)) + 1 : qulonglong(byteCount);
        return sign + textLocale().toString(count) + (count == 1 ? u" byte"_s : u" bytes"_s);
    }
    return sign + number(magnitude / divisor, fractionDigits(Unit(unit))) + u' ' + QString::fromUtf16(kUnitNames[unit]);
}
