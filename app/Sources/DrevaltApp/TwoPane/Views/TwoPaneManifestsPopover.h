#pragma once

#include <vector>

#include <QWidget>

#include "Relocation/MoveManifest.h"
#include "TwoPane/TwoPaneWindowModel.h"

// Every move manifest on disk as it was when the popover opened, newest first: its phase,
// names, times and progress, with Revert for a completed move and delete for a finished one.
// Refresh and delete close it and open it again, read afresh.
class TwoPaneManifestsPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneManifestsPopover)

public:
    TwoPaneManifestsPopover(TwoPaneWindowModel &model, QWidget *parent = nullptr);

    const std::vector<MoveManifest> &manifests() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeRow(const MoveManifest &manifest, QWidget *parent);

    TwoPaneWindowModel &m_model;
    std::vector<MoveManifest> m_manifests;
};
