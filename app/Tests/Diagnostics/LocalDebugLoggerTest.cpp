#include "Diagnostics/LocalDebugLogger.h"

#include <fcntl.h>
#include <numeric>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "DiagnosticsFixture.h"
#include "Platform/InternetDate.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "Support/DriveFixture.h"
#include "Support/FakeRavelind.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TestBundle.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

using Entry = ManifestV2::DebugTargetEntry;
using Targets = std::optional<QList<Entry>>;

constexpr int kLocalDebugLoggerWaitMs = 30000;
const QString kOtherInstall = u"appid:0123456789abcdef0123456789abcdef"_s;

QString consentKey()
{
    return QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey);
}

QString daemonDebugKey()
{
    return QString::fromLatin1(LocalDebugLogger::kRuzodaDebugActiveKey);
}

void setModified(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// An entry for this installation's current PIN, sealed as support does.
Entry thisInstall()
{
    return PinSealer::seal(applicationID(), currentDebugPIN());
}

// A logger of the test's over the real PIN, Application ID and sealed entries; the manifest's
// targets are the test's, and the bridge's channel a real one over the scripted fake daemon,
// running from the start so that a restart shows as a new launch.
class LoggerTest : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        LocalDebugLogger::Services services = LocalDebugLogger::Services::standard();
        services.currentTargets = [this] { return m_manifestTargets; };
        services.channel = &m_channel;
        m_logger = std::make_unique<LocalDebugLogger>(std::move(services));
        m_environment.unset("RUZODA_DEBUG");
        m_channel.ensureRunning();
        ASSERT_TRUE(m_daemon.awaitLaunches(1));
    }

    void TearDown() override
    {
        m_channel.stop();
        DiagnosticsFixture::TearDown();
    }

    // Daemon launches after the first, once the running one has recorded its start.
    int restarts() const
    {
        const qint64 pid = m_channel.daemonProcessId();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<FakeRavelind::Launch> launches = m_daemon.launches();
                return std::any_of(launches.cbegin(), launches.cend(), [&](const auto &l) { return l.pid == pid; });
            },
            kLocalDebugLoggerWaitMs));
        return int(m_daemon.launches().size()) - 1;
    }

    // RUZODA_DEBUG of the daemon launched last.
    std::string daemonDebug() const
    {
        return m_daemon.launches().last().env.value("RUZODA_DEBUG", "<absent>");
    }

    static void consent()
    {
        UserDefaults::shared().setValue(consentKey(), currentDebugPIN());
    }

    // Starts capture by a matching entry and consent and waits for its first snapshot.
    void capture()
    {
        consent();
        QSignalSpy written(m_logger.get(), &LocalDebugLogger::snapshotDone);
        m_logger->applyTargets(QList { thisInstall() });
        ASSERT_TRUE(m_logger->isActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !written.isEmpty(); }, kLocalDebugLoggerWaitMs));
    }

    QStringList snapshots() const
    {
        return QDir(LocalDebugLogger::captureFolder()).entryList(QDir::Files, QDir::Name);
    }

    Targets m_manifestTargets;
    TestBundle m_bundle { u"1.0"_s, u"1"_s };
    FakeRavelind m_daemon { m_bundle, FakeRavelind::Rest::BuildBundle };
    QObject m_channelContext;
    HelperChannel m_channel { &m_channelContext };
    std::unique_ptr<LocalDebugLogger> m_logger;
};

