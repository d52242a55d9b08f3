#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the drive-to-drive transfer view in transfer or backup mode until it is built; records its inputs in
// NeighbourCallLog.
class DriveTransferViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveTransferViewFake)

public:
    enum class Mode { Transfer, Backup };

    explicit DriveTransferViewFake(Mode mode, QWidget *parent = nullptr);

    Mode mode() const;

private:
    Mode m_mode;
};
