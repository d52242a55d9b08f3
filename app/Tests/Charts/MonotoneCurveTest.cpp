/*
 * Checks that MonotoneCurve::densified() refines a few samples into a curve that meets each sample
 * exactly, never leaves the range between two neighbours, and bends rather than joining them with
 * straight lines. The tests find sample i in the result at index i times the step count, which
 * holds only while no two samples share an x.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QList>
#include <QPointF>

#include "Charts/MonotoneCurve.h"

namespace
{

QList<QPointF> evenly(const QList<double> &values)
{
    QList<QPointF> points;
    for (qsizetype i = 0; i < values.size(); ++i)
        points.append(QPointF(double(i) * 3600, values[i]));
    return points;
}

} // namespace

TEST(MonotoneCurveTest, PassesThroughEverySampleAndStaysBetweenNeighbours)
{
    struct Case {
        const char *name;
        QList<QPointF> samples;
    };
    const Case cases[] = {
        { "flat", evenly({ 120, 120, 120, 120, 120 }) },
        { "steps", evenly({ 10, 10, 10, 80, 80, 80, 20, 20 }) },
        { "spikes", evenly({ 50, 50, 400, 50, 50, 0, 50 }) },
        { "two points", evenly({ 30, 200 }) },
        { "steady fall", evenly({ 500, 480, 470, 300, 299, 10 }) },
        { "uneven spacing", { { 0, 5 }, { 1, 100 }, { 50, 110 }, { 51, 0 }, { 1000, 3 } } },
        { "huge values", evenly({ 9e15, 1, 9e15, 9e15, 0 }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int steps = 8;
        const QList<QPointF> curve = MonotoneCurve::densified(c.samples, steps);
        // Each segment gives `steps` points and the first sample adds one: eight samples at 8
        // steps make 7 * 8 + 1 = 57.
        ASSERT_EQ(curve.size(), (c.samples.size() - 1) * steps + 1);
        for (qsizetype i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(curve[i * steps], c.samples[i]) << "sample " << i;
        for (qsizetype i = 0; i + 1 < c.samples.size(); ++i) {
            const double lo = std::min(c.samples[i].y(), c.samples[i + 1].y());
            const double hi = std::max(c.samples[i].y(), c.samples[i + 1].y());
            // Rounding errors grow with the values, so the allowance does too: 5e-7 at 500, but
            // 9e6 at 9e15.
            const double slack = 1e-9 * std::max(1.0, std::abs(hi));
            for (int step = 1; step < steps; ++step) {
                const QPointF &p = curve[i * steps + step];
                EXPECT_GE(p.y(), lo - slack) << "segment " << i << " step " << step;
                EXPECT_LE(p.y(), hi + slack) << "segment " << i << " step " << step;
                EXPECT_GT(p.x(), curve[i * steps + step - 1].x());
            }
        }
    }
}

TEST(MonotoneCurveTest, IsACurveNotStraightLines)
{
    // Between a rise and a plateau the curve bends: the middle of the rising segment lies
    // off the straight line joining its ends, yet inside them.
    const QList<QPointF> samples = evenly({ 0, 0, 100, 100 });
    const QList<QPointF> curve = MonotoneCurve::densified(samples, 4);
    // With four steps a segment, the rising second segment starts at index 4, so 4 + 2 is its
    // middle.
    const QPointF middle = curve[4 + 2];
    EXPECT_NEAR(middle.y(), 50, 1e-9) << "symmetric rise";
    const QPointF quarter = curve[4 + 1];
    EXPECT_LT(quarter.y(), 25) << "starts flat from the plateau before it";
    EXPECT_GT(quarter.y(), 0);
}

TEST(MonotoneCurveTest, EqualTimesAndShortSeries)
{
    const QList<QPointF> same { { 10, 5 }, { 10, 8 }, { 20, 8 } };
    const QList<QPointF> curve = MonotoneCurve::densified(same, 4);
    // The first two samples share x = 10, so their segment has no width to divide and adds just
    // its end point: 1 + 1 + 4 = 6.
    ASSERT_EQ(curve.size(), 1 + 1 + 4);
    EXPECT_EQ(curve[0], same[0]);
    EXPECT_EQ(curve[1], same[1]);
    EXPECT_EQ(curve.back(), same[2]);
    for (const QPointF &p : curve)
        EXPECT_TRUE(std::isfinite(p.y()));
    // No segment, or one step per segment, leaves nothing to insert: the samples come back
    // unchanged.
    EXPECT_EQ(MonotoneCurve::densified({}, 8), QList<QPointF>());
    EXPECT_EQ(MonotoneCurve::densified({ { 1, 2 } }, 8), (QList<QPointF> { { 1, 2 } }));
    EXPECT_EQ(MonotoneCurve::densified(same, 1), same);
}
