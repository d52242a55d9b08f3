#pragma once

#include <functional>

#include <QAbstractButton>

#include "Inspector/RelocatedItemRules.h"

class QVariantAnimation;

// The round per-folder auto-sync icon of the relocated-items panel: the state's symbol in
// its colour on a 22-point hit area, shrinking briefly while pressed. Each tap runs the action
// at once (taps are not debounced) and releases the icon 0.15 s later.
class RowSyncIconButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowSyncIconButton)

public:
    static constexpr int kSide = 22;
    static constexpr int kReleaseMs = 150;
    static constexpr qreal kPressedScale = 0.78;

    RowSyncIconButton(RelocatedItemRules::SyncIconState state, std::function<void()> action, QWidget *parent = nullptr);

    RelocatedItemRules::SyncIconState state() const;
    bool isPressedNow() const;
    qreal scale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tapped();
    void setPressedNow(bool pressed);

    RelocatedItemRules::SyncIconState m_state;
    std::function<void()> m_action;
    bool m_isPressed = false;
    qreal m_scale = 1.0;
    QVariantAnimation *m_animation = nullptr;
};
