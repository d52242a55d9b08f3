#pragma once

#include <QMargins>

class QChart;
class QChartView;

// The charts' common ground: a view without frame, scroll bars or background, holding a
// transparent chart without legend or animation, whose plot keeps `margins` to the view's
// edges. The charts draw their own legends, labels and overlays around it. The chart the view
// was made with goes.
namespace BareChart
{

QChart *install(QChartView &view, const QMargins &margins);

} // namespace BareChart
