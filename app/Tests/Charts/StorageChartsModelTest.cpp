/*
 * Tests the chart model in two ways: its static functions get hand-made samples and return spans,
 * scales and totals, while the gesture tests drive a model over the real stores. For the latter,
 * loaded() writes both files, loads them and builds the model; the test then pinches, pans, drags
 * or hovers and reads back the resulting span. Time is pinned to kNow, so expected dates can be
 * written as hours before it. Gesture positions are fractions of the chart's width, which a
 * function supplied by the test turns into dates.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Charts/StorageChartsFixture.h"
#include "Charts/StorageChartTexts.h"
#include "Charts/StorageChartsModel.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using Model = StorageChartsModel;
using R = ChartTimeRange;

namespace
{

constexpr int kStorageChartsModelWaitMs = 5000;

const QDateTime kNow(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);
const ChartCalendar kUtc { QTimeZone("UTC"), Qt::Monday };

// Takes fractions and negative values: 0.5 is 30 minutes before kNow, -1 is one hour after it.
// Parts of a second are cut off.
QDateTime hoursAgo(double hours)
{
    return kNow.addSecs(qint64(-hours * 3600));
}

HistorySnapshot at(const QDateTime &ts)
{
    return StorageChartsFixture::snapshot(ts);
}

class StorageChartsModelTest : public ::testing::Test
{
protected:
    // The fixture starts with the real time, so both values are replaced before a test builds its
    // model.
    void SetUp() override { m_fixture.now = kNow; m_fixture.calendar = kUtc; }

    // The samples written to the history file and loaded by the real store, and a model.
    Model &loaded(const QList<HistorySnapshot> &samples, const QList<TransferEvent> &events = {})
    {
        // The files have to be in place before load(), which reads them once. The history is
        // rewritten as a whole, so a second call does not add to the samples of the first.
        m_fixture.writeHistory(samples);
        m_fixture.writeEvents(events);
        m_fixture.load();
        // This destroys the model from an earlier call, and references to it become invalid. Tests
        // that call loaded() twice go on with the new reference only.
        m_model = m_fixture.makeModel();
        return *m_model;
    }

    StorageChartsFixture m_fixture;
    // Declared after the fixture and so destroyed before it, because the model refers to the
    // fixture's stores and clock.
    std::unique_ptr<Model> m_model;
};

// The span the charts show.
TEST_F(StorageChartsModelTest, TheDomainFollowsTheRangeTheDataAndTheZoom)
{
    struct Case {
        const char *name;
        QList<HistorySnapshot> samples;
        ChartTimeRange range;
        std::optional<QDateTime> zoomStart;
        std::optional<QDateTime> zoomEnd;
        std::optional<Model::DateSpan> expected;
        ChartCalendar calendar = kUtc;
    };
    const QList<HistorySnapshot> month = { at(hoursAgo(40 * 24)), at(hoursAgo(10)), at(hoursAgo(1)) };
    // Without a zoom the span starts at the later of the range's start and the oldest sample, and
    // ends at the later of now and the newest sample. One week over data that is 30 hours old
    // therefore starts 30 hours ago. A zoom counts only with both ends, in either order, and then
    // neither the range nor the samples matter.
    const Case cases[] = {
        { "NoHistory", {}, R::Mo1, {}, {}, std::nullopt },
        { "LifetimeStartsAtTheOldest", month, R::Lifetime, {}, {}, Model::DateSpan { hoursAgo(40 * 24), kNow } },
        { "OneDayIsOneCalendarDayBack", month, R::D1, {}, {}, Model::DateSpan { hoursAgo(24), kNow } },
        { "ARangeBeforeTheOldestStartsThere", { at(hoursAgo(30)), at(hoursAgo(2)) }, R::W1, {}, {},
            Model::DateSpan { hoursAgo(30), kNow } },
        { "AFutureSampleExtendsTheEnd", { at(hoursAgo(5)), at(kNow.addDays(400)) }, R::Mo1, {}, {},
            Model::DateSpan { hoursAgo(5), kNow.addDays(400) } },
        { "TheZoomReplacesTheRange", month, R::D1, hoursAgo(300), hoursAgo(200),
            Model::DateSpan { hoursAgo(300), hoursAgo(200) } },
        { "AReversedZoomPairIsTheSameSpan", month, R::D1, hoursAgo(200), hoursAgo(300),
            Model::DateSpan { hoursAgo(300), hoursAgo(200) } },
        { "HalfAZoomIsNoZoom", month, R::Lifetime, hoursAgo(200), std::nullopt,
            Model::DateSpan { hoursAgo(40 * 24), kNow } },
        { "AZoomWithoutHistoryStillShows", {}, R::Mo1, hoursAgo(3), hoursAgo(1),
            Model::DateSpan { hoursAgo(3), hoursAgo(1) } },
        // A start the calendar cannot give counts as the lifetime.
        { "ACalendarWithoutAnAnswer", month, R::D1, {}, {}, Model::DateSpan { hoursAgo(40 * 24), kNow },
            ChartCalendar { QTimeZone(), Qt::Monday } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::xDomain(c.samples, c.range, c.zoomStart, c.zoomEnd, kNow, c.calendar), c.expected);
    }
}

TEST_F(StorageChartsModelTest, FilteringKeepsBothEndsAndTheNearestSampleOnATieIsTheOlder)
{
    const QList<HistorySnapshot> samples
        = { at(hoursAgo(30)), at(hoursAgo(24)), at(hoursAgo(12)), at(hoursAgo(10)), at(hoursAgo(0)) };
    // Samples exactly on a bound belong to the span: from 24 to 10 hours ago keeps the ones at 24,
    // 12 and 10. Without a span nothing is filtered out.
    const QList<HistorySnapshot> inside = Model::filtered(samples, Model::DateSpan { hoursAgo(24), hoursAgo(10) });
    ASSERT_EQ(inside.size(), 3);
    EXPECT_EQ(inside.front().ts, hoursAgo(24));
    EXPECT_EQ(inside.back().ts, hoursAgo(10));
    EXPECT_EQ(Model::filtered(samples, std::nullopt).size(), samples.size());

    struct Case {
        const char *name;
        QDateTime pointer;
        QDateTime expected;
    };
    // The pointer at 11 hours is one hour from both the sample at 12 and the one at 10, and the
    // older wins. The search runs over the filtered list, so a pointer far in the future gets the
    // sample at 10 hours, not the one at kNow.
    const Case cases[] = {
        { "Exact", hoursAgo(12), hoursAgo(12) },
        { "TieBetweenTwoPicksTheOlder", hoursAgo(11), hoursAgo(12) },
        { "TieWithEqualTimesPicksTheFirst", hoursAgo(24), hoursAgo(24) },
        { "BeforeEverything", hoursAgo(500), hoursAgo(24) },
        { "FarFuture", kNow.addYears(50), hoursAgo(10) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HistorySnapshot> nearest = Model::nearest(inside, c.pointer);
        ASSERT_TRUE(nearest);
        EXPECT_EQ(nearest->ts, c.expected);
    }
    // With no samples there is no nearest one, so callers have to check the result before using
    // it.
    EXPECT_FALSE(Model::nearest({}, kNow));

    // Two samples stamped alike: the first in the file wins.
    HistorySnapshot first = at(hoursAgo(5));
    first.internalFreeGB = 11;
    HistorySnapshot second = at(hoursAgo(5));
    second.internalFreeGB = 22;
    EXPECT_EQ(Model::nearest({ first, second }, hoursAgo(5))->internalFreeGB, 11);
}

TEST_F(StorageChartsModelTest, TheDriveScaleMapsTheLargestDriveValueOntoTheLargestInternalOne)
{
    // All samples carry the same time, since only the sizes matter for the scale.
    const auto sample = [](qint64 internal, qint64 nvme) { return StorageChartsFixture::snapshot(kNow, internal, nvme); };
    struct Case {
        const char *name;
        QList<HistorySnapshot> samples;
        double expected;
    };
    // The scale is the largest internal value divided by the largest drive value, with 1 standing
    // in for a side that has only zeros. The two maxima may come from different samples: in "Both"
    // 200 is from the second and 400 from the first, so the factor 0.5 draws a drive value of 400
    // at the height of 200.
    const Case cases[] = {
        { "Empty", {}, 1.0 },
        { "NoDriveValues", { sample(120, 0), sample(250, 0) }, 250.0 },
        { "NoInternalValues", { sample(0, 400), sample(0, 800) }, 1.0 / 800 },
        { "Both", { sample(100, 400), sample(200, 100) }, 200.0 / 400 },
        { "AllZero", { sample(0, 0) }, 1.0 },
        { "Huge", { sample(9'000'000'000'000LL, 1) }, 9e12 },
        // An hour without the drive (recorded as 0 of 0) still counts for the internal side.
        { "DriveAbsentForAnHour", { sample(100, 400), StorageChartsFixture::snapshot(kNow, 300, 0, 0), sample(200, 100) },
            300.0 / 400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Model::nvmeScale(c.samples), c.expected);
    }
}

TEST_F(StorageChartsModelTest, TheSavedAxisPicksItsUnitAndPadsItsRange)
{
    const auto saved = [](std::initializer_list<qint64> values) {
        QList<HistorySnapshot> samples;
        for (const qint64 v : values)
            samples.append(StorageChartsFixture::snapshot(kNow, 200, 800, 1000, v));
        return samples;
    };
    struct Case {
        const char *name;
        QList<HistorySnapshot> samples;
        Model::SavedScale expected;
    };
    // The largest value picks the unit, and gigabytes begin at exactly 1e9 bytes. Differing values
    // are padded by a tenth of their range: 200 to 300 becomes 190 to 310, and 0 to 1 becomes 0 to
    // 1.1 because the lower end stops at zero. Equal values have no range, so they get 5 percent
    // of the value instead: 5 becomes 4.75 to 5.25. With nothing saved the axis runs from 0 to 1.
    const Case cases[] = {
        { "None", {}, { u"MB saved"_s, 1e6, false, 0, 1 } },
        { "AllZero", saved({ 0, 0, 0 }), { u"MB saved"_s, 1e6, false, 0, 1 } },
        { "FlatFiveGB", saved({ 5'000'000'000, 5'000'000'000 }), { u"GB saved"_s, 1e9, true, 4.75, 5.25 } },
        { "ExactlyOneGB", saved({ 0, 1'000'000'000 }), { u"GB saved"_s, 1e9, true, 0, 1.1 } },
        { "JustBelowOneGB", saved({ 999'999'999 }), { u"MB saved"_s, 1e6, false, 0.95 * 999.999999, 1.05 * 999.999999 } },
        { "TwoToThreeHundredMB", saved({ 200'000'000, 250'000'000, 300'000'000 }), { u"MB saved"_s, 1e6, false, 190, 310 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Model::SavedScale scale = Model::savedScale(c.samples);
        EXPECT_EQ(scale.unit, c.expected.unit);
        EXPECT_EQ(scale.divisor, c.expected.divisor);
        EXPECT_EQ(scale.inGB, c.expected.inGB);
        // The bounds come from divisions and percentages, so they are compared with a tolerance,
        // while unit and divisor must match exactly.
        EXPECT_NEAR(scale.lower, c.expected.lower, 1e-9);
        EXPECT_NEAR(scale.upper, c.expected.upper, 1e-9);
    }
}

// Read through the real store from its file: a day of exactly 1e9 bytes is gigabytes, one
// byte less megabytes; the window is the last 30 days.
TEST_F(StorageChartsModelTest, TheTransferUnitSwitchesAtExactlyOneGigabyteADay)
{
    using S = TransferService;
    using D = TransferDirection;
    const auto e = [](double hours, S service, D direction, qint64 bytes) {
        return StorageChartsFixture::event(hoursAgo(hours), service, direction, bytes);
    };
    // Now is noon UTC, so the events 5 and 4 hours ago fall on the same calendar day and add up to
    // 1e9 bytes going out, although neither reaches a gigabyte alone. The event 30 hours ago
    // belongs to the day before and is the only incoming one inside the window.
    Model &model = loaded({ at(hoursAgo(2)), at(hoursAgo(1)) },
        {
            e(5, S::Tier, D::Out, 600'000'000),
            e(4, S::StorageInspector, D::Out, 400'000'000),
            e(30, S::Unknown, D::In, 999'999'999),
            e(31 * 24, S::AutoSync, D::Out, 5'000'000'000'000),
            e(-1, S::CloudSync, D::In, 7'000'000'000),
        });
    const Model::TransferTotals out = model.dailyTotals(D::Out);
    ASSERT_EQ(out.days.size(), 1);
    EXPECT_EQ(out.days.front().totals.at(S::Tier), 600'000'000);
    // The order does not follow the events, since the Tier one is the earlier. AutoSync is missing
    // because its only event lies outside the window.
    EXPECT_EQ(out.services, (QList<S> { S::StorageInspector, S::Tier }));
    EXPECT_TRUE(out.inGB);
    EXPECT_EQ(out.unit, u"GB"_s);
    EXPECT_EQ(out.divisor, 1e9);
    // Older than 30 days and later than now are outside.
    const Model::TransferTotals in = model.dailyTotals(D::In);
    EXPECT_EQ(in.services, QList<S> { S::Unknown });
    EXPECT_FALSE(in.inGB);
    EXPECT_EQ(in.unit, u"MB"_s);
    EXPECT_EQ(in.divisor, 1e6);

    // No events still give a usable unit, so an empty chart can label its axis.
    const Model::TransferTotals none = Model::transferTotals({}, {});
    EXPECT_TRUE(none.days.isEmpty());
    EXPECT_EQ(none.unit, u"MB"_s);
}

TEST_F(StorageChartsModelTest, TheFoldersCardKeepsTheTenLargestAndScalesAllZeroFoldersByOne)
{
    // Folder01 has 100 MB and Folder12 has 1200, so keeping the ten largest drops 01 and 02 and
    // leaves 300 as the smallest. The scale is the largest size kept.
    QMap<QString, qint64> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.insert(u"~/Folder%1"_s.arg(i, 2, 10, QChar(u'0')), i * 100);
    const Model::TopDirectories top
        = Model::topDirectories(StorageChartsFixture::snapshot(kNow, 1, 1, 1, 0, twelve));
    ASSERT_EQ(top.entries.size(), 10);
    EXPECT_EQ(top.entries.front(), (QPair<QString, qint64> { u"~/Folder12"_s, 1200 }));
    EXPECT_EQ(top.entries.back(), (QPair<QString, qint64> { u"~/Folder03"_s, 300 }));
    EXPECT_EQ(top.scale, 1200);

    const Model::TopDirectories zero = Model::topDirectories(
        StorageChartsFixture::snapshot(kNow, 1, 1, 1, 0, { { u"~/a"_s, 0 }, { u"~/b"_s, 0 } }));
    EXPECT_EQ(zero.entries.size(), 2);
    // A scale of 1 instead of 0 keeps a size divided by it defined when each folder is empty or
    // there is no snapshot.
    EXPECT_EQ(zero.scale, 1);
    EXPECT_TRUE(Model::topDirectories(std::nullopt).entries.isEmpty());
    EXPECT_EQ(Model::topDirectories(std::nullopt).scale, 1);
}

TEST_F(StorageChartsModelTest, TheHeaderCountsSnapshotsAndShowsTheStandingCaptionBeforeTheFirstLoad)
{
    // The model is built before any load, so its caption has no load time to show. It is then kept
    // through the loop and has to follow each later load of the store.
    m_model = m_fixture.makeModel();
    EXPECT_EQ(m_model->headerCaption(), u"Hourly storage snapshots collected by Velmora."_s);
    for (const int count : { 0, 1, 2, 720 }) {
        SCOPED_TRACE(count);
        QList<HistorySnapshot> samples;
        for (int i = 0; i < count; ++i)
            samples.append(at(hoursAgo(count - i)));
        m_fixture.writeHistory(samples);
        m_fixture.load();
        // The load happened at the real time; read it from then.
        m_fixture.now = *m_fixture.history.lastRefresh();
        // A loaded but empty history counts as "0 snapshots", which differs from the caption
        // before the first load. Only a count of 1 drops the plural ending.
        const QString expected = u"Loaded now · %1 snapshot%2"_s.arg(count).arg(count == 1 ? u""_s : u"s"_s);
        EXPECT_EQ(m_model->headerCaption(), expected);
    }
    EXPECT_EQ(StorageChartTexts::headerCaption(kNow.addSecs(-300), 2, kNow), u"Loaded 5 minutes ago · 2 snapshots"_s);
}

TEST_F(StorageChartsModelTest, PickingAnyRangeClearsTheZoomAndItsCaption)
{
    Model &model = loaded(StorageChartsFixture::hourly(48, kNow));
    // D1 comes twice in a row on purpose: picking the range that is already selected has to clear
    // the zoom too.
    for (const ChartTimeRange range : { R::Mo1, R::D1, R::D1, R::Lifetime }) {
        SCOPED_TRACE(rawValue(range).toStdString());
        model.handleMagnify(1);
        ASSERT_TRUE(model.isZoomed());
        EXPECT_TRUE(model.freeSpaceCaption().endsWith(u" · drag-zoomed (double-click to reset)"_s));
        // The spy is created after the zoom, so it counts only what selectRange() emits. At least
        // one signal is required, and more are accepted.
        QSignalSpy changed(&model, &Model::changed);
        model.selectRange(range);
        EXPECT_EQ(model.range(), range);
        EXPECT_FALSE(model.zoomStart());
        EXPECT_FALSE(model.zoomEnd());
        EXPECT_EQ(model.freeSpaceCaption(), u"Hourly snapshot, decimal GB. Internal on the left axis, NVMe on the right."_s);
        EXPECT_GE(changed.count(), 1);
    }
}

// Pinching: never narrower than an hour, never wider than the data, cut at the data's ends.
TEST_F(StorageChartsModelTest, PinchingStopsAtAnHourAndAtTheDataSpanAndIsCutAtTheEnds)
{
    // 48 hours of samples ending two hours ago; the range reaches to now.
    Model &model = loaded(StorageChartsFixture::hourly(49, hoursAgo(2)));
    const QDateTime first = hoursAgo(50);
    const QDateTime last = hoursAgo(2);
    // Far more steps than needed, so the result is set by the one-hour limit and not by the size
    // of a single pinch.
    for (int i = 0; i < 40; ++i)
        model.handleMagnify(1);
    const Model::DateSpan narrow = *model.xDomain();
    EXPECT_EQ(narrow.lower.secsTo(narrow.upper), 3600);

    for (int i = 0; i < 40; ++i)
        model.handleMagnify(-0.5);
    const Model::DateSpan wide = *model.xDomain();
    EXPECT_GE(wide.lower, first);
    EXPECT_LE(wide.upper, last);
    // Cut at the ends rather than shifted, so it can be narrower than the data's span.
    EXPECT_LE(wide.lower.secsTo(wide.upper), first.secsTo(last));
    // A pinch out from the unzoomed range (which reaches to now) is trimmed at the last sample.
    model.clearZoom();
    // Worked through: the unzoomed span runs from 50 hours ago to now, with its middle 25 hours
    // ago. Widening is limited to the 48 hours the data covers, which gives 49 to 1 hours ago, and
    // the end is then cut to the last sample at 2 hours. The start stays at 49.
    model.handleMagnify(-0.1);
    EXPECT_EQ(model.xDomain()->upper, last);
    EXPECT_EQ(model.xDomain()->lower, hoursAgo(49));

    // Data spanning less than an hour: the window is an hour, trimmed to the data.
    Model &short_ = loaded({ at(hoursAgo(0.5)), at(hoursAgo(0.25)) });
    short_.handleMagnify(5);
    EXPECT_EQ(*short_.xDomain(), (Model::DateSpan { hoursAgo(0.5), hoursAgo(0.25) }));
    // A pinch that is not a number changes nothing.
    short_.clearZoom();
    short_.handleMagnify(std::nan(""));
    EXPECT_FALSE(short_.isZoomed());
}

TEST_F(StorageChartsModelTest, PanningStopsAtTheFirstSampleKeepingTheWidthAndAWideWindowEndsAtTheLast)
{
    // 101 hourly samples cover exactly 100 hours, so a fraction of 0.01 in the drag below stands
    // for one hour.
    Model &model = loaded(StorageChartsFixture::hourly(101, hoursAgo(0)));
    const QDateTime first = hoursAgo(100);
    // A ten-hour window in the middle, panned far into the past.
    model.handleDragEnded(0.5, 0.6, [&](double f) { return std::optional(first.addSecs(qint64(f * 100 * 3600))); });
    ASSERT_TRUE(model.isZoomed());
    const qint64 width = model.xDomain()->lower.secsTo(model.xDomain()->upper);
    EXPECT_EQ(width, 10 * 3600);
    // The delta is in window widths, and a positive one moves to earlier times: 50 widths would be
    // 500 hours back, far beyond the first sample. The window is shifted to the limit and not cut,
    // unlike when pinching.
    model.handlePan(50);
    EXPECT_EQ(model.xDomain()->lower, first);
    EXPECT_EQ(model.xDomain()->lower.secsTo(model.xDomain()->upper), width);
    // Panned into the future: it ends at the last sample, still as wide.
    model.handlePan(-50);
    EXPECT_EQ(model.xDomain()->upper, hoursAgo(0));
    EXPECT_EQ(model.xDomain()->lower.secsTo(model.xDomain()->upper), width);
    // A small pan moves by that share of the width, later for a negative delta.
    const QDateTime before = model.xDomain()->lower;
    // Half of the ten-hour width moves the window five hours back, so the difference is negative.
    model.handlePan(0.5);
    EXPECT_EQ(before.secsTo(model.xDomain()->lower), -width / 2);

    // A window wider than the data (the lifetime range up to now, two hours past the last
    // sample) ends at the last sample when panned.
    Model &wide = loaded({ at(hoursAgo(10)), at(hoursAgo(2)) });
    wide.selectRange(R::Lifetime);
    // The window is ten hours wide, from 10 hours ago to now, while the samples cover only eight.
    // It cannot fit between them, so its end goes to the last sample at 2 hours and the kept width
    // puts its start at 12, before the first sample.
    wide.handlePan(0.1);
    EXPECT_EQ(wide.xDomain()->upper, hoursAgo(2));
    EXPECT_EQ(wide.xDomain()->lower, hoursAgo(12));
}

TEST_F(StorageChartsModelTest, AClickOrAShortDragNeverZoomsAndAReversedDragZoomsAlike)
{
    Model &model = loaded(StorageChartsFixture::hourly(101, kNow));
    const QDateTime first = hoursAgo(100);
    // Maps the chart's width onto the 100 hours of data: 0.2 is 20 hours after the first sample,
    // which is 80 hours ago.
    const Model::DateAt dateAt = [&](double f) { return std::optional(first.addSecs(qint64(f * 100 * 3600))); };
    struct Case {
        const char *name;
        double start;
        double end;
        bool zooms;
    };
    // A drag over 2 percent of the width still counts as a click, in both directions; 2.01 percent
    // is enough to zoom.
    const Case cases[] = {
        { "Click", 0.4, 0.4, false },
        { "TwoPercent", 0.25, 0.27, false },
        { "TwoPercentBack", 0.27, 0.25, false },
        { "JustOverTwoPercent", 0.25, 0.2701, true },
        { "Forward", 0.2, 0.6, true },
        { "Backward", 0.6, 0.2, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.clearZoom();
        model.handleDragChanged(c.start, c.end, 500);
        ASSERT_TRUE(model.dragSelection());
        // The band is kept in pixels, here of a chart 500 wide, and its first value is where the
        // drag began, even when the drag runs backward: 0.6 gives 300.
        EXPECT_DOUBLE_EQ(model.dragSelection()->first, c.start * 500);
        model.handleDragEnded(c.start, c.end, dateAt);
        // The band goes away when the drag ends, whether or not it led to a zoom.
        EXPECT_FALSE(model.dragSelection());
        EXPECT_EQ(model.isZoomed(), c.zooms);
        if (c.zooms) {
            // The ends are put in order: dragging from 0.6 to 0.2 zooms to 80 until 40 hours ago,
            // just like the forward drag.
            EXPECT_EQ(*model.zoomStart(), *dateAt(std::min(c.start, c.end)));
            EXPECT_EQ(*model.zoomEnd(), *dateAt(std::max(c.start, c.end)));
        }
    }
    // An end that maps to no date ends the drag without a zoom.
    model.clearZoom();
    // The start at 0.1 has a date and the end at 0.9 has none; one missing date is enough to drop
    // the zoom.
    model.handleDragEnded(0.1, 0.9, [](double f) { return f > 0.5 ? std::nullopt : std::optional(kNow); });
    EXPECT_FALSE(model.isZoomed());
}

TEST_F(StorageChartsModelTest, TheCursorFollowsThePointerKeepsItsPlaceWithoutADateAndClearsOnADrag)
{
    Model &model = loaded({ at(hoursAgo(3)), at(hoursAgo(2)), at(hoursAgo(1)) });
    QSignalSpy cursor(&model, &Model::cursorChanged);
    // The date lies 12 minutes from the sample at 2 hours and 48 from the one at 3. The model
    // keeps the pointer's own date in hoverDate() and offers the nearest sample separately.
    model.handleHover(0.5, [](double) { return std::optional(hoursAgo(2.2)); });
    ASSERT_TRUE(model.cursorSnapshot());
    EXPECT_EQ(model.cursorSnapshot()->ts, hoursAgo(2));
    model.handleHover(0.7, [](double) { return std::nullopt; });
    EXPECT_EQ(model.hoverDate(), hoursAgo(2.2));
    model.handleDragChanged(0.1, 0.2, 100);
    EXPECT_FALSE(model.hoverDate());
    EXPECT_FALSE(model.cursorSnapshot());
    model.handleHover(0.5, [](double) { return std::optional(hoursAgo(1)); });
    // A missing position means the pointer has left the chart, which clears the date. That differs
    // from a position without a date, as above, where the last one stays.
    model.handleHover(std::nullopt, {});
    EXPECT_FALSE(model.hoverDate());
    // Four changes have to be announced: the first date, its clearing by the drag, the second date
    // and its clearing when the pointer leaves. The hover without a date changes nothing and is
    // not counted on.
    EXPECT_GE(cursor.count(), 4);
}

// The double click clears the zoom and the band at once and animates the charts back; the
// button clears at once without animating and leaves the band.
TEST_F(StorageChartsModelTest, TheDoubleClickResetAnimatesAndTheButtonDoesNot)
{
    Model &model = loaded(StorageChartsFixture::hourly(101, kNow));
    // Taken before any gesture, this is the span both kinds of reset have to return to.
    const Model::DateSpan whole = *model.xDomain();
    model.handleMagnify(3);
    model.handleDragChanged(0.1, 0.3, 200);
    model.resetZoomAnimated();
    EXPECT_FALSE(model.isZoomed());
    EXPECT_FALSE(model.dragSelection());
    EXPECT_TRUE(model.isAnimating());
    // The zoom itself is already gone, but shownDomain() follows the animation and has not arrived
    // yet. Code that needs the span on display has to read shownDomain(), not isZoomed().
    EXPECT_NE(model.shownDomain(), whole);
    // The animation needs a running event loop to advance, which qWaitFor() provides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isAnimating(); }, kStorageChartsModelWaitMs));
    EXPECT_EQ(model.shownDomain(), whole);

    // The same zoom and band are set up again, so the two ways of resetting start from like
    // states. After clearZoom() the shown span must be the whole one at once, with no waiting in
    // between.
    model.handleMagnify(3);
    model.handleDragChanged(0.1, 0.3, 200);
    model.clearZoom();
    EXPECT_FALSE(model.isZoomed());
    EXPECT_FALSE(model.isAnimating());
    EXPECT_TRUE(model.dragSelection());
    EXPECT_EQ(model.shownDomain(), whole);
}

} // namespace
