#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <QString>

// A private X display for one test program: Xvfb picks a free display number and tells it
// through a pipe (-displayfd), so parallel tests never collide. Stopped when destroyed.
class XvfbDisplay
{
public:
    XvfbDisplay();
    // With these screen and extension arguments instead of one 1280x800 screen
    // ({"-screen", "0", "1280x800x24", "-screen", "1", "1024x768x24", "+xinerama"}).
    explicit XvfbDisplay(const std::vector<std::string> &serverArguments);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":<n>", or empty when Xvfb is not installed or did not start.
    QString display() const;

private:
    pid_t m_pid = -1;
    QString m_display;
};
