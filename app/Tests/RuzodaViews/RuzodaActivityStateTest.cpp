// The activity window's state on a stepped clock, against the real manager with the scripted
// daemon and a seeded activity file: live sampling, window bounds, series, buckets, summary,
// hover, log rows, rate texts and the chart gestures.
#include <QTimeZone>

#include "Foundation/RuzodaRecords.h"
#include "RuzodaFixture.h"
#include "RuzodaViews/RuzodaActivityState.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using State = RuzodaActivityState;

namespace
{

// Both seed() and the unreadable-file case write under this name, so a test puts its history in
// place before it builds the manager that is to see it.
const QString kActivity = u"ruzoda-activity.json"_s;

// Writes no totals, so a test that needs totalIn or totalOut adds those keys to the returned
// object. The rates are bytes per second and stay in the record even when connected is false.
json device(const char *peer, const char *name, bool connected, double rateIn = 0, double rateOut = 0)
{
    return { { "peer", peer }, { "name", name }, { "connected", connected }, { "rateIn", rateIn }, { "rateOut", rateOut } };
}

class ActivityStateTest : public RuzodaTest
{
protected:
    // Counts from the stepped clock at the moment of the call, negative for the past. A value
    // taken before a step() keeps its old instant.
    double ref(double secondsFromNow = 0) const
    {
        return Ruzoda::referenceSeconds(m_now) + secondsFromNow;
    }

    // Each call makes a fresh id, so rows can be told apart by id even when their texts are equal.
    // An empty peer means the item belongs to no device, and such items pass every device
    // selection. The category "files" makes the item count by fileCount instead of as one scrap.
    static json event(double date, const char *kind, const char *peer, const char *name = "Studio", const char *text = "Sent hello",
        const char *category = "", int fileCount = 0)
    {
        return { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() }, { "date", date },
            { "kind", kind }, { "peer", peer }, { "name", name }, { "text", text }, { "category", category },
            { "fileCount", fileCount } };
    }

    // Events and rate history share one file, so each call replaces both; leaving out hist leaves
    // an empty history, not the earlier one.
    void seed(const json &events, const json &hist = json::object())
    {
        writeState(kActivity, QByteArray::fromStdString(json { { "events", events }, { "hist", hist } }.dump()));
    }

    // The manager, its statuses from one status reply with these devices.
    RuzodaManager &managerWith(const json &devices)
    {
        // The script has to be in place before the manager exists, because the refresh below is
        // answered from it.
        scriptReplies({ { "status", json::array({ { { "reply", reply({ { "devices", devices } }) } } }) } });
        RuzodaManager &manager = makeManager();
        // With an empty list no refresh is awaited, so the test starts without any status and the
        // sums over connected devices are zero.
        if (!devices.empty())
            await(manager.refreshStatus());
        return manager;
    }

    // Destroys the state made by an earlier call, so references from before are dead afterwards.
    // The clock lambda reads m_now at each call, which lets step() move time for a state that
    // already exists. The zone is fixed at construction, so testing another zone takes another
    // state.
    State &state(RuzodaManager &manager, const QTimeZone &zone = QTimeZone::utc())
    {
        State::Options options;
        options.clock = [this] { return m_now; };
        options.timeZone = zone;
        m_state = std::make_unique<State>(manager, options);
        return *m_state;
    }

    // A live series under "all" with these rates (in only), one second apart, ending now.
    void liveSeries(State &s, const QList<double> &rates)
    {
        for (double rate : rates) {
            // The outgoing rate is half the incoming one, so a mix-up of the two directions would
            // show in the values.
            s.appendLiveSample(State::kAll, m_now, rate, rate / 2);
            step(1);
        }
        // The loop steps once after the last sample too; stepping back puts the clock on that
        // sample. Five rates end 4 s after the start, with the last one dated exactly now, so a
        // live window ending now still includes it.
        step(-1);
    }

    // Holds one state at a time. As a member of the derived class it is destroyed before the
    // members of the base fixture.
    std::unique_ptr<State> m_state;
};

// The left edge stands for lower and the right edge for upper, with x mapped linearly between
// them. A width of 200 over 20 s gives 10 units a second. The fixed height plays no part in the
// expected values.
State::PlotFrame frame(double left, double width, const QDateTime &lower, const QDateTime &upper)
{
    return { QRectF(left, 0, width, 100), lower, upper };
}

} // namespace

