#include "Preferences/CurtainTuning.h"

#include <cmath>

#include "Junk/JunkSettings.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace CurtainTuning
{

int value(const Delay &setting)
{
    return int(JunkSettings::integerValue(QString::fromUtf16(setting.key)).value_or(setting.defaultValue));
}

double value(const Fraction &setting)
{
    return JunkSettings::numberValue(QString::fromUtf16(setting.key)).value_or(setting.defaultValue);
}

void store(const Delay &setting, int value)
{
    UserDefaults::shared().setValue(QString::fromUtf16(setting.key), value);
}

void store(const Fraction &setting, double value)
{
    UserDefaults::shared().setValue(QString::fromUtf16(setting.key), value);
}

bool atDefaults()
{
    for (const Delay &delay : { kOpenDelay, kCloseDelay }) {
        if (value(delay) != delay.defaultValue)
            return false;
    }
    for (const Fraction &fraction : { kBackground, kEdgeSpeed, kMoveSpeed, kWheelSpeed }) {
        if (value(fraction) != fraction.defaultValue)
            return false;
    }
    return true;
}

void reset()
{
    for (const Delay &delay : { kOpenDelay, kCloseDelay })
        store(delay, delay.defaultValue);
    for (const Fraction &fraction : { kBackground, kEdgeSpeed, kMoveSpeed, kWheelSpeed })
        store(fraction, fraction.defaultValue);
}

QString delayText(int milliseconds)
{
    return QString::number(milliseconds) + u" ms"_s;
}

QString percentText(double fraction)
{
    return QString::number(qlonglong(std::trunc(fraction * 100))) + u'%';
}

QString speedText(double speed)
{
    return QString::number(speed, 'f', 2) + u"×"_s;
}

} // namespace CurtainTuning
