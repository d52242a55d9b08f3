#pragma once

#include <QStringList>

class QChartView;

// The marks a chart's date axis shows: the texts of its label items drawn below the plot,
// left to right, leaving out those the axis hid (as it hides a label that would overlap).
QStringList drawnDateMarks(const QChartView &view);
