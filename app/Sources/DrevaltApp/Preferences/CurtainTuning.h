#pragma once

#include <QString>

// The edge curtain's six tuning values in the user's defaults, as the Advanced pane shows and
// writes them. A value that is missing or of another type reads as its default; a stored
// value beyond the control's range is shown as stored (the curtain clamps it when used).
namespace CurtainTuning
{

struct Delay {
    const char16_t *key;
    int defaultValue;
    int minimum;
    int maximum;
    int step;
};

struct Fraction {
    const char16_t *key;
    double defaultValue;
    double minimum;
    double maximum;
};

inline constexpr Delay kOpenDelay { u"JunkCurtainOpenDelayMs", 100, 0, 1000, 50 };
inline constexpr Delay kCloseDelay { u"JunkCurtainCloseDelayMs", 100, 0, 3000, 50 };
inline constexpr Fraction kBackground { u"JunkCurtainBgOpacity", 0.32, 0.05, 1.0 };
inline constexpr Fraction kEdgeSpeed { u"JunkCurtainEdgeScrollSpeed", 1.0, 0.25, 5.0 };
inline constexpr Fraction kMoveSpeed { u"JunkCurtainMoveScrollSpeed", 1.0, 0.25, 5.0 };
inline constexpr Fraction kWheelSpeed { u"JunkCurtainWheelScrollSpeed", 1.0, 0.25, 5.0 };

int value(const Delay &setting);
double value(const Fraction &setting);
void store(const Delay &setting, int value);
void store(const Fraction &setting, double value);

// All six exactly at their defaults.
bool atDefaults();
// Writes each default explicitly, in the order of the declarations above.
void reset();

// "100 ms".
QString delayText(int milliseconds);
// The value × 100 cut toward zero, and "%": "32%".
QString percentText(double fraction);
// Two decimals and "×": "1.00×".
QString speedText(double speed);

} // namespace CurtainTuning
