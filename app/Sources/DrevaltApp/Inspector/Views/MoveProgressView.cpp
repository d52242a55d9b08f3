/*
 * Supplies the wording of a move to the drive and leaves the dialog's behaviour to its
 * MoveDialogView base.
 */
#include "Inspector/Views/MoveProgressView.h"

using namespace Qt::StringLiterals;

MoveProgressView::MoveProgressView(MoveDialogModel &progress, QWidget *parent)
    : MoveDialogView(progress, texts(), parent)
{
}

MoveDialogView::Texts MoveProgressView::texts()
{
    // Filled by position, so the order must match the fields of MoveDialogView::Texts.
    return { u"Moving to NVMe…"_s,
        u"Move complete"_s,
        u"Move failed"_s,
        u"✓ Folder is now a symlink pointing to NVMe — your apps will continue to work normally."_s,
        u"Move did not complete — your source folder was not modified."_s,
        u"Move did not complete — part of your source folder may already point to the copy on NVMe."_s };
}
