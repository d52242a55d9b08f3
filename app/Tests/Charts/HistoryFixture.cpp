/*
 * Gives the history tests a home of their own, a clock they set, and the stores that a
 * SnapshotWriter works on. Tests first put files in place, then make a writer and wait for its
 * background work through record, startAndSettle or settle, and last read the file or the stores.
 * The writers hold pointers into the fixture, so it must outlive them.
 */
#include "Charts/HistoryFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "Foundation/StateFiles.h"

using namespace Qt::StringLiterals;

namespace
{
constexpr int kHistoryFixtureWaitMs = 30000;
}

HistoryFixture::HistoryFixture()
    : now(QDateTime(QDate(2026, 3, 1), QTime(14, 20), Qt::UTC))
{
    // Members are built in the order the class declares them, so the temporary home is in place
    // before the job store is made here.
    BackgroundJobsStore::Options options = BackgroundJobsStore::Options::standard();
    options.loadAtStart = false;
    // No delay, so a test need not wait for a batched save.
    options.saveDelay = std::chrono::milliseconds(0);
    jobs = std::make_unique<BackgroundJobsStore>(options);
}

HistoryFixture::~HistoryFixture() = default;

std::unique_ptr<SnapshotWriter> HistoryFixture::makeWriter(std::optional<std::chrono::milliseconds> tick)
{
    SnapshotWriter::Options options;
    // Captures the fixture, not the time, so a later setNow() also reaches writers already made.
    options.clock = [this] {
        return now;
    };
    options.history = &history;
    options.jobs = jobs.get();
    options.tickInterval = tick;
    return std::make_unique<SnapshotWriter>(options);
}

void HistoryFixture::setNow(const QDateTime &utc)
{
    now = utc;
}

SnapshotWriter::Recording HistoryFixture::record(SnapshotWriter &writer, bool force)
{
    QFuture<SnapshotWriter::Recording> recording = writer.recordSnapshot(force);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recording.isFinished(); }, kHistoryFixtureWaitMs));
    // A cancelled future is finished yet holds no result, so the count is checked before result()
    // is called.
    return recording.isFinished() && recording.resultCount() > 0 ? recording.result() : SnapshotWriter::Recording {};
}

void HistoryFixture::startAndSettle(SnapshotWriter &writer)
{
    writer.start();
    // The writer counts as recording from the repair to the end of the launch tick.
    settle(writer);
}

void HistoryFixture::settle(SnapshotWriter &writer)
{
    // A timeout is recorded as a failure, but the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !writer.isRecording(); }, kHistoryFixtureWaitMs));
}

QString HistoryFixture::historyPath() const
{
    return HistoryStore::filePath();
}

QList<QByteArray> HistoryFixture::lines() const
{
    QFile file(historyPath());
    // A history that was never written reads as no lines, so tests can count lines before the
    // first recording.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    return lines;
}

void HistoryFixture::writeHistory(const QByteArray &bytes) const
{
    QDir().mkpath(home.file(u".velmora/state"_s));
    QFile file(historyPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void HistoryFixture::writeStatus(const QString &drivePath) const
{
    QDir().mkpath(home.file(u".velmora/state"_s));
    QFile file(stateURL(u"status.json"_s));
    // The path goes into the JSON as it is, so it must hold nothing that needs escaping.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("{\"nvme_path\":\"" + drivePath.toUtf8() + "\",\"mounted\":true}");
}

BackgroundJob HistoryFixture::usageJob() const
{
    const auto found = jobs->jobs().find(JobKind::UsageHistory);
    return found == jobs->jobs().end() ? BackgroundJob::fresh(JobKind::UsageHistory) : found->second;
}

void makeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    // Ends only this helper on failure; the calling test carries on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

nlohmann::json parsedLine(const QByteArray &line)
{
    return nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
}
