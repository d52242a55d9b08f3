#pragma once

#include "RestorePoints/Views/ConfirmationSheet.h"

// "Restore Velmora’s records and settings?": the explanation, the progress line while the
// restore runs, then its result with the files it could not put back.
class RestoreSettingsSheet final : public ConfirmationSheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RestoreSettingsSheet)

public:
    RestoreSettingsSheet(TimeMachineWindowState &state, QWidget *parent);

protected:
    void build() override;
};
