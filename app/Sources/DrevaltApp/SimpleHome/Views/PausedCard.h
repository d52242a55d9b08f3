#pragma once

#include <QWidget>

// The Home tab's card saying that automatic actions are paused, with its Resume.
class PausedCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PausedCard)

public:
    using QWidget::QWidget;
    ~PausedCard() override = default;
};
