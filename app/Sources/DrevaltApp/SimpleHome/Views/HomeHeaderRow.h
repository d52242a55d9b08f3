#pragma once

#include <QRect>
#include <QWidget>

// The Home tab's first row: the status headline, the notifications bell and the
// keyboard-shortcut button.
class HomeHeaderRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeHeaderRow)

public:
    using QWidget::QWidget;
    ~HomeHeaderRow() override = default;

    // The bell's bounds in the row's coordinates: the notification bubble's beak points at it.
    virtual QRect bellAnchor() const = 0;
};
