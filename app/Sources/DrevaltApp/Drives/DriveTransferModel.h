#pragma once

#include <QString>

// Watches for a running drive-to-drive transfer: the application shell starts it, and the
// folder mover asks it whether a transfer holds the drive before a move.
class DriveTransferModel
{
public:
    virtual ~DriveTransferModel() = default;
    virtual void start() = 0;
    // True while a transfer switches the configured drive over to its new one.
    virtual bool isSwitching() const = 0;
    // The running transfer's phase ("copying", "switching", …); "idle" when none runs.
    virtual QString phase() const = 0;

    // The one model the movers ask. Main thread only.
    static DriveTransferModel &shared();
};
