#pragma once

// Watches for a running drive-to-drive transfer. The application shell's view of it.
class DriveTransferModel
{
public:
    virtual ~DriveTransferModel() = default;
    virtual void start() = 0;
};
