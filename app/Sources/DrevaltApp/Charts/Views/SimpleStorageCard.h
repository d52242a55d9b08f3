#pragma once

#include <QWidget>

// The storage card beside the Home tab's care card: the Mac's and the drive's use over time.
class SimpleStorageCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleStorageCard)

public:
    using QWidget::QWidget;
    ~SimpleStorageCard() override = default;
};
