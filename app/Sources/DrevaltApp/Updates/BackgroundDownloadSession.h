#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

// Where a cut-off transfer can go on from: the address, the validator the server gave (a
// strong ETag, else Last-Modified) and the partial file, whose length is the offset. Its
// encoded form is what the session hands out as resume data.
struct SessionResumeData {
    QUrl url;
    QByteArray validator;
    QString partialPath;

    QByteArray encode() const;
    // None when the bytes are not such a record.
    static std::optional<SessionResumeData> decode(const QByteArray &data);
};

// Downloads that run on a worker thread of their own, each into a partial file, and report
// to a delegate on that thread. Nothing here outlives the process: a transfer cut off by a
// quit or a crash goes on in a later run from its resume data (Range + If-Range on the
// partial file's length; a server that answers 200 or a range that starts elsewhere starts
// the file again).
//
// Tasks are made suspended and start with resume(). Any thread may call the operations.
class BackgroundDownloadSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundDownloadSession)

public:
    enum class TaskState { Running, Suspended, Completed };

    struct Task {
        quint64 id = 0;
        TaskState state = TaskState::Suspended;
        QUrl url;
    };

    struct TaskError {
        bool cancelled = false;
        QString description;
        // Encoded SessionResumeData, when the partial file can be continued.
        QByteArray resumeData;
    };

    // Called on the session's worker thread, one call at a time.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // `expected` is -1 when the total is unknown.
        virtual void didWriteData(quint64 task, qint64 written, qint64 totalWritten, qint64 expected) = 0;
        // The whole body is at `location` (the task's partial file; the session removes it
        // after the call unless the delegate moved it away). `httpStatus` outside 200-299:
        // the error body was not kept and `location` is empty.
        virtual void didFinishDownloading(quint64 task, int httpStatus, const QString &location) = 0;
        // Every task ends here exactly once, after didFinishDownloading when it had a body.
        virtual void didComplete(quint64 task, const std::optional<TaskError> &error) = 0;
        // Resume data as soon as the server named a validator, and again for each transfer
        // that the session stops silently; kept against a crash or quit.
        virtual void didProduceResumeData(quint64 task, const QByteArray &resumeData) = 0;
    };

    // A transfer may run this long (scaled by the test hook).
    static constexpr qint64 kResourceTimeoutSeconds = 604800;

    explicit BackgroundDownloadSession(Delegate *delegate, QObject *parent = nullptr);
    ~BackgroundDownloadSession() override;

    // A suspended task that downloads `url` into `partialPath`.
    quint64 downloadTask(const QUrl &url, const QString &partialPath);
    // A suspended task that goes on from resume data; none when the data is unreadable.
    std::optional<quint64> downloadTask(const QByteArray &resumeData);

    void resume(quint64 task);
    // Ends the task with a cancellation error; its partial file stays.
    void cancel(quint64 task);

    // Tasks that are running or suspended, in the order they were made.
    QList<Task> allTasks() const;

    // The quit path: every running transfer ends now, offers its resume data and reports
    // nothing else. Blocks until the worker has done so; later calls do nothing.
    void stopSilently();

private:
    class Worker;

    mutable std::mutex m_mutex;
    QThread m_thread;
    Worker *m_worker = nullptr;
    quint64 m_nextId = 1;
    bool m_stopped = false;

    friend class Worker;
    void setState(quint64 task, TaskState state);
    QList<Task> m_tasks;
};
