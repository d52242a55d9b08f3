#pragma once

#include "Space/Views/ScriptConsoleView.h"

class ICloudOptimiser;

// The cloud optimiser's console sheet, drawn from the optimiser's state on each change.
class ICloudOptimiserView final : public ScriptConsoleView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ICloudOptimiserView)

public:
    ICloudOptimiserView(ICloudOptimiser &optimiser, std::function<void()> onClose, const QString &bottomAnchorID,
        QWidget *parent = nullptr);
    ~ICloudOptimiserView() override;

    static Look lookOf(const ICloudOptimiser &optimiser);

private:
    void redraw();

    ICloudOptimiser &m_optimiser;
};
