#pragma once

#include <QLayout>
#include <QWidget>

// Sizes a fixed-width sheet to the height its wrapped labels need at that width: a window's
// own minimum ignores height-for-width, so long texts would be cut off at its edges.
inline void fitSheetHeight(QWidget *sheet)
{
    QLayout *layout = sheet->layout();
    if (!layout)
        return;
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    sheet->setMinimumHeight(height);
    sheet->resize(sheet->width(), height);
}
