#pragma once

#include <QFrame>

#include "Relocation/RestorePoint.h"
#include "RestorePoints/RestorePointConfig.h"

class QPushButton;
class TimeMachineWindowState;

// "Settings & configuration" inside an expanded restore point: the snapshot's file groups,
// the records it holds, what it left out, and the button that opens the restore sheet.
class ConfigSnapshotSection final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigSnapshotSection)

public:
    ConfigSnapshotSection(
        TimeMachineWindowState &state, const RestorePointConfig &config, const RestorePoint &point, QWidget *parent);

    // Enables "Restore settings" by the state's rules.
    void refresh();

private:
    TimeMachineWindowState &m_state;
    QPushButton *m_restore = nullptr;
};
