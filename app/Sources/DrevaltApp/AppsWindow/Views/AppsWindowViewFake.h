#pragma once

#include "AppsWindow/Views/AppsWindowView.h"

// Stands in for the apps window's view, built with the status model and its embedding flag,
// until it is built; records its inputs in NeighbourCallLog.
class AppsWindowViewFake final : public AppsWindowView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowViewFake)

public:
    AppsWindowViewFake(QObject *statusModel, bool embedded, QWidget *parent = nullptr);

    bool isEmbedded() const override;

private:
    bool m_embedded;
};