TEST_F(ActivityStateTest, LiveSamplingKeepsOneSamplePerKeyAndPassAndAtMost1200)
{
    // P3 is disconnected but still reports rates of 9, so a sum that wrongly included it would
    // give 159 instead of 150.
    RuzodaManager &manager = managerWith(json::array(
        { device("P1", "Laptop", true, 100, 10), device("P2", "Studio", true, 50, 5), device("P3", "Old", false, 9, 9) }));
    State &s = state(manager);
    // Appearing records the first sample and the tick a second later records the next, which gives
    // the two per key expected below.
    s.onAppear();
    step(1);
    s.onTick();

    struct Case {
        QString key;
        int count;
        double rateIn;
        double rateOut;
    };
    // The "all" key holds the sum over connected devices, 100 + 50 in and 10 + 5 out, next to one
    // key per connected device.
    for (const Case &c : { Case { u"all"_s, 2, 150, 15 }, Case { u"P1"_s, 2, 100, 10 }, Case { u"P2"_s, 2, 50, 5 } }) {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_TRUE(s.liveSamples().contains(c.key));
        const QList<State::Sample> &list = s.liveSamples().at(c.key);
        ASSERT_EQ(list.size(), c.count);
        EXPECT_EQ(list.last().rateIn, c.rateIn);
        EXPECT_EQ(list.last().rateOut, c.rateOut);
        EXPECT_EQ(list.last().date, m_now);
        EXPECT_EQ(list.first().date, m_now.addSecs(-1));
    }
    EXPECT_FALSE(s.liveSamples().contains(u"P3"_s)) << "a device gets samples only while connected";
    // Three commands are expected: one from managerWith(), one from appearing and one from the
    // tick. They run asynchronously, so the check waits instead of reading the count at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().count(u"status"_s) >= 3; }, 10000))
        << "appearing and each tick start a status refresh";

    // History mode: ticks record nothing; appearing still does.
    s.chooseDay(m_now);
    step(1);
    s.onTick();
    EXPECT_EQ(s.liveSamples().at(u"all"_s).size(), 2);
    s.onAppear();
    EXPECT_EQ(s.liveSamples().at(u"all"_s).size(), 3);

    // The cap: 1,205 samples leave the newest 1,200, oldest first.
    const QDateTime start = m_now;
    // Each rate equals its index, so the values left show which samples were dropped: 1,205 -
    // 1,200 = 5, so 0 to 4 go and 5 becomes the first.
    for (int k = 0; k < 1205; ++k)
        s.appendLiveSample(u"X"_s, start.addSecs(k), k, 0);
    const QList<State::Sample> &capped = s.liveSamples().at(u"X"_s);
    ASSERT_EQ(capped.size(), State::kMaxLiveSamples);
    EXPECT_EQ(capped.first().rateIn, 5);
    EXPECT_EQ(capped.last().rateIn, 1204);
}

// The "all" key gets a sample even when the sum runs over no devices. One sample is too few for a
// domain, and the first cumulative point is zero because no gap comes before it.
TEST_F(ActivityStateTest, NothingConnectedGivesOneZeroSampleAndNoDomain)
{
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    s.onAppear();
    ASSERT_EQ(s.samples().size(), 1);
    EXPECT_EQ(s.samples()[0].rateIn, 0);
    EXPECT_EQ(s.sampleDomain(), std::nullopt);
    ASSERT_EQ(s.cumulativePoints().size(), 1);
    EXPECT_EQ(s.cumulativePoints()[0].bytesIn, 0);
    EXPECT_EQ(s.cumulativePoints()[0].bytesOut, 0);
}

