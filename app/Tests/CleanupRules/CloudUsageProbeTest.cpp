// The cloud usage probe with du stand-ins that wait at a gate the test opens.
#include "CleanupRules/CloudUsageProbe.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "CleanupFixtures.h"
#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Well above the five seconds after which a stuck du is ended, so a refresh with one hanging
// folder still fits in.
constexpr int kCloudUsageProbeWaitMs = 30000;

// Replaces du with a script that blocks until a gate file with the folder's name exists, so a test
// decides when and in which order measurements end. The script takes the folder from its second
// argument and the gate's name from the last part of that path. A gate stays open once made: to
// hold a second measurement of the same name, the test has to remove the file first.
class CloudUsageProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = m_home.file(u"du-starts"_s);
        m_gates = m_home.file(u"gates"_s);
        ASSERT_TRUE(QDir().mkpath(m_gates));
        // Notes its start, waits for the gate named after the folder, which holds the exit status
        // and the KiB to print.
        ASSERT_TRUE(CleanupFixtures::writeScript(m_home.file(u"gated-du"_s), uR"(name="${2##*/}"
echo "$name" >>"%1"
while [ ! -e "%2/$name" ]; do sleep 0.05; done
read -r code kib <"%2/$name"
printf '%s\t%s\n' "$kib" "$2"
exit "$code")"_s.arg(m_log, m_gates)));
        // The override is static and outlives the fixture, so TearDown takes it back; otherwise
        // later tests would measure with this script.
        PlatformTools::setToolPathForTesting(Tool::Du, m_home.file(u"gated-du"_s));
    }
    void TearDown() override
    {
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    }
    // Names in the order in which the scripts began, over all refreshes of the test. The list is
    // empty while the log doesn't exist yet.
    QStringList starts() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The size is in KiB, as du -k prints it: 1024 here becomes 1024 * 1024 = 1048576 bytes in the
    // probe. A code other than 0 makes the script print its line and then fail.
    void open(const QString &name, int code = 0, qint64 kib = 4)
    {
        QFile gate(m_gates + u'/' + name);
        ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
        gate.write(QByteArray::number(code) + ' ' + QByteArray::number(kib) + '\n');
    }
    // The folder need not exist, since the script only repeats its path.
    QString path(const QString &name) const
    {
        return u"/cloud/"_s + name;
    }
    bool waitForStarts(qsizetype count) const
    {
        // Tests for at least `count`, because several starts can be logged between two polls.
        // qWaitFor keeps the event loop running, which the probe needs to make progress.
        return QTest::qWaitFor([&] { return starts().size() >= count; }, kCloudUsageProbeWaitMs);
    }
    static bool waitForRefresh(const CloudUsageProbe &probe)
    {
        return QTest::qWaitFor([&] { return !probe.isRefreshing(); }, kCloudUsageProbeWaitMs);
    }

    TempHome m_home;
    QString m_log;
    QString m_gates;
};

TEST_F(CloudUsageProbeTest, FourMeasureAtOnceAndTheNextStartsWhenOneEnds)
{
    CloudUsageProbe probe;
    const QStringList names = { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s };
    QStringList paths;
    for (const QString &name : names)
        paths << path(name);
    probe.refresh(paths);
    EXPECT_TRUE(probe.isRefreshing());
    ASSERT_TRUE(waitForStarts(4));
    // No fifth while all four are at their gates.
    QTest::qWait(500);
    // The four scripts run side by side and may log in any order, so the names are sorted before
    // comparing.
    QStringList started = starts();
    started.sort();
    EXPECT_EQ(started, (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));

    open(u"a"_s, 0, 1024);
    ASSERT_TRUE(waitForStarts(5));
    // One ended measurement frees one place, and the next path in list order takes it.
    EXPECT_EQ(starts().value(4), u"e"_s);
    // Leaves time for a sixth start to show, which would mean that more than four ran at once.
    QTest::qWait(300);
    EXPECT_EQ(starts().size(), 5);
    EXPECT_TRUE(probe.isRefreshing());
    for (const QString &name : names.mid(1))
        open(name, 0, 2);
    ASSERT_TRUE(waitForRefresh(probe));
    EXPECT_EQ(probe.sizesByPath().value(path(u"a"_s)), std::optional<qint64>(1048576));
    for (const QString &name : names.mid(1))
        EXPECT_EQ(probe.sizesByPath().value(path(name)), std::optional<qint64>(2048)) << name.toStdString();
    EXPECT_EQ(probe.sizesByPath().size(), 6);
    EXPECT_TRUE(probe.lastRefresh().has_value());
}

