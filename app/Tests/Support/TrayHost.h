#pragma once

#include <QProcess>
#include <QString>

// A system tray for tests under X: starts `trayer` on the current DISPLAY and waits until
// it owns the screen's system-tray selection, so tray icons really dock. Stopped when
// destroyed.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // False, with the reason in `error`, when trayer is missing, exits or never takes the
    // selection within 10 seconds.
    bool start(QString *error = nullptr);

private:
    QProcess m_process;
};
