#pragma once

#include <functional>
#include <optional>

#include <QString>

// The Junk curtain and its focused scrap. The application shell's view of it.
class JunkCurtain
{
public:
    // The screen edge the curtain hangs on. Raw values "top" and "right".
    enum class Edge { Top, Right };
    // Exactly "top" or "right"; none for any other text.
    static std::optional<Edge> edgeFromRawValue(const QString &raw)
    {
        if (raw == QStringLiteral("top"))
            return Edge::Top;
        if (raw == QStringLiteral("right"))
            return Edge::Right;
        return std::nullopt;
    }
    static QString rawValueOf(Edge edge)
    {
        return edge == Edge::Top ? QStringLiteral("top") : QStringLiteral("right");
    }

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
};
