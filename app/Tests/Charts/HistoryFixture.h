#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "Foundation/BackgroundJob.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Support/TempHome.h"

// A home of its own with the history writer's stores: a history store, a background-job
// store under the home, and a clock the test sets. Writers made here use them.
class HistoryFixture
{
public:
    HistoryFixture();
    ~HistoryFixture();

    // A writer on this fixture's clock and stores; `tick` shortens its timer.
    std::unique_ptr<SnapshotWriter> makeWriter(std::optional<std::chrono::milliseconds> tick = {});
    // Sets the clock (UTC).
    void setNow(const QDateTime &utc);

    // recordSnapshot() and its end.
    SnapshotWriter::Recording record(SnapshotWriter &writer, bool force);
    // start() and its launch-time work (the repair, the reload, the first tick) finished.
    void startAndSettle(SnapshotWriter &writer);
    // Until the writer has nothing running.
    void settle(SnapshotWriter &writer);

    QString historyPath() const;
    QList<QByteArray> lines() const;
    void writeHistory(const QByteArray &bytes) const;
    // status.json naming this drive path (a folder in the home when none is given).
    void writeStatus(const QString &drivePath) const;
    // The usage-history record, fresh when there is none.
    BackgroundJob usageJob() const;

    TempHome home;
    HistoryStore history;
    std::unique_ptr<BackgroundJobsStore> jobs;
    QDateTime now;
};

// A file of `bytes` bytes at `path`, its folders made.
void makeFile(const QString &path, qint64 bytes);
// One history line as JSON (discarded when it is not JSON).
nlohmann::json parsedLine(const QByteArray &line);

// The fixture for gtest cases.
class HistoryTest : public ::testing::Test
{
protected:
    HistoryFixture m_fixture;
};
