#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include "Relocation/MoverLog.h"
#include "Relocation/RsyncProgress.h"

class QProcess;

// What one rsync copy printed since the last batch: every line in arrival order, and the
// latest of what the mover keeps of them.
struct RsyncOutputBatch {
    std::vector<std::pair<MoverLogLine::Source, QString>> lines;
    std::optional<RsyncProgressInfo> progress; // the latest progress line
    std::optional<QString> currentFile; // the latest file line, untrimmed
    bool journalStep = false; // a progress line reached a new whole 5 % step
    bool noSpace = false; // rsync said the destination has no space left
};

// Reads the lines of one read of rsync output into a batch: progress lines, file lines and the
// rest, as the mover takes them. Each read is split on its own at every CR and LF; a read that
// is not valid UTF-8 is dropped whole. `lastPercent` is the whole percentage of the previous
// progress line.
void takeRsyncOutput(RsyncOutputBatch &batch, const QByteArray &data, bool errorStream, int &lastPercent);

// One rsync copy on a thread of its own: its pipes are drained there as fast as rsync writes
// and its lines parsed there, so rsync never waits on the main thread. The owner gets at most
// one batch every 250 ms, and the exit after the last batch. Lives on the main thread.
class RsyncCopyRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RsyncCopyRun)

public:
    static constexpr std::chrono::milliseconds kBatchInterval { 250 };

    // `startPercent`: the whole percentage the job's journal holds now.
    RsyncCopyRun(QString program, QStringList arguments, int startPercent, QObject *parent = nullptr);
    ~RsyncCopyRun() override;

    // Starts rsync and waits for it to be running; false (and why) when it cannot start.
    bool start(QString *error);
    qint64 processId() const;
    bool isRunning() const;
    void terminate();
    void kill();
    // True when rsync has ended within the time.
    bool waitForFinished(int milliseconds);

Q_SIGNALS:
    void batchReady(const RsyncOutputBatch &batch);
    // Exit code; a death by signal counts as 128 + SIGTERM.
    void finished(int status);

private:
    class Reader;

    QThread m_thread;
    Reader *m_reader = nullptr;
    qint64 m_pid = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_running = false;
};