struct ApplyCase {
    const char *name;
    bool capturing; // capture runs before the targets are applied
    bool consent; // consent for the current PIN is stored when they are
    std::function<Targets()> targets;
    bool active;
    bool pending;
    int restarts; // daemon restarts by this application of the targets
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

const ApplyCase kApplyCases[] = {
    { "NoListWhileOffDoesNothing", false, true, [] { return Targets(); }, false, false, 0 },
    { "NoListStopsCapture", true, true, [] { return Targets(); }, false, false, 1 },
    { "EmptyListStopsCapture", true, true, [] { return Targets(QList<Entry>()); }, false, false, 1 },
    { "OtherInstallStopsCapture", true, true,
        [] { return Targets(QList { PinSealer::seal(kOtherInstall, currentDebugPIN()) }); }, false, false, 1 },
    { "MatchWithoutConsentAwaitsIt", false, false, [] { return Targets(QList { thisInstall() }); }, false,
        true, 0 },
    { "RevokedConsentStopsAndAsks", true, false, [] { return Targets(QList { thisInstall() }); }, false,
        true, 1 },
    { "MatchWithConsentCaptures", false, true, [] { return Targets(QList { thisInstall() }); }, true, false,
        1 },
    { "MatchWhileCapturingKeepsCapturing", true, true, [] { return Targets(QList { thisInstall() }); }, true,
        false, 0 },
    { "AnotherPinIsNotTargeted", false, true,
        [] { return Targets(QList { PinSealer::seal(applicationID(), u"00000000"_s) }); }, false, false, 0 },
    { "OnlyTheFirstEntryForThisInstallCounts", false, true,
        [] {
            return Targets(QList { PinSealer::seal(applicationID(), u"00000000"_s), thisInstall() });
        },
        false, false, 0 },
    { "AnEntryUnderAnotherLabelDoesNotOpen", false, true,
        [] {
            return Targets(QList { PinSealer::seal(applicationID(), currentDebugPIN(), QByteArray(25, 'z')) });
        },
        false, false, 0 },
    { "ADamagedEntryIsNoEntry", false, true,
        [] { return Targets(QList { Entry { applicationID(), u"!!not base64"_s, u"AAAAAAAAAAAAAAAA"_s } }); }, false,
        false, 0 },
};

class LoggerTargets : public LoggerTest, public testing::WithParamInterface<ApplyCase>
{
};

TEST_P(LoggerTargets, DecideBetweenNothingConsentAndCapture)
{
    const ApplyCase &c = GetParam();
    if (c.capturing)
        capture();
    if (c.consent)
        consent();
    else
        UserDefaults::shared().remove(consentKey());
    const int before = restarts();
    QSignalSpy written(m_logger.get(), &LocalDebugLogger::snapshotDone);

    m_logger->applyTargets(c.targets());
    EXPECT_EQ(m_logger->isActive(), c.active);
    EXPECT_EQ(m_logger->pendingConsent(), c.pending);
    EXPECT_EQ(restarts() - before, c.restarts);
    EXPECT_EQ(UserDefaults::shared().value(daemonDebugKey(), false).toBool(), c.active);
    EXPECT_EQ(m_logger->snapshotInterval().has_value(), c.active);
    if (c.active && !c.capturing) {
        EXPECT_TRUE(written.count() > 0 || written.wait(kLocalDebugLoggerWaitMs));
    }
    if (!c.active && !c.capturing) {
        EXPECT_EQ(snapshots(), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Manifests, LoggerTargets, testing::ValuesIn(kApplyCases),
    [](const testing::TestParamInfo<ApplyCase> &info) { return std::string(info.param.name); });

// Reads MemTotal itself, for comparison with the snapshot's figure.
std::optional<qint64> memTotalBytes()
{
    const QList<QByteArray> lines = contentOf(u"/proc/meminfo"_s).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return std::nullopt;
}

TEST_F(LoggerTest, ConsentWritesASnapshotAtOnceThenOneEachInterval)
{
    // 300 s become 3 s, so the second snapshot comes within the test.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    m_manifestTargets = QList { thisInstall() };
    m_logger->applyTargets(m_manifestTargets);
    ASSERT_TRUE(m_logger->pendingConsent());
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder())) << "nothing is written before consent";

    SystemLog::Capture log;
    QSignalSpy written(m_logger.get(), &LocalDebugLogger::snapshotDone);
    m_logger->acceptConsent();
    EXPECT_TRUE(m_logger->isActive());
    EXPECT_FALSE(m_logger->pendingConsent());
    EXPECT_EQ(UserDefaults::shared().value(consentKey()).toString(), currentDebugPIN());
    EXPECT_EQ(m_logger->snapshotInterval(), TestHooks::scaled(std::chrono::seconds(300)));
    EXPECT_TRUE(UserDefaults::shared().value(daemonDebugKey()).toBool());
    EXPECT_EQ(restarts(), 1);
    EXPECT_TRUE(log.contains(u"[LocalDebugLogger] started — capturing to "_s + LocalDebugLogger::captureFolder()));
    ASSERT_TRUE(written.count() > 0 || written.wait(kLocalDebugLoggerWaitMs));
    ASSERT_EQ(snapshots().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.size() >= 2; }, kLocalDebugLoggerWaitMs));
    const QStringList names = snapshots();
    ASSERT_EQ(names.size(), 2);

    static const QRegularExpression name(uR"(^snapshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.json$)"_s);
    EXPECT_EQ(modeOf(LocalDebugLogger::captureFolder()), 0700);
    for (const QString &file : names) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        EXPECT_EQ(modeOf(LocalDebugLogger::captureFolder() + u'/' + file), 0600);
    }
    const QByteArray text = contentOf(LocalDebugLogger::captureFolder() + u'/' + names.first());
    const nlohmann::json snapshot = nlohmann::json::parse(text.toStdString(), nullptr, false);
    ASSERT_TRUE(snapshot.is_object()) << text.toStdString();
    // Pretty-printed, keys in order; nothing of the service is installed in this HOME.
    EXPECT_TRUE(text.startsWith("{\n  \"launch_agent_plist_present\": false,\n  \"process\": {\n")) << text.toStdString();
    EXPECT_EQ(QByteArray::fromStdString(snapshot.dump(2)), text);
    std::vector<std::string> keys;
    for (const auto &[key, value] : snapshot.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "launch_agent_plist_present", "process", "snapshot_at", "uptime_seconds" }));
    EXPECT_TRUE(InternetDate::parse(QString::fromStdString(snapshot.value("snapshot_at", ""))));
    EXPECT_GT(snapshot.value("uptime_seconds", 0.0), 0.0);
    const nlohmann::json &process = snapshot["process"];
    EXPECT_EQ(process.value("pid", 0), static_cast<int>(::getpid()));
    EXPECT_EQ(process.value("thread_count", 0), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(process.value("thermal_state", -1), 0);
    EXPECT_LE(process.value("thermal_state", -1), 3);
    EXPECT_EQ(process.value("physical_memory_bytes", std::uint64_t(0)), static_cast<std::uint64_t>(memTotalBytes().value_or(-1)));
    EXPECT_GT(process.value("resident_set_bytes", std::uint64_t(0)), 0u);
}

