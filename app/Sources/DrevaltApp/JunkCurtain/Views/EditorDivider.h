#pragma once

#include <QFrame>

// The thin rule between the editors' rows, or between toolbar groups when vertical.
inline QFrame *editorDivider(Qt::Orientation orientation, int length = 0)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    if (length > 0)
        line->setFixedHeight(length);
    return line;
}
