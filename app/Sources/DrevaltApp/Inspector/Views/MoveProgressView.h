#pragma once

#include "Inspector/Views/MoveDialogView.h"

// The progress dialog of a move of a folder to the drive.
class MoveProgressView final : public MoveDialogView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveProgressView)

public:
    explicit MoveProgressView(MoveDialogModel &progress, QWidget *parent = nullptr);
    static Texts texts();
};
