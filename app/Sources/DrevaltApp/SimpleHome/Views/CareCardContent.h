#pragma once

#include <QWidget>

// What the Home tab's care card holds: title, the plan's sentence, the activity line, the care button and the hero figures.
class CareCardContent : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareCardContent)

public:
    using QWidget::QWidget;
    ~CareCardContent() override = default;
};