TEST_F(CloudUsageProbeTest, AFolderReadInPartOrNotANumberHasNoValue)
{
    CloudUsageProbe probe;
    // The gates are open before the refresh, so no script waits. "partial" prints 800 but exits
    // with 1 and gets no value; "whole" exits with 0 and gives 800 * 1024 = 819200 bytes.
    open(u"partial"_s, 1, 800);
    open(u"whole"_s, 0, 800);
    open(u"missing"_s, 2, 0);
    probe.refresh({ path(u"partial"_s), path(u"whole"_s), path(u"missing"_s) });
    ASSERT_TRUE(waitForRefresh(probe));
    EXPECT_EQ(probe.sizesByPath().value(path(u"partial"_s)), std::nullopt);
    EXPECT_EQ(probe.sizesByPath().value(path(u"whole"_s)), std::optional<qint64>(800 * 1024));
    EXPECT_EQ(probe.sizesByPath().value(path(u"missing"_s)), std::nullopt);
    // value() gives nullopt for an absent path too; the count shows that the failed folders have
    // entries of their own.
    EXPECT_EQ(probe.sizesByPath().size(), 3);
}

TEST_F(CloudUsageProbeTest, AHangingMeasurementEndsAfterFiveSeconds)
{
    CloudUsageProbe probe;
    open(u"quick"_s, 0, 3);
    probe.refresh({ path(u"stuck"_s), path(u"quick"_s) });
    // Its watchdog ends the stuck one; the refresh then completes without its value.
    ASSERT_TRUE(waitForRefresh(probe));
    // With 1 as the fallback, nullopt proves that there is an entry without a size; an absent path
    // would give 1.
    EXPECT_EQ(probe.sizesByPath().value(path(u"stuck"_s), 1), std::nullopt);
    EXPECT_TRUE(probe.sizesByPath().contains(path(u"stuck"_s)));
    EXPECT_EQ(probe.sizesByPath().value(path(u"quick"_s)), std::optional<qint64>(3072));
}

TEST_F(CloudUsageProbeTest, OldValuesStayUntilTheNewOnesArrive)
{
    CloudUsageProbe probe;
    open(u"kept"_s, 0, 1);
    open(u"dropped"_s, 0, 1);
    probe.refresh({ path(u"kept"_s), path(u"dropped"_s) });
    ASSERT_TRUE(waitForRefresh(probe));
    // Closes this gate again, so the second measurement of the same folder waits and the state in
    // between can be looked at.
    QFile::remove(m_gates + u"/kept"_s);

    QSignalSpy published(&probe, &CloudUsageProbe::lastRefreshChanged);
    probe.refresh({ path(u"kept"_s), path(u"new"_s) });
    EXPECT_TRUE(probe.isRefreshing());
    // While measuring: the old value, the dropped path still there, the new one without a value.
    EXPECT_EQ(probe.sizesByPath().value(path(u"kept"_s)), std::optional<qint64>(1024));
    EXPECT_TRUE(probe.sizesByPath().contains(path(u"dropped"_s)));
    ASSERT_TRUE(probe.sizesByPath().contains(path(u"new"_s)));
    EXPECT_EQ(probe.sizesByPath().value(path(u"new"_s)), std::nullopt);
    // The log already holds two starts from the first refresh, so four means that both new
    // measurements are running.
    ASSERT_TRUE(waitForStarts(4));
    EXPECT_EQ(published.size(), 0);

    open(u"kept"_s, 0, 9);
    open(u"new"_s, 0, 5);
    ASSERT_TRUE(waitForRefresh(probe));
    // The finished refresh replaces the sizes as a whole: the dropped path is gone, 9 KiB gives
    // 9216 and 5 KiB gives 5120.
    EXPECT_EQ(probe.sizesByPath(), (CloudUsageProbe::Sizes { { path(u"kept"_s), 9216 }, { path(u"new"_s), 5120 } }));
}

