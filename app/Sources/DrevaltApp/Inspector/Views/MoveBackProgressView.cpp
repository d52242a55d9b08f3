#include "Inspector/Views/MoveBackProgressView.h"

using namespace Qt::StringLiterals;

MoveBackProgressView::MoveBackProgressView(MoveDialogModel &progress, QWidget *parent)
    : MoveDialogView(progress, texts(), parent)
{
}

MoveDialogView::Texts MoveBackProgressView::texts()
{
    const QString notModified = u"Move back did not complete — your data was not modified."_s;
    return { u"Moving back to internal disk…"_s,
        u"Move back complete"_s,
        u"Move back failed"_s,
        u"✓ Data is back on internal disk."_s,
        notModified,
        notModified };
}