TEST_F(LoggerTest, TheSnapshotCopiesWhatIsThereAndLeavesOutWhatIsNot)
{
    const QString status = m_home.file(u".velmora/state/status.json"_s);
    const QString script = m_home.file(u".velmora/velmora.sh"_s);
    const QString plist = m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
    struct Row {
        const char *name;
        std::optional<QByteArray> status;
        bool scriptAndAgent;
        QStringList ring;
        std::optional<nlohmann::json> daemonStatus;
    };
    const Row rows[] = {
        { "StatusCopiedUnchanged", R"({"mounted":true,"nvme_path":"/Volumes/NVMe","nested":{"a":[1,2]}})", true,
            { u"first line"_s, u"second line"_s },
            nlohmann::json::parse(R"({"mounted":true,"nvme_path":"/Volumes/NVMe","nested":{"a":[1,2]}})") },
        { "NoStatusFile", std::nullopt, false, {}, std::nullopt },
        { "StatusThatIsAnArray", "[1,2]", false, {}, std::nullopt },
        { "MalformedStatus", R"({"mounted":)", false, {}, std::nullopt },
        { "HugeStatus", R"({"pad":")" + QByteArray(5 * 1024 * 1024, 'x') + R"("})", false, {}, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(status);
        QFile::remove(script);
        QFile::remove(plist);
        if (row.status) {
            ASSERT_TRUE(TreeFiles::writeFile(status, *row.status));
        }
        if (row.scriptAndAgent) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).path()));
            ASSERT_TRUE(TreeFiles::writeFile(plist, "<plist/>"));
            ASSERT_TRUE(TreeFiles::writeFile(script, "#!/bin/bash\n", 0700));
            setModified(script, 1772356500); // 2026-03-01T09:15:00Z
        }
        for (const QString &line : row.ring)
            m_logger->appendToRing(line);
        QDir(LocalDebugLogger::captureFolder()).removeRecursively();
        ASSERT_TRUE(waitForFuture(m_logger->writeSnapshot()));
        ASSERT_EQ(snapshots().size(), 1);
        const nlohmann::json snapshot = nlohmann::json::parse(
            contentOf(LocalDebugLogger::captureFolder() + u'/' + snapshots().first()).toStdString(), nullptr, false);
        ASSERT_TRUE(snapshot.is_object());
        if (row.daemonStatus)
            EXPECT_EQ(snapshot.value("daemon_status", nlohmann::json()), *row.daemonStatus);
        else
            EXPECT_FALSE(snapshot.contains("daemon_status"));
        EXPECT_EQ(snapshot.value("launch_agent_plist_present", !row.scriptAndAgent), row.scriptAndAgent);
        if (row.scriptAndAgent)
            EXPECT_EQ(snapshot.value("installed_daemon_mtime", ""), "2026-03-01T09:15:00Z");
        else
            EXPECT_FALSE(snapshot.contains("installed_daemon_mtime"));
        if (row.ring.isEmpty()) {
            EXPECT_FALSE(snapshot.contains("recent_logs"));
        } else {
            std::vector<std::string> lines;
            for (const QString &line : row.ring)
                lines.push_back(line.toStdString());
            EXPECT_EQ(snapshot.value("recent_logs", std::vector<std::string>()), lines);
        }
    }
}

