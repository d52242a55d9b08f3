#pragma once

#include <QProcess>
#include <QString>

// A system tray on the current DISPLAY: `trayer` docked at the top right, so tray icons
// embed as on a desktop panel. Stopped when destroyed.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // Starts trayer and waits until it owns the screen's system-tray selection; false with
    // the reason when trayer is missing, does not start or never takes the selection.
    bool start(QString *error = nullptr);

private:
    QProcess m_process;
};
