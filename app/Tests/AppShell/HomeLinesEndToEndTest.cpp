// The Home tab's lines that tell the same facts twice, in the simple window over a status file
// the service wrote: the headline judges the startup disk as the storage watch does, and the
// care note's last clean-up is the one the "Last clean-up" tile tells, also after the service
// records a newer one while the window is open.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "Assistant/HomeTexts.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/Views/HeroStatButton.h"
#include "SimpleHome/Views/HomeHeaderRow.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kLinesWaitMs = 60000;
// A few of the status model's polls at the test time scale.
constexpr int kPollsWaitMs = 15000;
constexpr qint64 kGB = 1000000000;

class HomeLinesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        prepareHomeWithoutDrive(m_home, m_env);
    }

    void TearDown() override
    {
        m_harness.reset();
    }

    // The service's status file: the drive set up, the startup disk's figures and levels, and
    // its last clean-up when there is one, as the service writes its time.
    void writeStatus(qint64 freeGB, qint64 totalGB, qint64 warnGB, qint64 criticalGB, const QDateTime &lastRun = {})
    {
        QByteArray status = statusFile(m_home.file(u"Volumes/NVMe"_s), true, true);
        status.replace("\"internal_free_gb\": 100", "\"internal_free_gb\": " + QByteArray::number(freeGB));
        status.replace("\"internal_total_gb\": 500", "\"internal_total_gb\": " + QByteArray::number(totalGB));
        status.replace("\"low_space_warn_gb\": 0", "\"low_space_warn_gb\": " + QByteArray::number(warnGB));
        status.replace("\"low_space_critical_gb\": 0", "\"low_space_critical_gb\": " + QByteArray::number(criticalGB));
        if (lastRun.isValid())
            status.replace("\"rule_count\"",
                "\"last_run\": \"" + lastRun.toString(u"yyyy-MM-dd HH:mm"_s).toUtf8() + " (manual)\", \"rule_count\"");
        writeFile(m_home.file(u".velmora/state/status.json"_s), status);
    }

    // The care note as the card shows it, its lines joined; empty while it shows none.
    static QString noteText(SimpleHomeView *home)
    {
        QStringList shown;
        for (QLabel *line : home->findChildren<QLabel *>(u"CareNoteLine"_s)) {
            if (line->isVisibleTo(home))
                shown << line->text();
        }
        return shown.join(u' ');
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(HomeLinesEndToEndTest, TheHeadlineCallsTheDiskFullWhenTheStorageWatchDoes)
{
    writeStatus(100, 500, 0, 0);
    SimpleHomeView *home = launchSimpleHome(m_harness, kLinesWaitMs);
    ASSERT_NE(home, nullptr);
    StatusModel &model = *home->statusModel();
    auto *header = home->findChild<HomeHeaderRow *>(u"HomeHeaderRow"_s);
    auto *title = home->findChild<QLabel *>(u"HeadlineTitle"_s);
    ASSERT_TRUE(header && title);
    // The model measures the startup disk itself: the levels are set about what it found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() && model.status()->internalTotalGb > 0; }, kLinesWaitMs));
    const qint64 freeGB = model.status()->internalFreeGb;
    // The title the storage watch's judgement of the disk the status now reports gives.
    const auto watchTitle = [&](qint64 warnGB, qint64 criticalGB) {
        StorageWarningMonitor::StorageThresholds levels;
        levels.warnGB = warnGB;
        levels.criticalGB = criticalGB;
        levels.emergencyGB = 0;
        VolumeMeasurement disk;
        disk.totalBytes = model.status()->internalTotalGb * kGB;
        disk.freeBytes = model.status()->internalFreeGb * kGB;
        switch (StorageWarningMonitor::classify(disk, levels)) {
        case StorageWarningMonitor::WarnState::Ok:
            return u"Everything's in its place."_s;
        case StorageWarningMonitor::WarnState::Low:
            return u"Your startup disk is getting full."_s;
        default:
            return u"Your startup disk is almost full."_s;
        }
    };
    struct Case {
        qint64 warnGB;
        qint64 criticalGB;
    };
    // Levels over the free space; under it, which a disk with less than a tenth of itself free
    // is still warned about; then over it again. The machine's disk is shared with whatever else
    // runs: the levels the last step is read at stand far over what it can free meanwhile.
    const qint64 farOver = freeGB + 64;
    const Case cases[] = { { farOver, farOver }, { freeGB - 1, 0 }, { freeGB + 1, 0 }, { farOver, farOver } };
    for (const Case &c : cases) {
        writeStatus(100, 500, c.warnGB, c.criticalGB);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return model.status() && model.status()->lowSpaceWarnGb == c.warnGB
                    && header->titleText() == watchTitle(c.warnGB, c.criticalGB);
            },
            kPollsWaitMs))
            << "levels " << c.warnGB << "/" << c.criticalGB << " GB, " << model.status()->internalFreeGb << " of "
            << model.status()->internalTotalGb << " GB free: " << header->titleText().toStdString() << " beside "
            << watchTitle(c.warnGB, c.criticalGB).toStdString();
    }
    ASSERT_TRUE(closeNotificationBubble(home, kLinesWaitMs));
    EXPECT_EQ(title->text(), u"Your startup disk is almost full."_s);
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_harness->delegate().simpleWindow(), *title, kLinesWaitMs));
    EXPECT_EQ(m_harness->exits, 0);
}

TEST_F(HomeLinesEndToEndTest, TheCareNoteTellsTheLastCleanUpTheTileTellsAlsoAfterANewerOne)
{
    // The user's care run a quarter of an hour ago, which the service recorded as its clean-up.
    const QDateTime careRun = QDateTime::currentDateTime().addSecs(-15 * 60);
    const QDateTime stamped(careRun.date(), QTime(careRun.time().hour(), careRun.time().minute()));
    UserDefaults &defaults = UserDefaults::shared();
    defaults.setValue(QString::fromUtf16(HomeTexts::CareRunRecord::kAtKey), double(stamped.toSecsSinceEpoch()));
    defaults.setValue(QString::fromUtf16(HomeTexts::CareRunRecord::kFreedBytesKey), 2500000);
    writeStatus(200, 500, 40, 15, stamped);
    SimpleHomeView *home = launchSimpleHome(m_harness, kLinesWaitMs);
    ASSERT_NE(home, nullptr);
    auto *tile = home->findChild<HeroStatButton *>(u"LastCleanupTile"_s);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tile->value() != u"Never"_s
                && noteText(home).startsWith(u"Your last clean-up was "_s + tile->value().toLower() + u" — it freed about 2.5 MB."_s);
        },
        kLinesWaitMs))
        << tile->value().toStdString() << " / " << noteText(home).toStdString();
    const QString before = tile->value();

    // The service's own clean-up three minutes ago, recorded while the window is open: the care
    // run is no longer the last clean-up, and tile and note tell the newer one alike.
    writeStatus(200, 500, 40, 15, QDateTime::currentDateTime().addSecs(-3 * 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->value() != before; }, kPollsWaitMs)) << tile->value().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return noteText(home).startsWith(u"Your last clean-up was "_s + tile->value().toLower() + u"."_s); },
        kPollsWaitMs))
        << tile->value().toStdString() << " / " << noteText(home).toStdString();
    ASSERT_TRUE(closeNotificationBubble(home, kLinesWaitMs));
    QLabel *line = home->findChild<QLabel *>(u"CareNoteLine"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(WidgetChecks::shownOnScreen(*m_harness->delegate().simpleWindow(), *line, kLinesWaitMs));
    EXPECT_EQ(m_harness->exits, 0);
}

} // namespace
