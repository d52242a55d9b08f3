#pragma once

#include <functional>

#include <QString>

// The Junk curtain and its focused scrap. The application shell's view of it.
class JunkCurtain
{
public:
    virtual ~JunkCurtain() = default;
    virtual void clearFocus() = 0;
    virtual void releaseHold() = 0;

    // The Junk controller: starts or stops the Junk feature by the manifest's flags and the
    // local setting.
    virtual void applyGate() = 0;
    virtual void setWindowOpener(std::function<void()> opener) = 0;
    virtual void setLightboxOpener(std::function<void(const QString &itemID)> opener) = 0;
    // Connects the Junk hot keys once, then applies the gate.
    virtual void wire() = 0;
    // JunkController's openWindow hook: the opener given, when there is one.
    virtual void openWindow() const = 0;
    // Slides the curtain in for a moment, so a setting being tuned shows its effect; nothing
    // while the Junk feature is off.
    virtual void preview() = 0;
};
