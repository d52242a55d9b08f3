#pragma once

#include <sys/types.h>

#include <QString>

// A private X display for one test program: Xvfb picks a free display number and tells it
// through a pipe (-displayfd), so parallel tests never collide. Stopped when destroyed.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":<n>", or empty when Xvfb is not installed or did not start.
    QString display() const;

private:
    pid_t m_pid = -1;
    QString m_display;
};
