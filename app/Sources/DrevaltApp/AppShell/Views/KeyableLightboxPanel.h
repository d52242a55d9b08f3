#pragma once

#include <QWidget>

// The Junk lightbox's panel: borderless, see-through, without shadow, above other windows
// and able to take the keyboard (a frameless window can otherwise be left without focus).
class KeyableLightboxPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyableLightboxPanel)

public:
    explicit KeyableLightboxPanel(QWidget *parent = nullptr);
    ~KeyableLightboxPanel() override;

    // Replaces the hosted view.
    void setContent(QWidget *content);
    // The main screen's frame, or 1440 x 900 at the origin without a screen.
    static QRect mainScreenFrame();

protected:
    void showEvent(QShowEvent *event) override;
};
