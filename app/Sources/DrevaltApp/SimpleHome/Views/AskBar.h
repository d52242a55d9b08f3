#pragma once

#include <QWidget>

// The Home tab's ask field: a question for Quillo.
class AskBar : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskBar)

public:
    using QWidget::QWidget;
    ~AskBar() override = default;

    // Puts the keyboard focus in the field.
    virtual void focusField() = 0;
};