TEST_F(ActivityStateTest, WindowBoundsOnANormalAndADaylightSavingDay)
{
    RuzodaManager &manager = managerWith(json::array());
    const QTimeZone berlin("Europe/Berlin");
    // Without time zone data on the machine the zone would be invalid and the daylight saving
    // cases would mean nothing, so the test stops here.
    ASSERT_TRUE(berlin.isValid());
    // An empty day means live mode, where the range counts back from now. With a day set, the
    // window runs from midnight to midnight in the zone and the range has no effect, which is why
    // the day cases carry ranges of 60 and 0.
    struct Case {
        const char *name;
        QTimeZone zone;
        std::optional<QDateTime> day;
        int range;
        QDateTime start;
        QDateTime end;
    };
    const Case cases[] = {
        { "live, one minute", QTimeZone::utc(), std::nullopt, 60, m_now.addSecs(-60), m_now },
        { "live, 15 minutes", QTimeZone::utc(), std::nullopt, 900, m_now.addSecs(-900), m_now },
        { "a normal day", berlin, QDateTime(QDate(2026, 3, 10), QTime(15, 30), berlin), 60,
            QDateTime(QDate(2026, 3, 10), QTime(0, 0), berlin), QDateTime(QDate(2026, 3, 11), QTime(0, 0), berlin) },
        // Clocks go forward at 02:00: the day is 23 hours long.
        { "the spring day", berlin, QDateTime(QDate(2026, 3, 29), QTime(23, 59), berlin), 60,
            QDateTime(QDate(2026, 3, 29), QTime(0, 0), berlin), QDateTime(QDate(2026, 3, 30), QTime(0, 0), berlin) },
        // The autumn day has 25 hours.
        { "the autumn day", berlin, QDateTime(QDate(2026, 10, 25), QTime(0, 10), berlin), 0,
            QDateTime(QDate(2026, 10, 25), QTime(0, 0), berlin), QDateTime(QDate(2026, 10, 26), QTime(0, 0), berlin) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        State &s = state(manager, c.zone);
        s.setRangeSeconds(c.range);
        if (c.day)
            s.chooseDay(*c.day);
        const auto [start, end] = s.windowBounds();
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    State &s = state(manager, berlin);
    s.chooseDay(QDateTime(QDate(2026, 3, 29), QTime(12, 0), berlin));
    const auto [start, end] = s.windowBounds();
    // The end has to come from the next calendar date. Adding 24 hours to this midnight would land
    // at 01:00 on 30 March, and on the autumn day at 23:00 of the same date.
    EXPECT_EQ(start.secsTo(end), 23 * 3600);
    s.goLive();
    s.setRangeSeconds(0);
    // Range 0 stands for everything recorded. The test asks only that the lower bound lies far
    // before any sample, not for an exact date.
    EXPECT_LT(s.windowBounds().first, QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)) << "no lower bound";
}

TEST_F(ActivityStateTest, SeriesAndSampleDomainInBothModes)
{
    // The first "all" sample is a day and a minute old, so it belongs to yesterday; the other two
    // fall on today. P1 has one sample, and P2 none, although P2 gets a live sample below. That
    // shows the live and stored series are kept apart.
    const json hist = { { "all",
                            { { { "t", ref(-86400 - 60) }, { "i", 1 }, { "o", 2 } }, { { "t", ref(-3600) }, { "i", 10 }, { "o", 20 } },
                                { { "t", ref(-1800) }, { "i", 30 }, { "o", 40 } } } },
        { "P1", { { { "t", ref(-1800) }, { "i", 7 }, { "o", 8 } } } } };
    seed(json::array(), hist);
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    liveSeries(s, { 1, 2, 3, 4, 5 });
    s.appendLiveSample(u"P2"_s, m_now, 9, 9);

    // rates lists the expected incoming rates in series order, and domain says whether the series
    // spans enough time for a chart axis.
    struct Case {
        const char *name;
        QString device;
        int range;
        std::optional<QDateTime> day;
        QList<double> rates;
        bool domain;
    };
    // Both window bounds are inclusive: with range 2, the samples at now - 2, now - 1 and now are
    // kept, giving 3, 4, 5. The first history case also uses range 2 and still gets samples from
    // an hour and half an hour ago, as a chosen day ignores the range.
    const Case cases[] = {
        { "live, all", u"all"_s, 60, std::nullopt, { 1, 2, 3, 4, 5 }, true },
        { "live, the last three seconds", u"all"_s, 2, std::nullopt, { 3, 4, 5 }, true },
        { "live, All keeps every sample", u"all"_s, 0, std::nullopt, { 1, 2, 3, 4, 5 }, true },
        { "live, one sample: no domain", u"P2"_s, 60, std::nullopt, { 9 }, false },
        { "live, a device without samples", u"P9"_s, 60, std::nullopt, {}, false },
        { "history, today", u"all"_s, 2, m_now, { 10, 30 }, true },
        { "history, yesterday", u"all"_s, 60, m_now.addDays(-1), { 1 }, false },
        { "history, one device", u"P1"_s, 60, m_now, { 7 }, false },
        { "history, a key without samples", u"P2"_s, 60, m_now, {}, false },
    };
    // One state serves all cases, so each sets device, range and mode anew. Without goLive() a day
    // chosen by an earlier case would still be in force.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.setSelectedDevice(c.device);
        s.setRangeSeconds(c.range);
        if (c.day)
            s.chooseDay(*c.day);
        else
            s.goLive();
        QList<double> rates;
        for (const State::Sample &sample : s.samples())
            rates.append(sample.rateIn);
        EXPECT_EQ(rates, c.rates);
        EXPECT_EQ(s.sampleDomain().has_value(), c.domain);
        if (c.domain) {
            // The domain spans the samples themselves and not the window around them, so the chart
            // has no empty margin where nothing was recorded.
            EXPECT_EQ(s.sampleDomain()->lower, s.samples().first().date);
            EXPECT_EQ(s.sampleDomain()->upper, s.samples().last().date);
        }
    }
    // The list's order decides: a last sample dated before the first gives no domain.
    s.goLive();
    s.appendLiveSample(u"Q"_s, m_now, 1, 1);
    s.appendLiveSample(u"Q"_s, m_now.addSecs(-5), 1, 1);
    s.setSelectedDevice(u"Q"_s);
    s.setRangeSeconds(0);
    EXPECT_EQ(s.samples().size(), 2);
    EXPECT_EQ(s.sampleDomain(), std::nullopt);
}

