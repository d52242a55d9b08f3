#pragma once

#include <QWidget>

// The information bubble of a suggestion chip, pinned or shown on hover, its beak pointing down at the chip.
class CardInfoBubble : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardInfoBubble)

public:
    using QWidget::QWidget;
    ~CardInfoBubble() override = default;
};
