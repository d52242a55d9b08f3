#pragma once

#include <QWidget>

// The Zozi Zore board: every scrap in a grid. Embedded in the simple window's Zozi Zore tab,
// or alone in the Zozi Zore window.
class JunkWindowView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkWindowView)

public:
    using QWidget::QWidget;
    ~JunkWindowView() override = default;

    // True in the separate Zozi Zore window, false in the simple window's tab.
    virtual bool isStandalone() const = 0;
};