TEST_F(ActivityStateTest, TheCumulativeSeriesMultipliesEachRateByTheWholeGapBeforeIt)
{
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    s.setRangeSeconds(0);
    // after is the number of seconds since the previous step, and the byte fields are the running
    // totals expected at that step.
    struct Step {
        double after;
        double rateIn;
        double rateOut;
        double bytesIn;
        double bytesOut;
    };
    // A visit of 50 seconds to a day leaves a gap that the next rate fills whole.
    const Step steps[] = { { 0, 100, 10, 0, 0 }, { 1, 100, 10, 100, 10 }, { 2, 50, 0, 200, 10 }, { 50, 10, 1, 700, 60 } };
    // Each point adds its own rate times the seconds since the point before. Incoming: 0, then 100
    // × 1 = 100, then 50 × 2 more = 200, then 10 × 50 more = 700. Outgoing ends at 10 + 0 + 50 =
    // 60. The rate of the first sample adds nothing.
    for (const Step &st : steps) {
        step(st.after);
        s.appendLiveSample(State::kAll, m_now, st.rateIn, st.rateOut);
    }
    const QList<State::CumPoint> points = s.cumulativePoints();
    ASSERT_EQ(points.size(), 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(points[k].bytesIn, steps[k].bytesIn);
        EXPECT_DOUBLE_EQ(points[k].bytesOut, steps[k].bytesOut);
        EXPECT_EQ(points[k].date, s.samples()[k].date);
    }
    EXPECT_NE(points[0].id, s.cumulativePoints()[0].id) << "points are built afresh each time";
}

