#pragma once

#include "RestorePoints/Views/ConfirmationSheet.h"

// "Roll back this batch?": the explanation with the previewed conflicts, the progress line
// while any rollback runs, then the result with the items it skipped.
class RollbackSheet final : public ConfirmationSheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RollbackSheet)

public:
    RollbackSheet(TimeMachineWindowState &state, QWidget *parent);

protected:
    void build() override;
};
