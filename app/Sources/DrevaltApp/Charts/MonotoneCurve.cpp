#include "Charts/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace MonotoneCurve
{

QList<QPointF> densified(const QList<QPointF> &points, int stepsPerSegment)
{
    const qsizetype n = points.size();
    if (n < 2 || stepsPerSegment < 2)
        return points;

    // Secant slopes; a pair with equal x is flat for the tangents' sake.
    QList<double> secant(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double h = points[i + 1].x() - points[i].x();
        secant[i] = h > 0 ? (points[i + 1].y() - points[i].y()) / h : 0.0;
    }
    // Tangents in the manner of Steffen: zero at a turn, else no steeper than twice the flatter
    // neighbouring secant, which keeps each piece monotone and inside its two values.
    // The end tangents are the end secants.
    QList<double> tangent(n);
    tangent[0] = secant[0];
    tangent[n - 1] = secant[n - 2];
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double d0 = secant[i - 1];
        const double d1 = secant[i];
        if (d0 * d1 <= 0) {
            tangent[i] = 0;
            continue;
        }
        const double h0 = points[i].x() - points[i - 1].x();
        const double h1 = points[i + 1].x() - points[i].x();
        const double weighted = (h0 + h1) > 0 ? (d0 * h1 + d1 * h0) / (h0 + h1) : 0.0;
        const double limit = 2 * std::min(std::abs(d0), std::abs(d1));
        tangent[i] = std::copysign(std::min(std::abs(weighted), limit), d0);
    }
    QList<QPointF> out;
    out.reserve((n - 1) * stepsPerSegment + 1);
    out.append(points[0]);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF &p0 = points[i];
        const QPointF &p1 = points[i + 1];
        const double h = p1.x() - p0.x();
        if (h > 0) {
            for (int step = 1; step < stepsPerSegment; ++step) {
                const double t = double(step) / stepsPerSegment;
                const double t2 = t * t;
                const double t3 = t2 * t;
                const double y = (2 * t3 - 3 * t2 + 1) * p0.y() + (t3 - 2 * t2 + t) * h * tangent[i]
                    + (-2 * t3 + 3 * t2) * p1.y() + (t3 - t2) * h * tangent[i + 1];
                out.append(QPointF(p0.x() + t * h, y));
            }
        }
        out.append(p1);
    }
    return out;
}

} // namespace MonotoneCurve
