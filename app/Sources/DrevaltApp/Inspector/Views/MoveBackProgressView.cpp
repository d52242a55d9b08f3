#include "Inspector/Views/MoveBackProgressView.h"

using namespace Qt::StringLiterals;

MoveBackProgressView::MoveBackProgressView(MoveDialogModel &progress, QWidget *parent)
    : MoveDialogView(progress, texts(), parent)
{
}

MoveDialogView::Texts MoveBackProgressView::texts()
{
    // Until its cleanup the reverse job leaves the drive copy whole; the cleanup removes it.
    return { u"Moving back to internal disk…"_s,
        u"Move back complete"_s,
        u"Move back failed"_s,
        u"✓ Data is back on internal disk."_s,
        u"Move back did not complete — your data is still on NVMe."_s,
        u"Move back did not complete — your folder is back on internal disk; part of the NVMe copy may already be "
        "removed."_s };
}