TEST_F(ActivityStateTest, ItemBucketsSpreadTransfersOverAtMostThirteenBars)
{
    // Expected bars are given as offsets from the first transfer, since the bars are anchored
    // there and not on round clock times. Times without a transfer yield no entry: 60 s apart
    // gives two buckets, not a row of empty ones.
    struct Case {
        const char *name;
        json events;
        QList<std::tuple<double, qint64, qint64>> buckets; // seconds after the first, scraps, files
    };
    // Taken once, so the seeded dates and the expected starts share the same origin.
    const double t0 = ref(-100);
    // The received item with an empty peer counts for P1, while the one from P2 does not. In the
    // files case the counts 0, 1 and 7 add up to 1 + 1 + 7 = 9, as a count of zero is raised to
    // one and the connection event is left out.
    const Case cases[] = {
        { "one transfer", json::array({ event(t0, "sent", "P1") }), { { 0, 1, 0 } } },
        { "5 s apart", json::array({ event(t0, "sent", "P1"), event(t0 + 5, "received", "") }), { { 0, 1, 0 }, { 5, 1, 0 } } },
        { "60 s apart", json::array({ event(t0, "sent", "P1"), event(t0 + 60, "sent", "P1") }), { { 0, 1, 0 }, { 60, 1, 0 } } },
        { "files count at least one",
            json::array({ event(t0, "sent", "P1", "Studio", "Sent 2 files", "files", 0),
                event(t0 + 0.5, "sent", "P1", "Studio", "Sent a file", "files", 1),
                event(t0 + 0.9, "received", "", "Studio", "7 files", "files", 7),
                event(t0 + 0.95, "connected", "P1", "Studio", "Connected") }),
            { { 0, 0, 9 } } },
        { "link events only", json::array({ event(t0, "connected", "P1"), event(t0 + 3, "paused", "P1") }), {} },
        { "another device's transfers", json::array({ event(t0, "sent", "P2") }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seed(c.events);
        RuzodaManager &manager = managerWith(json::array());
        State &s = state(manager);
        // Range 0 keeps transfers from 100 s ago inside the window; a one-minute window would cut
        // them off.
        s.setRangeSeconds(0);
        s.setSelectedDevice(u"P1"_s);
        const QList<State::ItemBucket> buckets = s.itemBuckets();
        ASSERT_EQ(buckets.size(), c.buckets.size());
        for (qsizetype k = 0; k < buckets.size(); ++k) {
            const auto [after, scraps, files] = c.buckets[k];
            // The expected start goes through the same conversion from seconds as the seeded date,
            // so fractions of a second round alike.
            EXPECT_EQ(buckets[k].start, Ruzoda::fromReferenceSeconds(t0 + after));
            EXPECT_EQ(buckets[k].scraps, scraps);
            EXPECT_EQ(buckets[k].files, files);
        }
    }
}

TEST_F(ActivityStateTest, SummaryFiguresFollowTheSelectedStatusOrTheConnectedSums)
{
    // The event from 120 s ago lies outside the default live window, so it is missing from the
    // live counts and appears only once the whole day is chosen. The file transfer has no peer and
    // therefore counts for each selection.
    seed(json::array({ event(ref(-120), "sent", "P1", "Laptop", "Old"), event(ref(-30), "sent", "P1", "Laptop", "Sent hello"),
        event(ref(-20), "received", "", "Studio", "Received 3 files", "files", 3),
        event(ref(-3), "sent", "P2", "Studio", "Sent notes") }));
    json laptop = device("P1", "Laptop", true, 2000, 0);
    laptop["totalIn"] = 5000;
    laptop["totalOut"] = 700;
    json studio = device("P2", "Studio", true, 1024, 1024);
    studio["totalIn"] = 1;
    // The large rates and the total of 42 would stand out at once if a disconnected device entered
    // the sums. Selecting P3 itself does show them.
    json gone = device("P3", "Gone", false, 99999, 99999);
    gone["totalIn"] = 42;
    RuzodaManager &manager = managerWith(json::array({ laptop, studio, gone }));
    State &s = state(manager);

    struct Case {
        const char *name;
        QString device;
        double rateIn;
        double rateOut;
        qint64 totalIn;
        bool transferring;
        QString lastText;
        bool recent;
        qint64 scraps;
        qint64 files;
    };
    // A recent transfer needs both a running transfer and a new enough item. "Sent notes" is 3 s
    // old and shows for all devices, at 3,024 bytes a second, but not for the studio, whose rates
    // do not exceed 1,024. The laptop is transferring, but its last item is 20 s old.
    const Case cases[] = {
        { "all devices", u"all"_s, 3024, 1024, 5001, true, u"Sent notes"_s, true, 2, 3 },
        { "the laptop", u"P1"_s, 2000, 0, 5000, true, u"Received 3 files"_s, false, 1, 3 },
        // Exactly 1,024 bytes a second is no transfer.
        { "the studio", u"P2"_s, 1024, 1024, 1, false, u"Sent notes"_s, false, 1, 3 },
        { "a disconnected status still counts", u"P3"_s, 99999, 99999, 42, true, u"Received 3 files"_s, false, 0, 3 },
        { "no status: the sums", u"P9"_s, 3024, 1024, 5001, true, u"Received 3 files"_s, false, 0, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.setSelectedDevice(c.device);
        const State::Summary sum = s.summary();
        EXPECT_EQ(sum.rateIn, c.rateIn);
        EXPECT_EQ(sum.rateOut, c.rateOut);
        EXPECT_EQ(sum.totalIn, c.totalIn);
        EXPECT_EQ(sum.transferring, c.transferring);
        ASSERT_TRUE(sum.lastTransfer);
        EXPECT_EQ(sum.lastTransfer->text, c.lastText);
        EXPECT_EQ(sum.showRecentTransfer, c.recent);
        EXPECT_EQ(sum.scrapsInWindow, c.scraps);
        EXPECT_EQ(sum.filesInWindow, c.files);
    }
    s.setSelectedDevice(u"all"_s);
    s.chooseDay(m_now);
    EXPECT_FALSE(s.summary().transferring) << "history mode never transfers";
    EXPECT_EQ(s.summary().scrapsInWindow, 3) << "the day holds the older transfer too";
}

TEST_F(ActivityStateTest, TheHoveredSampleIsTheClosestAndATieKeepsTheEarlier)
{
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    // With range 0 the series keeps samples dated ahead of the clock, which this test needs: the
    // clock stays at t0 while the samples reach t0 + 20 s.
    s.setRangeSeconds(0);
    const QDateTime t0 = m_now;
    s.appendLiveSample(State::kAll, t0, 1, 0);
    s.appendLiveSample(State::kAll, t0.addSecs(10), 2, 0);
    s.appendLiveSample(State::kAll, t0.addSecs(20), 3, 0);
    EXPECT_EQ(s.hoveredSample(), std::nullopt);
    const State::PlotFrame f = frame(0, 200, t0, t0.addSecs(20));
    struct Case {
        double x;
        std::optional<double> rate;
    };
    // x 50 is t0 + 5 s, exactly between the first two samples.
    for (const Case &c : { Case { 0, 1 }, Case { 50, 1 }, Case { 51, 2 }, Case { 140, 2 }, Case { 160, 3 }, Case { 1e6, 3 } }) {
        SCOPED_TRACE(c.x);
        s.updateHover(QPointF(c.x, 10), f);
        ASSERT_TRUE(s.hoveredSample());
        EXPECT_EQ(s.hoveredSample()->rateIn, *c.rate);
    }
    s.updateHover(std::nullopt, f);
    EXPECT_EQ(s.hoverDate(), std::nullopt);
    // A hover left over from a longer series still finds the one sample of the next.
    s.updateHover(QPointF(150, 0), f);
    // Changing the device leaves the hover date alone, here t0 + 15 s, so the lookup runs against
    // the new series.
    s.setSelectedDevice(u"P"_s);
    s.appendLiveSample(u"P"_s, t0, 8, 0);
    ASSERT_TRUE(s.hoveredSample());
    EXPECT_EQ(s.hoveredSample()->rateIn, 8);
}

TEST_F(ActivityStateTest, LogRowsKeepTheNewest150AndFilterTrimmedAndLowercased)
{
    json events = json::array();
    // Midnight is taken in UTC because the state also uses UTC here; both the day selection and
    // the time-of-day filter depend on that zone.
    const QDateTime dayStart = QDateTime(m_now.date(), QTime(0, 0), Qt::UTC);
    // One item a minute from 00:00 to 06:39, so none of them has a time starting with 14:03, and
    // exactly ten, 02:10 to 02:19, contain "02:1".
    for (int k = 0; k < 400; ++k)
        events.push_back(event(Ruzoda::referenceSeconds(dayStart.addSecs(k * 60)), "sent", "P1", "Laptop", "Sent item"));
    events.push_back(event(Ruzoda::referenceSeconds(dayStart.addSecs(14 * 3600 + 3 * 60 + 30)), "received", "", "Office Mac",
        "Received \"Plan\""));
    events.push_back(event(Ruzoda::referenceSeconds(dayStart.addSecs(-3600)), "connected", "P2", "Studio", "Connected"));
    seed(events);
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);

    struct Case {
        const char *name;
        QString device;
        std::optional<QDateTime> day;
        QString filter;
        QString query;
        qsizetype matching;
        qsizetype shown;
        QString count;
    };
    // Live rows are not limited to the chart's window: all 402 match, although most lie hours away
    // from now. P1 gets its own 400 plus the item without a peer. The day drops the one from the
    // evening before. The filter matches names and times, and its trimming removes spaces and tabs
    // but not line breaks.
    const Case cases[] = {
        { "everything, live", u"all"_s, std::nullopt, u""_s, u""_s, 402, 150, u"402 · 150 shown"_s },
        { "one device passes items of no device", u"P1"_s, std::nullopt, u""_s, u""_s, 401, 150, u"401 · 150 shown"_s },
        { "the selected day only", u"all"_s, m_now, u""_s, u""_s, 401, 150, u"401 · 150 shown"_s },
        { "trimmed and lowercased", u"all"_s, std::nullopt, u" \tOFFICE mac  "_s, u"office mac"_s, 1, 1, u"1"_s },
        { "by time of day", u"all"_s, std::nullopt, u"14:03"_s, u"14:03"_s, 1, 1, u"1"_s },
        { "by minute of the sent items", u"all"_s, std::nullopt, u"02:1"_s, u"02:1"_s, 10, 10, u"10"_s },
        { "blanks only count as empty", u"all"_s, m_now.addDays(-1), u"   "_s, u""_s, 1, 1, u"1"_s },
        { "no match", u"all"_s, std::nullopt, u"nothing like it"_s, u"nothing like it"_s, 0, 0, u""_s },
        { "a line break stays", u"all"_s, std::nullopt, u"sent\n"_s, u"sent\n"_s, 0, 0, u""_s },
        { "a very long filter", u"all"_s, std::nullopt, QString(5000, u'x'), QString(5000, u'x'), 0, 0, u""_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.setSelectedDevice(c.device);
        if (c.day)
            s.chooseDay(*c.day);
        else
            s.goLive();
        s.setLogFilter(c.filter);
        const State::LogRows rows = s.logRows();
        EXPECT_EQ(rows.query, c.query);
        EXPECT_EQ(rows.matching.size(), c.matching);
        EXPECT_EQ(rows.shown.size(), c.shown);
        // The "shown" part appears only when rows are cut off, and no match gives an empty text
        // instead of a zero.
        EXPECT_EQ(s.logCountText(rows), c.count);
        if (!rows.shown.isEmpty()) {
            EXPECT_EQ(rows.shown.last().id, rows.matching.last().id) << "the newest are shown";
            // The shown rows are the tail of the matching ones: with 402 matching and 150 shown,
            // they start at index 252.
            EXPECT_EQ(rows.shown.first().id, rows.matching[rows.matching.size() - rows.shown.size()].id) << "oldest first";
        }
    }
    EXPECT_EQ(s.timeText(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC)), u"09:05:07"_s);
    // This replaces the state behind s, so s must not be used from here on. 23:00 UTC is 08:00 the
    // next morning in Tokyo.
    State &tokyo = state(manager, QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(tokyo.timeText(QDateTime(QDate(2026, 3, 1), QTime(23, 0, 0), Qt::UTC)), u"08:00:00"_s) << "in the user's zone";
}

TEST_F(ActivityStateTest, FormatRate)
{
    struct Case {
        double rate;
        QString text;
    };
    // Fractions are cut off, not rounded, so 1.9 is the singular "1 byte" and 999.99 stays at 999.
    // Negative values and NaN give zero. Units are decimal: 1,536 bytes round to 2 KB. A rate
    // beyond 64 bits is held at the largest qint64, which reads as 9,223,372.04 TB.
    for (const Case &c : { Case { 0, u"0 B/s"_s }, Case { 0.4, u"0 B/s"_s }, Case { 0.5, u"0 B/s"_s }, Case { -5, u"0 B/s"_s },
             Case { std::nan(""), u"0 B/s"_s }, Case { 1.9, u"1 byte/s"_s }, Case { 999.99, u"999 bytes/s"_s },
             Case { 1536.9, u"2 KB/s"_s }, Case { 2.5e6, u"2.5 MB/s"_s }, Case { 1e30, u"9,223,372.04 TB/s"_s } }) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(State::formatRate(c.rate), c.text);
    }
}

TEST_F(ActivityStateTest, GestureHandlersPanPinchAndHover)
{
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    const QDateTime t0 = m_now;
    // 200 units cover 60 s, and the plot begins at x 40, so positions must have the left edge
    // taken off before they are scaled.
    const State::PlotFrame f = frame(40, 200, t0, t0.addSecs(60));

    // Nothing to pan or pinch: not zoomed and fewer than two samples.
    s.panChanged(100, f);
    s.pinchChanged(2);
    EXPECT_EQ(s.zoomDomain(), std::nullopt);
    EXPECT_EQ(s.pinchStartDomain(), std::nullopt);

    s.setRangeSeconds(0);
    s.appendLiveSample(State::kAll, t0, 1, 1);
    s.appendLiveSample(State::kAll, t0.addSecs(60), 1, 1);
    struct Pinch {
        const char *name;
        double magnification;
        double span;
    };
    // The new span is the base span divided by the magnification: 60 / 2 = 30. Values below 0.2,
    // and NaN, act as 0.2 and give 60 / 0.2 = 300. A huge value would shrink the span to almost
    // nothing, so it stops at 2 s.
    for (const Pinch &p : { Pinch { "zoom in twice", 2, 30 }, Pinch { "0.1 acts as 0.2", 0.1, 300 }, Pinch { "zero", 0, 300 },
             Pinch { "negative", -3, 300 }, Pinch { "NaN", std::nan(""), 300 }, Pinch { "huge: 2 s at least", 1e9, 2 } }) {
        SCOPED_TRACE(p.name);
        // No pinchEnded() between the cases: each magnification applies to the base of 60 s and
        // not to the previous result. If they compounded, the second case would give 30 / 0.2 =
        // 150.
        s.pinchChanged(p.magnification);
        ASSERT_TRUE(s.zoomDomain());
        EXPECT_DOUBLE_EQ(s.zoomDomain()->seconds(), p.span);
        // Half the span in milliseconds is span × 500, so lower plus that is the middle, which
        // must stay at t0 + 30 s.
        EXPECT_EQ(s.zoomDomain()->lower.addMSecs(qint64(p.span * 500)), t0.addSecs(30)) << "centred on the base";
        EXPECT_EQ(s.pinchStartDomain(), (State::DateRange { t0, t0.addSecs(60) })) << "the base holds for the whole pinch";
    }
    s.pinchEnded();
    EXPECT_EQ(s.pinchStartDomain(), std::nullopt);
    // Ending a pinch drops its base but keeps the zoom, so without this reset the next pinch would
    // start from the 2 s span left by the last case.
    s.resetZoom();
    s.pinchChanged(2);
    s.pinchEnded();
    EXPECT_EQ(s.zoomDomain(), (State::DateRange { t0.addSecs(15), t0.addSecs(45) }));
    s.pinchChanged(0.5);
    s.pinchEnded();
    EXPECT_EQ(s.zoomDomain(), (State::DateRange { t0, t0.addSecs(60) })) << "a new pinch starts from the zoom";
    s.pinchChanged(2);
    s.pinchEnded();

    // Panning: half the plot to the right moves half a span earlier, measured from the start.
    const State::DateRange zoomed = *s.zoomDomain();
    s.panChanged(50, f);
    s.panChanged(100, f);
    // The distance is the total since the pan began: 100 of 200 units is half of the 30 s span, so
    // 15 s. Adding up the two calls would give 7.5 + 15 = 22.5 s instead.
    EXPECT_EQ(s.zoomDomain(), (State::DateRange { zoomed.lower.addSecs(-15), zoomed.upper.addSecs(-15) }));
    EXPECT_EQ(s.panStartDomain(), zoomed);
    // Still the same pan, so the full width to the left counts from the start domain and lands 30
    // s later than it, not 30 s later than the last position.
    s.panChanged(-200, f);
    EXPECT_EQ(s.zoomDomain(), (State::DateRange { zoomed.lower.addSecs(30), zoomed.upper.addSecs(30) }));
    const std::optional<State::DateRange> before = s.zoomDomain();
    s.panChanged(100, frame(40, 0, t0, t0.addSecs(60)));
    EXPECT_EQ(s.zoomDomain(), before) << "a plot without width changes nothing";
    s.panEnded();
    EXPECT_EQ(s.panStartDomain(), std::nullopt);

    // Hover: x over the plot, from its left edge.
    s.updateHover(QPointF(140, 5), f);
    // x 140 is 100 units past the left edge, half of the width, and so half of 60 s.
    EXPECT_EQ(s.hoverDate(), t0.addSecs(30));
    s.updateHover(QPointF(140, 5), frame(40, 0, t0, t0.addSecs(60)));
    EXPECT_EQ(s.hoverDate(), std::nullopt) << "a plot without width maps to no date";
    s.updateHover(QPointF(40, 5), f);
    EXPECT_EQ(s.hoverDate(), t0);

    // The double click.
    s.resetZoom();
    EXPECT_EQ(s.zoomDomain(), std::nullopt);
    EXPECT_EQ(s.hoverDate(), std::nullopt);
    // With the zoom gone the chart falls back to the span of the samples.
    EXPECT_EQ(s.chartDomain(), s.sampleDomain());
}

TEST_F(ActivityStateTest, BadInputFallsBack)
{
    // Records dated in the future.
    seed(json::array({ event(ref(3600), "sent", "P1", "Laptop", "From the future") }),
        { { "all", { { { "t", ref(7200) }, { "i", 5 }, { "o", 5 } } } } });
    {
        RuzodaManager &manager = managerWith(json::array());
        State &s = state(manager);
        // Adds a live sample dated now. The history check further down still finds only the stored
        // one, so live samples do not leak into a chosen day.
        s.recordLiveSamples();
        EXPECT_TRUE(s.itemBuckets().isEmpty()) << "the live window ends now";
        const State::DayRange range = s.dayRange();
        EXPECT_EQ(range.earliest, m_now) << "records only after now: both ends now";
        EXPECT_EQ(range.latest, m_now);
        s.chooseDay(m_now);
        ASSERT_EQ(s.samples().size(), 1) << "the future sample is still today's";
        EXPECT_EQ(s.samples()[0].rateIn, 5);
    }
    {
        // The rate of 5,000 is needed because a recent transfer shows only while something is
        // transferring.
        RuzodaManager &manager = managerWith(json::array({ device("P1", "Laptop", true, 5000, 0) }));
        State &s = state(manager);
        EXPECT_TRUE(s.summary().showRecentTransfer) << "an event dated in the future counts as recent";
        s.setSelectedDevice(u"P-forgotten"_s);
        EXPECT_EQ(s.summaryTitle(), u"All devices"_s) << "a device without a status falls back to all";
        EXPECT_EQ(s.summary().rateIn, 5000);
        // Its own save of the refreshed history lands before the file is spoilt below.
        await(manager.saveActivityIfDirty());
    }
    // An activity file that cannot be read: no history at all.
    writeState(kActivity, "{not json");
    RuzodaManager &manager = managerWith(json::array());
    State &s = state(manager);
    EXPECT_TRUE(s.logRows().matching.isEmpty());
    // With no records to set the start, the day range reaches back 30 days.
    EXPECT_EQ(s.dayRange().earliest, m_now.addDays(-30));
    s.chooseDay(m_now);
    EXPECT_TRUE(s.samples().isEmpty());
    EXPECT_TRUE(s.itemBuckets().isEmpty());
    EXPECT_TRUE(s.cumulativePoints().isEmpty());
}
