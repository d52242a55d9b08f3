/*
 * Runs pruning against restore points really written to a plugged test drive and compares the
 * returned outcome with what is left on disk. Points are built by age relative to the fixture's
 * `now`, saved through the shared store and handed to pruning newest first, so cases can name
 * points by position. One test covers removal by age and number, one removal by space, and one the
 * cap derived from free space. The last goes through the manager's reload, which prunes, stamps
 * the meta file and publishes the remaining points.
 */
#include "RestorePoints/RestorePointPruning.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kDay = 86400;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;

class RestorePointPruningTest : public RestorePointsFixture
{
protected:
    // Points of the given ages (seconds), written to the drive; newest first.
    std::vector<RestorePoint> pointsAged(const std::vector<qint64> &ages)
    {
        std::vector<RestorePoint> points;
        for (const qint64 age : ages) {
            points.push_back(makePoint(age, 0));
            RestorePointStore::shared().persist(points.back());
        }
        // Positions in the test tables rely on this order. A stable sort keeps points of equal age
        // in the order they were made.
        std::stable_sort(points.begin(), points.end(), [](const RestorePoint &a, const RestorePoint &b) {
            return a.createdAt > b.createdAt;
        });
        return points;
    }

    // Evenly spaced ages with both ends included: spread(8, 2 days, 9 days) gives 2, 3, 4 and so
    // on up to 9 days. The divisor is at least 1, so a count of one gives just `from` instead of
    // dividing by zero.
    static std::vector<qint64> spread(int count, qint64 from, qint64 to)
    {
        std::vector<qint64> ages;
        for (int i = 0; i < count; ++i)
            ages.push_back(from + (to - from) * i / std::max(1, count - 1));
        return ages;
    }

    static std::set<QUuid> idsOf(const std::vector<RestorePoint> &points)
    {
        std::set<QUuid> ids;
        for (const RestorePoint &point : points)
            ids.insert(point.id);
        return ids;
    }
};

// Positions index the list from pointsAged(), where 0 is the newest point. They stand in for ids,
// which differ for each point made.
struct PruneCase {
    const char *name;
    std::vector<qint64> ages;
    std::vector<std::size_t> rollingBack; // positions, newest first
    std::vector<std::size_t> removed; // positions, newest first
};

// The cases pin down three limits: 50 points in number, 30 days in age, and a floor of the 5
// newest. Points younger than a day or being rolled back stay even when a limit is exceeded.
TEST_F(RestorePointPruningTest, PointsGoByAgeThenNumberButNeverTheNewestOrTheYoungOrThoseRollingBack)
{
    if (!plugDrive(128))
        GTEST_SKIP() << drive->skipReason().toStdString();
    // Half-open range: positions(50, 60) names 50 to 59, the ten oldest of 60 points.
    const auto positions = [](std::size_t from, std::size_t to) {
        std::vector<std::size_t> list;
        for (std::size_t i = from; i < to; ++i)
            list.push_back(i);
        return list;
    };
    const std::vector<PruneCase> cases {
        { "60 points between 2 and 20 days old", spread(60, 2 * kDay, 20 * kDay), {}, positions(50, 60) },
        { "60 points of the last day", spread(60, 60, kDay - 60), {}, {} },
        { "exactly 50 points, 10 days old", std::vector<qint64>(50, 10 * kDay), {}, {} },
        { "8 points, the 3 oldest 40 days old",
            { kDay * 2, kDay * 2, kDay * 2, kDay * 2, kDay * 2, 40 * kDay, 40 * kDay, 40 * kDay },
            {},
            { 5, 6, 7 } },
        { "old points among the 5 newest stay", { 40 * kDay, 41 * kDay, 42 * kDay, 43 * kDay }, {}, {} },
        { "a 31-day point being rolled back stays",
            { 2 * kDay, 2 * kDay, 2 * kDay, 2 * kDay, 2 * kDay, 31 * kDay, 31 * kDay },
            { 6 },
            { 5 } },
        { "exactly 30 days survives, a second more does not",
            { kDay, kDay, kDay, kDay, kDay, 30 * kDay, 30 * kDay + 1 },
            {},
            { 6 } },
        { "no candidate left above 50 points", std::vector<qint64>(55, kDay - 10), {}, {} },
    };
    for (const PruneCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Survivors of the previous case would otherwise turn up in onDrive().
        QDir(pointsFolder()).removeRecursively();
        const std::vector<RestorePoint> points = pointsAged(c.ages);
        // These small points stay under the default cap, so removals come from age and number
        // alone.
        RestorePointPruning::Input input { points, {}, now, TimeMachineManager::kCapDefaultBytes };
        for (const std::size_t at : c.rollingBack)
            input.rollingBack.insert(points[at].id);
        const RestorePointPruning::Outcome outcome = RestorePointPruning::run(input);
        // Start from the full set and take out what should go, so a point removed by mistake fails
        // as surely as one wrongly kept.
        std::set<QUuid> expected = idsOf(points);
        for (const std::size_t at : c.removed)
            expected.erase(points[at].id);
        EXPECT_EQ(outcome.removedAny, !c.removed.empty());
        EXPECT_EQ(idsOf(outcome.points), expected);
        EXPECT_EQ(idsOf(onDrive()), expected);
        EXPECT_TRUE(std::is_sorted(outcome.points.begin(),
            outcome.points.end(),
            [](const RestorePoint &a, const RestorePoint &b) { return a.createdAt > b.createdAt; }));
    }
}

