#pragma once

#include "SimpleHome/Views/HomeHeaderRow.h"

class HomeScreen;

// Stands in for the header row until it is built: its name and a bell button that opens and
// closes the notification bubble; its construction recorded in NeighbourCallLog.
class HomeHeaderRowFake final : public HomeHeaderRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeHeaderRowFake)

public:
    explicit HomeHeaderRowFake(HomeScreen &screen, QWidget *parent = nullptr);
    QRect bellAnchor() const override;

private:
    QWidget *m_bell = nullptr;
};
