#include "Diagnostics/PerfReporter.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiagnosticsFixture.h"
#include "Diagnostics/TelemetryClient.h"
#include "Platform/MachineInfo.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Support/SyncJobStates.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// A manifest with the perf switch on and this sampling interval, fetched by a fetcher of the test.
class PerfReporterTest : public DiagnosticsFixture
{
protected:
    void publish(std::optional<qint64> minutes)
    {
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        if (!minutes)
            return;
        QByteArray body = ManifestSigner::body(u"3.1.0"_s);
        body.replace(R"("perf": false)", R"("perf": true)");
        body.replace(R"("perf_sample_minutes": 30)", "\"perf_sample_minutes\": " + QByteArray::number(*minutes));
        serveManifest(ManifestSigner::sign(body, m_key));
        ASSERT_TRUE(waitForFuture(m_fetcher->fetch()));
        ASSERT_TRUE(m_fetcher->manifest()) << m_fetcher->lastError().value_or(QString()).toStdString();
        ASSERT_EQ(m_fetcher->manifest()->behaviour.telemetry.perfSampleMinutes, *minutes);
    }

    std::unique_ptr<PerfReporter> reporter(PerfReporter::Sources sources = PerfReporter::Sources::system())
    {
        m_telemetry = std::make_unique<TelemetryClient>(*m_fetcher);
        return std::make_unique<PerfReporter>(*m_fetcher, *m_telemetry, &m_jobs, std::move(sources));
    }

    // The one perf report the server received, as JSON.
    nlohmann::json sentSample()
    {
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            if (request.path == "/api/telemetry/perf")
                return nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        }
        return nlohmann::json();
    }

    std::unique_ptr<ManifestFetcherV2> m_fetcher;
    std::unique_ptr<TelemetryClient> m_telemetry;
    SyncManager m_jobs { quietSyncManagerOptions() };
};

TEST_F(PerfReporterTest, TheIntervalFollowsTheManifestWithinItsBounds)
{
    struct Case {
        const char *name;
        std::optional<qint64> minutes; // none: no manifest
        std::chrono::milliseconds interval;
    };
    const Case cases[] = {
        { "NoManifest", std::nullopt, 3600s },
        { "FifteenMinutes", 15, 900s },
        { "Zero", 0, 60s },
        { "Negative", -5, 60s },
        { "Huge", 1000000000000LL, std::chrono::milliseconds(std::numeric_limits<int>::max()) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.minutes);
        std::unique_ptr<PerfReporter> perf = reporter();
        EXPECT_FALSE(perf->armedInterval());
        perf->scheduleNext();
        EXPECT_EQ(perf->armedInterval(), c.interval);
    }
}

TEST_F(PerfReporterTest, StartArmsTheFirstSampleOnceWithinTwoMinutes)
{
    publish(15);
    std::vector<std::pair<int, int>> asked;
    PerfReporter::Sources sources = PerfReporter::Sources::system();
    sources.randomSeconds = [&](int low, int high) {
        asked.emplace_back(low, high);
        return 47;
    };
    std::unique_ptr<PerfReporter> perf = reporter(sources);
    perf->start();
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>> { { 30, 120 } }));
    EXPECT_EQ(perf->armedInterval(), 47s);
    perf->start();
    EXPECT_EQ(asked.size(), 1u);

    // The real draw stays within its bounds.
    const PerfReporter::Sources system = PerfReporter::Sources::system();
    for (int i = 0; i < 200; ++i) {
        const int seconds = system.randomSeconds(30, 120);
        ASSERT_GE(seconds, 30);
        ASSERT_LE(seconds, 120);
    }
}

