#pragma once

#include <memory>

#include <QProcess>

// openbox managing the current DISPLAY for as long as it lives, as a desktop's window manager
// would: frames, placement and focus of windows and their dialogs. Stopped when destroyed.
class RunningWindowManager
{
public:
    // Starts openbox and waits until it puts a probe window into its frame.
    RunningWindowManager();
    ~RunningWindowManager();
    RunningWindowManager(const RunningWindowManager &) = delete;
    RunningWindowManager &operator=(const RunningWindowManager &) = delete;

    // Whether openbox runs and manages the display.
    bool running() const;

private:
    QProcess m_process;
    bool m_managed = false;
};

// A real compositing manager (xcompmgr) on the current DISPLAY for as long as it lives.
class RunningCompositor
{
public:
    RunningCompositor();
    ~RunningCompositor();
    RunningCompositor(const RunningCompositor &) = delete;
    RunningCompositor &operator=(const RunningCompositor &) = delete;
    // It runs and holds the compositing selection.
    bool running() const;

private:
    std::unique_ptr<QProcess> m_process;
};
