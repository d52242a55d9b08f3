#pragma once

#include <sys/types.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>

// A Wayland desktop for one test program: weston 10 on its headless backend (software
// rendering, no input devices), with its desktop shell and XWayland, in a runtime folder of its
// own. Its screenshooter gives the compositor's own picture of the screen. Stopped when
// destroyed, or when the test program dies.
class WestonDesktop
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

    WestonDesktop();
    ~WestonDesktop();
    WestonDesktop(const WestonDesktop &) = delete;
    WestonDesktop &operator=(const WestonDesktop &) = delete;

    // Why it isn't running (weston missing or failed to start); empty when it is.
    QString failure() const;
    // For WAYLAND_DISPLAY, DISPLAY (XWayland's) and XDG_RUNTIME_DIR of the code under test.
    QString waylandDisplay() const;
    QString x11Display() const;
    QString runtimeDir() const;
    // The screen as the compositor composes it; null when the screenshooter failed.
    QImage screenshot() const;

    // The desktop the test program runs on, set by its main(); null, with why, when none runs.
    static void setRunning(const WestonDesktop *desktop, const QString &why = QString());
    static const WestonDesktop *running();
    static QString whyNotRunning();

private:
    QTemporaryDir m_runtime;
    pid_t m_pid = -1;
    QString m_failure;
    QString m_x11Display;
};
