#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "RestorePoints/DaemonRelocationImporter.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Support/ManualCareClock.h"

// The real importer, with each call it gets noted as "<trigger> <since> <until or nil>".
class NotingImporter final : public DaemonRelocationImporter
{
public:
    void importDaemonActions(RestoreTrigger trigger,
        const QDateTime &since,
        const std::optional<QDateTime> &until,
        QObject *context,
        std::function<void()> done) override
    {
        calls.append(rawValue(trigger) + u' ' + since.toString(Qt::ISODate) + u' '
            + (until ? until->toString(Qt::ISODate) : QStringLiteral("nil")));
        DaemonRelocationImporter::importDaemonActions(trigger, since, until, context, std::move(done));
    }

    QStringList calls;
};

// A real care runner for one test: its waits on a clock the test moves, a history writer of its
// own, and free-space measurements the test queues (0, a failed measurement, once they run out).
// Make it after the test's home.
class TestCareRunner
{
public:
    explicit TestCareRunner(ManualCareClock &clock)
        : m_clock(clock)
        , m_history(std::make_unique<HistoryStore>())
    {
        SnapshotWriter::Options writerOptions;
        writerOptions.history = m_history.get();
        m_writer = std::make_unique<SnapshotWriter>(writerOptions);
        SmartCareRunner::Services services;
        services.clock = &m_clock;
        services.measureAvailable = [this] {
            std::lock_guard lock(m_mutex);
            if (m_measurements.empty())
                return qint64(0);
            const qint64 value = m_measurements.front();
            m_measurements.pop_front();
            return value;
        };
        services.snapshotWriter = m_writer.get();
        services.history = m_history.get();
        services.importer = &m_importer;
        m_freeResult.setRunners(&m_freeRunner, &m_optimiser);
        services.freeRunner = &m_freeRunner;
        services.freeResult = &m_freeResult;
        services.icloud = &m_optimiser;
        m_runner = std::make_unique<SmartCareRunner>(services);
    }

    SmartCareRunner &runner() const
    {
        return *m_runner;
    }

    // The care run's own free-space run and cloud optimiser, over the home's script; the
    // free-space run hands its imports to the same importer.
    FreeSpaceRunner &freeRunner()
    {
        return m_freeRunner;
    }
    FreeSpaceResult &freeResult()
    {
        return m_freeResult;
    }
    ICloudOptimiser &optimiser()
    {
        return m_optimiser;
    }

    const QStringList &importCalls() const
    {
        return m_importer.calls;
    }

    HistoryStore &history() const
    {
        return *m_history;
    }

    void measurements(std::initializer_list<qint64> values)
    {
        std::lock_guard lock(m_mutex);
        m_measurements.assign(values);
    }

    // Moves the clock on in small steps, letting the children and the pool answer, until `done`.
    bool runUntil(const std::function<bool()> &done, int waitMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                if (done())
                    return true;
                m_clock.advance(std::chrono::milliseconds(100));
                return done();
            },
            waitMs);
    }

private:
    ManualCareClock &m_clock;
    std::mutex m_mutex;
    std::deque<qint64> m_measurements;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<SnapshotWriter> m_writer;
    NotingImporter m_importer;
    FreeSpaceResult m_freeResult;
    FreeSpaceRunner m_freeRunner { &m_freeResult, &m_importer };
    ICloudOptimiser m_optimiser;
    std::unique_ptr<SmartCareRunner> m_runner;
};

// An executable file at `path` (its folders made) with this text.
inline void writeExecutable(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
