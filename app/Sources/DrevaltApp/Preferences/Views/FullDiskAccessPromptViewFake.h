#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

// Stands in for the Full Disk Access prompt until it is built: "Skip" and "Granted" buttons
// that call the actions.
class FullDiskAccessPromptViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullDiskAccessPromptViewFake)

public:
    FullDiskAccessPromptViewFake(std::function<void()> skip, std::function<void()> granted, QWidget *parent = nullptr);

    void pressSkip();
    void pressGranted();

private:
    QPushButton *m_skip = nullptr;
    QPushButton *m_granted = nullptr;
};
