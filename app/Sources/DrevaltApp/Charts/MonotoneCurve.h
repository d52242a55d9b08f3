#pragma once

#include <QList>
#include <QPointF>

// The one curve of every line and area mark: a monotone cubic through the samples, drawn by
// densifying them. It passes through every sample and, between two neighbours, never leaves
// the band of their two values (a plain spline overshoots at steps and spikes).
namespace MonotoneCurve
{

// `points` (x ascending; equal x allowed) with `stepsPerSegment` − 1 points of the curve added
// between each pair of neighbours. Samples are kept exactly; a pair with equal x gets nothing
// between. Fewer than two points, or fewer than two steps, come back unchanged.
QList<QPointF> densified(const QList<QPointF> &points, int stepsPerSegment);

} // namespace MonotoneCurve
