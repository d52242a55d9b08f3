#pragma once

#include "Inspector/Views/MoveDialogView.h"

// The progress dialog of a move of a relocated folder back to the internal disk; its model's
// subtitle is the folder's name.
class MoveBackProgressView final : public MoveDialogView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveBackProgressView)

public:
    explicit MoveBackProgressView(MoveDialogModel &progress, QWidget *parent = nullptr);
    static Texts texts();
};