TEST_F(CloudUsageProbeTest, AnEmptyListClearsAtOnceAndLeavesTheFlagAlone)
{
    CloudUsageProbe probe;
    probe.refresh({ path(u"held"_s) });
    ASSERT_TRUE(waitForStarts(1));
    // An empty list doesn't cancel the measurement under way. Its result still arrives later and
    // fills the sizes that were just cleared.
    probe.refresh({});
    EXPECT_TRUE(probe.sizesByPath().isEmpty());
    EXPECT_TRUE(probe.lastRefresh().has_value());
    EXPECT_TRUE(probe.isRefreshing());
    open(u"held"_s, 0, 1);
    ASSERT_TRUE(waitForRefresh(probe));
    EXPECT_EQ(probe.sizesByPath().value(path(u"held"_s)), std::optional<qint64>(1024));
}

TEST_F(CloudUsageProbeTest, OverlappingRefreshesEachPublishTheirOwn)
{
    CloudUsageProbe probe;
    QSignalSpy published(&probe, &CloudUsageProbe::lastRefreshChanged);
    probe.refresh({ path(u"slow"_s) });
    ASSERT_TRUE(waitForStarts(1));
    open(u"fast"_s, 0, 2);
    probe.refresh({ path(u"fast"_s) });
    // The first to finish clears the flag, though the other still measures.
    ASSERT_TRUE(waitForRefresh(probe));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(probe.sizesByPath(), (CloudUsageProbe::Sizes { { path(u"fast"_s), 2048 } }));
    open(u"slow"_s, 0, 7);
    // The flag is already false here, so waiting for it would return at once; the signal count
    // shows the second publication. The refresh that ends last wins, even though it was started
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() == 2; }, kCloudUsageProbeWaitMs));
    EXPECT_EQ(probe.sizesByPath(), (CloudUsageProbe::Sizes { { path(u"slow"_s), 7168 } }));
}

TEST_F(CloudUsageProbeTest, AProbeThatIsGonePublishesNothing)
{
    auto probe = std::make_unique<CloudUsageProbe>();
    probe->refresh({ path(u"late"_s) });
    ASSERT_TRUE(waitForStarts(1));
    // The probe is destroyed while its script still waits. Nothing is left to compare afterwards:
    // the test is about the late result not reaching the deleted object.
    probe.reset();
    open(u"late"_s, 0, 1);
    // The du ends and its result goes nowhere.
    QTest::qWait(500);
}

TEST(CloudUsageProbeRealDuTest, MeasuresAsDuDoes)
{
    TempHome home;
    // Uses the real du, as this test is outside the fixture with the override. The space, the
    // quote and the $HOME in the name must reach du without a shell changing them.
    const QString folder = home.file(u"Cloud Drive/it's $HOME"_s);
    ASSERT_TRUE(CleanupFixtures::allocatedFolder(folder, 3 * 1024 * 1024));
    CloudUsageProbe probe;
    probe.refresh({ folder, home.file(u"absent"_s) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.isRefreshing(); }, kCloudUsageProbeWaitMs));
    EXPECT_EQ(probe.sizesByPath().value(folder), CleanupFixtures::duBytes(folder));
    EXPECT_EQ(probe.sizesByPath().value(home.file(u"absent"_s), 1), std::nullopt);
}

} // namespace