TEST_F(LoggerTest, ConsentWithoutAManifestIsKeptForTheNextMatchingOne)
{
    m_logger->applyTargets(QList { thisInstall() });
    ASSERT_TRUE(m_logger->pendingConsent());
    m_manifestTargets.reset();
    m_logger->acceptConsent();
    EXPECT_EQ(UserDefaults::shared().value(consentKey()).toString(), currentDebugPIN());
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_FALSE(m_logger->pendingConsent());

    QSignalSpy written(m_logger.get(), &LocalDebugLogger::snapshotDone);
    m_logger->applyTargets(QList { thisInstall() });
    EXPECT_TRUE(m_logger->isActive());
    EXPECT_FALSE(m_logger->pendingConsent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !written.isEmpty(); }, kLocalDebugLoggerWaitMs));
}

TEST_F(LoggerTest, ARotatedPinStopsCaptureAndTheReissuedEntryAsksAgain)
{
    capture();
    const Entry stale = thisInstall();
    rotateDebugPIN();
    m_logger->applyTargets(QList { stale });
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_FALSE(m_logger->pendingConsent()) << "an entry for another PIN asks nothing";
    m_logger->applyTargets(QList { thisInstall() });
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_TRUE(m_logger->pendingConsent()) << "the stored consent names the old PIN";
}

TEST_F(LoggerTest, TheDaemonRestartsOnlyWhenItsDebugSwitchFlips)
{
    // Already on: starting capture leaves the daemon alone; stopping turns it off once.
    UserDefaults::shared().setValue(daemonDebugKey(), true);
    capture();
    EXPECT_EQ(restarts(), 0);
    m_logger->stop();
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(daemonDebug(), "<absent>");
    EXPECT_FALSE(UserDefaults::shared().value(daemonDebugKey()).toBool());
    m_logger->stop();
    EXPECT_EQ(restarts(), 1);

    // Switched off behind its back while capturing: the stop restarts nothing.
    capture();
    EXPECT_EQ(restarts(), 2);
    EXPECT_EQ(daemonDebug(), "1");
    UserDefaults::shared().setValue(daemonDebugKey(), false);
    m_logger->stop();
    EXPECT_EQ(restarts(), 2);
}

