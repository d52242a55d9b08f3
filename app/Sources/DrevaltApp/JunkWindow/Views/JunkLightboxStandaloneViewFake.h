#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the Junk lightbox's view of one item, with a close action until it is built; records its inputs in
// NeighbourCallLog.
class JunkLightboxStandaloneViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkLightboxStandaloneViewFake)

public:
    QString itemID() const;
    JunkLightboxStandaloneViewFake(const QString &itemID, std::function<void()> close, QWidget *parent = nullptr);

private:
    QString m_itemID;
};
