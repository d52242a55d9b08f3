#pragma once

#include "JunkWindow/Views/JunkWindowView.h"

// Stands in for the Junk window's view until it is built; records its inputs in NeighbourCallLog.
class JunkWindowViewFake final : public JunkWindowView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkWindowViewFake)

public:
    explicit JunkWindowViewFake(bool standalone, QWidget *parent = nullptr);

    bool isStandalone() const override;

private:
    bool m_standalone;
};
