// The Home tab's texts on the last and next clean-up, the rule optimiser and the care note's
// first text, over status records as the service writes them and values as the defaults
// store reads them back.
#include "Assistant/HomeTexts.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QLocale>

#include "Platform/UserDefaults.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// The service writes its stamps in local time.
const QDateTime kStamp(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime);
const QDateTime kTwoHoursLater = kStamp.addSecs(7200);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

ServiceStatus statusWith(std::optional<QString> lastRun)
{
    ServiceStatus status;
    status.lastRun = std::move(lastRun);
    status.autoEnabled = true;
    status.autoRelocateHour = 3;
    status.ruleCount = 4;
    return status;
}

double secondsOf(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

TEST(HomeTextsTest, TheServicesLastRunIsReadOnlyInItsOwnForm)
{
    struct Case {
        const char *name;
        std::optional<QString> lastRun;
        std::optional<QDateTime> expected;
    };
    const QDateTime march2(QDate(2025, 3, 2), QTime(3, 0), Qt::LocalTime);
    const Case cases[] = {
        { "with its kind", u"2025-03-02 03:00 (scheduled)"_s, march2 },
        { "without a kind", u"2025-03-02 03:00"_s, march2 },
        { "a kind of its own", u"2025-03-02 03:00 (reclaim) (again)"_s, march2 },
        { "with seconds", u"2025-03-02 03:00:12"_s, std::nullopt },
        { "with seconds and a kind", u"2025-03-02 03:00:12 (manual)"_s, std::nullopt },
        { "hour 24", u"2025-03-02 24:00"_s, std::nullopt },
        { "minute 60", u"2025-03-02 03:60"_s, std::nullopt },
        { "no such day", u"2025-02-30 03:00"_s, std::nullopt },
        { "short fields", u"2025-3-2 3:00"_s, std::nullopt },
        { "ISO form", u"2025-03-02T03:00"_s, std::nullopt },
        { "Arabic-Indic digits", u"\u0662\u0660\u0662\u0665-03-02 03:00"_s, std::nullopt },
        { "full-width digits", u"\uff12\uff10\uff12\uff15-03-02 03:00"_s, std::nullopt },
        { "a leading blank", u" 2025-03-02 03:00"_s, std::nullopt },
        { "a kind without a blank", u"2025-03-02 03:00(manual)"_s, std::nullopt },
        { "empty", u""_s, std::nullopt },
        { "never ran", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ServiceStatus> status = statusWith(c.lastRun);
        EXPECT_EQ(HomeTexts::lastCleanupDate(status), c.expected);
        if (!c.expected)
            EXPECT_EQ(HomeTexts::relativeTimeText(status, kTwoHoursLater), u"Never"_s);
    }
    EXPECT_EQ(HomeTexts::lastCleanupDate(std::nullopt), std::nullopt);
    EXPECT_EQ(HomeTexts::relativeTimeText(std::nullopt, kTwoHoursLater), u"Never"_s);
    EXPECT_EQ(HomeTexts::relativeTimeText(statusWith(u"2026-03-02 10:00 (reclaim)"_s), kTwoHoursLater), u"2 hr. ago"_s);
}

TEST(HomeTextsTest, TheNextCleanUpNamesTodaysHourUnlessPausedOrManual)
{
    struct Case {
        const char *name;
        bool paused;
        bool autoEnabled;
        qint64 hour;
        const char *expected;
    };
    const Case cases[] = {
        { "3 in the morning", false, true, 3, "3 AM" },
        { "midnight", false, true, 0, "12 AM" },
        { "3 in the afternoon", false, true, 15, "3 PM" },
        { "noon", false, true, 12, "12 PM" },
        { "paused wins over automatic", true, true, 3, "Paused" },
        { "paused and manual", true, false, 3, "Paused" },
        { "automatic runs off", false, false, 15, "Manual" },
        { "hour 24", false, true, 24, "Manual" },
        { "a negative hour", false, true, -1, "Manual" },
        { "a huge hour", false, true, qint64(1) << 40, "Manual" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceStatus status = statusWith(std::nullopt);
        status.paused = c.paused;
        status.autoEnabled = c.autoEnabled;
        status.autoRelocateHour = c.hour;
        EXPECT_EQ(HomeTexts::calendarText(status, kStamp, kEnglish), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(HomeTexts::calendarText(std::nullopt, kStamp, kEnglish), u"\u2014"_s);
}

TEST(HomeTextsTest, TheOptimiserAndRulesTilesFallBackWithoutAScanOrAStatus)
{
    EXPECT_EQ(HomeTexts::ruleOptimizerText(true, kStamp, kTwoHoursLater), u"Scanning\u2026"_s);
    EXPECT_EQ(HomeTexts::ruleOptimizerText(true, std::nullopt, kTwoHoursLater), u"Scanning\u2026"_s);
    EXPECT_EQ(HomeTexts::ruleOptimizerText(false, std::nullopt, kTwoHoursLater), u"\u2014"_s);
    EXPECT_EQ(HomeTexts::ruleOptimizerText(false, kStamp, kTwoHoursLater), u"2 hr. ago"_s);
    EXPECT_EQ(HomeTexts::ruleCountText(std::nullopt), u"0"_s);
    EXPECT_EQ(HomeTexts::ruleCountText(statusWith(std::nullopt)), u"4"_s);
    EXPECT_EQ(HomeTexts::careCaption(true), u"Working\u2026 tap to view"_s);
    EXPECT_EQ(HomeTexts::careCaption(false), u"Run Quillo - Your AI Assistant"_s);
}

TEST(HomeTextsTest, TheLastCleanUpWasTheCareRunWithinEightMinutesOfItsStampOr36HoursWithout)
{
    struct Case {
        const char *name;
        std::optional<QString> lastRun;
        double careRunAt;
        bool expected;
    };
    const double stamp = secondsOf(kStamp);
    const double now = secondsOf(kTwoHoursLater);
    const Case cases[] = {
        { "7 minutes before the stamp", u"2026-03-02 10:00 (reclaim)"_s, stamp - 420, true },
        { "9 minutes before the stamp", u"2026-03-02 10:00 (reclaim)"_s, stamp - 540, false },
        { "7 minutes after the stamp", u"2026-03-02 10:00 (reclaim)"_s, stamp + 420, true },
        { "exactly 8 minutes", u"2026-03-02 10:00 (reclaim)"_s, stamp - 480, false },
        { "a recent care run, an old stamp", u"2026-02-01 10:00 (scheduled)"_s, now - 60, false },
        { "no stamp, 35 hours ago", std::nullopt, now - 35 * 3600, true },
        { "no stamp, 37 hours ago", std::nullopt, now - 37 * 3600, false },
        { "an unreadable stamp, 35 hours ago", u"2026-03-02 10:00:00"_s, now - 35 * 3600, true },
        { "never stored", u"2026-03-02 10:00 (reclaim)"_s, 0, false },
        { "never stored, no stamp", std::nullopt, 0, false },
        { "a negative time", std::nullopt, -5, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeTexts::lastCleanupWasCareRun(statusWith(c.lastRun), c.careRunAt, kTwoHoursLater), c.expected);
    }
    // Without a status the stamp cannot be read either.
    EXPECT_TRUE(HomeTexts::lastCleanupWasCareRun(std::nullopt, now - 60, kTwoHoursLater));
}

TEST(HomeTextsTest, TheStoredCareRecordReadsNumbersOnlyAndBytesThatA64BitCountHolds)
{
    using Record = HomeTexts::CareRunRecord;
    struct Case {
        const char *name;
        QVariant at;
        QVariant freed;
        QVariant coverage;
        double expectedAt;
        qint64 expectedFreed;
        const char *expectedCoverage;
    };
    const Case cases[] = {
        { "as the runner writes it", 1.7e9, 1234.9, u"Cleared caches."_s, 1.7e9, 1234, "Cleared caches." },
        { "whole numbers", qlonglong(1700000000), qlonglong(5000), QVariant(), 1.7e9, 5000, "" },
        { "nothing stored", QVariant(), QVariant(), QVariant(), 0, 0, "" },
        { "text for numbers", u"1700000000"_s, u"5000"_s, 12, 0, 0, "" },
        { "a Boolean", true, true, true, 0, 0, "" },
        { "beyond 64 bits", 1.0, 1e300, QVariant(), 1, 0, "" },
        { "just beyond 64 bits", 1.0, 9.3e18, QVariant(), 1, 0, "" },
        { "infinite",
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            QVariant(),
            0,
            0,
            "" },
        { "not a number", std::nan(""), std::nan(""), QVariant(), 0, 0, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Record record = Record::fromValues(c.at, c.freed, c.coverage);
        EXPECT_EQ(record.at, c.expectedAt);
        EXPECT_EQ(record.freedBytes, c.expectedFreed);
        EXPECT_EQ(record.coverage, QString::fromUtf8(c.expectedCoverage));
    }

    // Through the real defaults file: what the runner writes comes back.
    TempHome home;
    UserDefaults defaults(home.file(u"defaults.json"_s));
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunAtKey), 1.7e9);
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunFreedBytesKey), 2.5e9);
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunCoverageKey), u"Tidied 2 places."_s);
    UserDefaults reread(home.file(u"defaults.json"_s));
    const Record stored = Record::read(reread);
    EXPECT_EQ(stored.at, 1.7e9);
    EXPECT_EQ(stored.freedBytes, qint64(2'500'000'000));
    EXPECT_EQ(stored.coverage, u"Tidied 2 places."_s);
}

TEST(HomeTextsTest, TheLastCleanUpLineSaysWhenThenWhatTheCareRunFreedItsCoverageAndTheAllTimeSavings)
{
    using Record = HomeTexts::CareRunRecord;
    const std::optional<ServiceStatus> stamped = statusWith(u"2026-03-02 10:00 (reclaim)"_s);
    const double careRun = secondsOf(kStamp) - 60;
    struct Case {
        const char *name;
        std::optional<ServiceStatus> status;
        Record record;
        qint64 lifetime;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "nothing freed", stamped, { careRun, 0, QString() }, 0, u"Your last clean-up was 2 hr. ago."_s },
        { "the care run's figure",
            stamped,
            { careRun, 1'200'000'000, QString() },
            0,
            u"Your last clean-up was 2 hr. ago \u2014 it freed about 1.2 GB."_s },
        { "another run's clean-up quotes no figure",
            stamped,
            { secondsOf(kStamp) - 3600, 1'200'000'000, QString() },
            0,
            u"Your last clean-up was 2 hr. ago."_s },
        { "a figure no count holds",
            stamped,
            Record::fromValues(careRun, 1e300, QVariant()),
            0,
            u"Your last clean-up was 2 hr. ago."_s },
        { "with coverage",
            stamped,
            { careRun, 0, u"Cleared developer caches."_s },
            0,
            u"Your last clean-up was 2 hr. ago.\nCleared developer caches."_s },
        { "with all-time savings",
            stamped,
            { careRun, 0, QString() },
            5'000'000'000,
            u"Your last clean-up was 2 hr. ago.\nYour Mac's in good shape \u2014 about 5 GB reclaimed all-time. I'll "
            u"keep it "
            "tidy on my own."_s },
        { "all three",
            stamped,
            { careRun, 300'000'000, u"Cleared the Trash."_s },
            1,
            u"Your last clean-up was 2 hr. ago \u2014 it freed about 300 MB.\nCleared the Trash.\nYour Mac's in good "
            u"shape "
            "\u2014 about 1 byte reclaimed all-time. I'll keep it tidy on my own."_s },
        { "no status", std::nullopt, { careRun, 1'200'000'000, u"Cleared."_s }, 5'000'000'000, std::nullopt },
        { "never cleaned up",
            statusWith(std::nullopt),
            { careRun, 1'200'000'000, u"Cleared."_s },
            5'000'000'000,
            std::nullopt },
        { "an unreadable stamp", statusWith(u"2026-03-02 10:00:00"_s), { careRun, 1, QString() }, 1, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeTexts::lastCleanupLine(c.status, c.record, c.lifetime, kTwoHoursLater), c.expected);
    }
}
