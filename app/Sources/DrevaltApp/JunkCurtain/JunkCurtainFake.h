#pragma once

#include "JunkCurtain/JunkCurtain.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class JunkCurtainFake final : public JunkCurtain
{
public:
    void clearFocus() override;
    void releaseHold() override;
    void applyGate() override;
    void setWindowOpener(std::function<void()> opener) override;
    void setLightboxOpener(std::function<void(const QString &itemID)> opener) override;
    void wire() override;

    void openWindow() const override;
    void preview() override;
    // What the Junk hot keys would do.
    void openLightbox(const QString &itemID) const;

private:
    std::function<void()> m_windowOpener;
    std::function<void(const QString &)> m_lightboxOpener;
};
