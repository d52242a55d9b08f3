#pragma once

#include <functional>

#include <QWidget>

#include "Junk/JunkItem.h"

class PillButton;

// Pins or unpins a scrap and picks how long it lives: the pin pill, then "Auto-clear after"
// and one row of lifetime pills per unit. Every choice runs its closure, then `onDismiss`.
class LifetimePopover final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 286;

    LifetimePopover(const JunkItem &item, std::function<void(JunkTTL)> onPick, std::function<void()> onPin,
        std::function<void()> onUnpin, std::function<void()> onDismiss, QWidget *parent = nullptr);

    PillButton *pinPill() const;
    PillButton *lifetimePill(JunkTTL ttl) const;
    QList<PillButton *> lifetimePills() const;

private:
    PillButton *m_pin = nullptr;
    QList<std::pair<JunkTTL, PillButton *>> m_pills;
};
