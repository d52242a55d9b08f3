#pragma once

#include <QWidget>

// The Home tab's card that leads to setting up the fast drive, shown while no marked drive is known.
class DriveSetupCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSetupCard)

public:
    using QWidget::QWidget;
    ~DriveSetupCard() override = default;
};