// Eight points of 4 MiB make at least 32 MiB. With a cap of 26 MiB, one removal leaves about 28
// and a second about 24, so six stay. With 10 MiB the five newest still hold about 20 MiB, but
// they are protected and removal stops there.
TEST_F(RestorePointPruningTest, TheSpacePassRemovesTheOldestUntilTheTreeFitsItsCap)
{
    if (!plugDrive(128))
        GTEST_SKIP() << drive->skipReason().toStdString();
    struct SpaceCase {
        const char *name;
        qint64 cap;
        // How many points stay, and so also the position of the first one removed.
        std::size_t left;
    };
    const std::vector<SpaceCase> cases {
        { "under the cap", 64 * kMiB, 8 },
        { "two removals bring it under", 26 * kMiB, 6 },
        { "only the protected remain above the cap", 10 * kMiB, 5 },
    };
    for (const SpaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(perMac() + u"/.timemachine"_s).removeRecursively();
        const std::vector<RestorePoint> points = pointsAged(spread(8, 2 * kDay, 9 * kDay));
        for (const RestorePoint &point : points) {
            const QString padding = *RestorePointStore::shared().configDirectory(point.id, true) + u"/padding"_s;
            // fallocate reserves real blocks, so the padding counts towards the measured size. A
            // missing tool gives a non-zero result and ends the test here.
            ASSERT_EQ(QProcess::execute(u"fallocate"_s, { u"-l"_s, u"4M"_s, padding }), 0);
        }
        const qint64 before = RestorePointStore::directorySize(perMac() + u"/.timemachine"_s);
        // Only a lower bound, because the point files add a little to the padding.
        EXPECT_GE(before, 32 * kMiB);
        const RestorePointPruning::Outcome outcome = RestorePointPruning::run({ points, {}, now, c.cap });
        ASSERT_EQ(outcome.points.size(), c.left);
        // The newest are the ones left, each with its snapshot folder; the removed lost both.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const bool kept = i < c.left;
            EXPECT_EQ(QFileInfo::exists(pointFile(points[i].id)), kept) << i;
            // Passing false asks for the path without creating the folder, otherwise this check
            // would make what it looks for.
            EXPECT_EQ(QFileInfo::exists(*RestorePointStore::shared().configDirectory(points[i].id, false)), kept) << i;
        }
        EXPECT_EQ(outcome.removedAny, c.left < points.size());
    }
}

TEST_F(RestorePointPruningTest, TheCapFollowsTheDrivesFreeSpace)
{
    // The cap is 2% of the free space, held between 5 and 25 GiB: 500 GiB gives 10, while 2048 GiB
    // would give about 41 and is cut to 25. Both turning points, 250 and 1250 GiB, are listed.
    // Unknown free space gives 15 GiB, unlike zero, which gives the minimum.
    const std::vector<std::pair<std::optional<qint64>, qint64>> cases {
        { std::nullopt, 15 * kGiB },
        { 0, 5 * kGiB },
        { 100 * kGiB, 5 * kGiB },
        { 250 * kGiB, 5 * kGiB },
        { 500 * kGiB, 10 * kGiB },
        { 777 * kGiB, qint64(double(777 * kGiB) * 0.02) },
        { 1250 * kGiB, 25 * kGiB },
        { 2048 * kGiB, 25 * kGiB },
    };
    for (const auto &[available, cap] : cases)
        EXPECT_EQ(TimeMachineManager::spaceCap(available), cap) << available.value_or(-1);
}

TEST_F(RestorePointPruningTest, AReloadPrunesStampsAndPublishesOnlyWhenItRemoved)
{
    if (!plugDrive(128))
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();
    // The oldest is 60 seconds short of a day, so it still counts as young after the clock moves
    // on by 10 seconds below.
    pointsAged(spread(8, kDay / 2, kDay - 60));
    const QString meta = perMac() + u"/.timemachine/meta.json"_s;
    ASSERT_TRUE(reload());
    EXPECT_EQ(manager.points().size(), 8u);
    // Nothing was removed, so no prune time may be recorded.
    EXPECT_EQ(RestorePointStore::shared().readMeta().lastPruneAt, std::nullopt);

    // Ten points now lie on the drive. These two are outside the five newest and past 30 days, so
    // only they go.
    const std::vector<RestorePoint> old = pointsAged({ 40 * kDay, 45 * kDay });
    // A later clock shows that the stamps come from the second reload.
    now = now.addSecs(10);
    ASSERT_TRUE(reload());
    EXPECT_EQ(manager.points().size(), 8u);
    EXPECT_EQ(RestorePointStore::shared().readMeta().lastPruneAt, now);
    EXPECT_EQ(RestorePointStore::shared().readMeta().lastHealAt, now);
    for (const RestorePoint &point : old)
        EXPECT_FALSE(QFileInfo::exists(pointFile(point.id)));
}

} // namespace
