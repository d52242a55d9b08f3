#pragma once

#include <QWidget>

// A floating, non-activating panel: frameless, above other windows, never taking the keyboard
// focus, letting every mouse event through to what lies under it, and shown on every virtual
// desktop. Its background is transparent; the content paints its own shape.
class PanelWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelWindow)

public:
    explicit PanelWindow(QWidget *parent = nullptr);
    ~PanelWindow() override;

    // Shows the panel without activating it, on every desktop.
    void orderFront();
};