TEST_F(LoggerTest, PurgeRemovesTheFolderButNothingALinkPointsAt)
{
    // Without a folder only the consent goes, silently.
    consent();
    {
        SystemLog::Capture log;
        m_logger->purgeCaptures();
        EXPECT_FALSE(UserDefaults::shared().contains(consentKey()));
        EXPECT_EQ(log.lines(), QStringList());
    }
    const QString outside = m_home.file(u"keep/precious.txt"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
    ASSERT_TRUE(TreeFiles::writeFile(outside, "mine"));
    ASSERT_TRUE(QDir().mkpath(LocalDebugLogger::captureFolder()));
    ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(outside).path()).constData(),
                  QFile::encodeName(LocalDebugLogger::captureFolder() + u"/linked"_s).constData()),
        0);
    consent();
    SystemLog::Capture log;
    m_logger->purgeCaptures();
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_EQ(contentOf(outside), "mine");
    EXPECT_FALSE(UserDefaults::shared().contains(consentKey()));
    EXPECT_EQ(log.lines(), QStringList { u"[LocalDebugLogger] purged capture dir"_s });
}

// Allocated bytes as the kernel reports them.
qint64 allocated(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_blocks) * 512;
}

TEST(LocalDebugLoggerPruning, OldestFilesGoUntilTheFolderFitsOnARealDrive)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    constexpr qint64 kMiB = 1024 * 1024;
    struct Row {
        const char *name;
        std::vector<qint64> sizesMiB; // oldest first
        size_t removedOldest; // how many of the oldest go
        // Only a row at the limit itself needs the exact figure: elsewhere an extent block the file
        // system adds to a large file on a crowded drive changes nothing.
        bool exactFigures;
    };
    const Row rows[] = {
        { "ThirtyMiBLosesTheOldestFive", { 5, 5, 5, 5, 5, 5 }, 1, false },
        { "ExactlyTheLimitStays", { 5, 5, 5, 5, 5 }, 0, true },
        { "ALargeNewestFileGoesLastAfterAllOlderOnes", { 1, 1, 1, 26 }, 4, false },
        { "OneByteMoreThanFitsCostsTheOldest", { 20, 5, 1 }, 1, false },
    };
    int run = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = drive.path() + u"/capture-%1"_s.arg(++run);
        ASSERT_TRUE(QDir().mkpath(folder + u"/nested"_s));
        // Hidden files and whatever a link points at are neither counted nor removed.
        ASSERT_TRUE(TreeFiles::writeFile(folder + u"/.hidden"_s, QByteArray(2 * kMiB, 'h')));
        const QString outside = drive.path() + u"/outside-%1.bin"_s.arg(run);
        ASSERT_TRUE(TreeFiles::writeFile(outside, QByteArray(8 * kMiB, 'o')));
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + u"/link.bin"_s).constData()), 0);
        QStringList files;
        qint64 total = 0;
        for (size_t i = 0; i < row.sizesMiB.size(); ++i) {
            // Every other file in a subfolder: the walk goes down into it.
            const QString file = folder + (i % 2 ? u"/nested"_s : QString()) + u"/snapshot-%1.json"_s.arg(i);
            ASSERT_TRUE(TreeFiles::writeFile(file, QByteArray(row.sizesMiB[i] * kMiB, 'x')));
            setModified(file, 1772356500 + static_cast<qint64>(i) * 300);
            files << file;
            total += allocated(file);
        }
        // The rows are sized for whole extents: the figures are what the limit sees.
        const qint64 nominal = std::accumulate(row.sizesMiB.begin(), row.sizesMiB.end(), qint64(0)) * kMiB;
        if (row.exactFigures) {
            ASSERT_EQ(total, nominal);
        } else {
            ASSERT_GE(total, nominal);
            ASSERT_LT(total, nominal + 64 * 1024);
        }
        if (std::string_view(row.name) == "OneByteMoreThanFitsCostsTheOldest") {
            // 26 MiB against a limit one block short of it.
            LocalDebugLogger::pruneCaptures(folder, total - 4096);
        } else {
            LocalDebugLogger::pruneCaptures(folder, LocalDebugLogger::kCaptureLimitBytes);
        }
        for (qsizetype i = 0; i < files.size(); ++i)
            EXPECT_EQ(QFileInfo::exists(files[i]), static_cast<size_t>(i) >= row.removedOldest) << files[i].toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + u"/.hidden"_s));
        EXPECT_TRUE(QFileInfo(folder + u"/link.bin"_s).isSymLink());
        EXPECT_EQ(allocated(outside), 8 * kMiB);
        // Room for the next row on the small drive.
        QDir(folder).removeRecursively();
        QFile::remove(outside);
    }
}

} // namespace