TEST_F(PerfReporterTest, UnderTheTimeHookTheFirstFiringArmsTheManifestsInterval)
{
    publish(15);
    // Every wait a thousand times shorter: the first sample 30 ms after the start.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    PerfReporter::Sources sources = PerfReporter::Sources::system();
    sources.randomSeconds = [](int, int) { return 30; };
    std::unique_ptr<PerfReporter> perf = reporter(sources);
    perf->start();
    EXPECT_EQ(perf->armedInterval(), 30ms);
    // The firing samples and arms the next at the manifest's interval, scaled: 900 s -> 900 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return perf->armedInterval() == 900ms; }, 60000));
    EXPECT_TRUE(waitForFuture(perf->lastSample()));
}

TEST_F(PerfReporterTest, OneSampleCarriesMemoryDiskAndRunningJobsButNoCpu)
{
    DriveFixture volume({ .sizeMiB = 3072, .label = u"Perf"_s });
    if (!volume.isAvailable())
        GTEST_SKIP() << volume.skipReason().toStdString();
    // Blocks really allocated, so the volume's use is past one gigabyte.
    ASSERT_TRUE(TreeFiles::run(u"fallocate"_s, { u"-l"_s, u"1300M"_s, volume.path() + u"/filler"_s }));
    publish(15);
    m_server.setFallback({ .status = 204 });
    m_jobs.setJobs(jobsInStates({ u"running"_s, u"paused"_s, u"running"_s, u"queued"_s }));
    PerfReporter::Sources sources = PerfReporter::Sources::system();
    sources.residentBytes = [] { return std::optional<qint64>(123456789); };
    sources.measuredPath = volume.path();
    std::unique_ptr<PerfReporter> perf = reporter(sources);
    ASSERT_TRUE(waitForFuture(perf->sampleAndSend()));

    struct statvfs facts {};
    ASSERT_EQ(::statvfs(QFile::encodeName(volume.path()).constData(), &facts), 0);
    const qint64 used = (qint64(facts.f_blocks) - qint64(facts.f_bavail)) * qint64(facts.f_frsize) / 1000000000;
    EXPECT_GE(used, 1);

    const nlohmann::json sample = sentSample();
    ASSERT_TRUE(sample.is_object());
    EXPECT_EQ(sample.value("ram_mb", -1), 123);
    EXPECT_EQ(sample.value("disk_used_gb", -1), used);
    EXPECT_EQ(sample.value("in_flight_moves", -1), 2);
    EXPECT_FALSE(sample.contains("cpu_pct"));
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s)
                    .match(QString::fromStdString(sample.value("sampled_at", ""))).hasMatch());
}

TEST_F(PerfReporterTest, WithoutJobsTheCountIsZeroAndMemoryIsTheProcesssOwn)
{
    publish(15);
    m_server.setFallback({ .status = 204 });
    std::unique_ptr<PerfReporter> perf = reporter();
    ASSERT_TRUE(waitForFuture(perf->sampleAndSend()));
    const nlohmann::json sample = sentSample();
    ASSERT_TRUE(sample.is_object());
    EXPECT_EQ(sample.value("in_flight_moves", -1), 0);

    // The process's own resident size, read here from statm; it may move by a little meanwhile.
    QFile statm(u"/proc/self/statm"_s);
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    const qint64 pages = statm.readAll().simplified().split(' ').value(1).toLongLong();
    const qint64 ownMB = pages * ::sysconf(_SC_PAGESIZE) / 1000000;
    EXPECT_NEAR(double(sample.value("ram_mb", -1000)), double(ownMB), 8.0);
    EXPECT_EQ(perf->diskUsedGB().has_value(), true);
}

TEST_F(PerfReporterTest, AVolumeThatCannotBeMeasuredLeavesDiskUseOut)
{
    publish(std::nullopt);
    PerfReporter::Sources sources = PerfReporter::Sources::system();
    sources.measuredPath = m_home.file(u"no-such-folder"_s);
    std::unique_ptr<PerfReporter> perf = reporter(sources);
    EXPECT_FALSE(perf->diskUsedGB());
    // Without a manifest the sample is made and dropped by the telemetry client.
    ASSERT_TRUE(waitForFuture(perf->sampleAndSend()));
    EXPECT_EQ(m_server.requestCount(), 0);
}

} // namespace
