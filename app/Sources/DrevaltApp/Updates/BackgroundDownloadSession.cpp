/*
 * Runs downloads on one worker thread while callers elsewhere see a task list guarded by m_mutex.
 * Public calls update that list and post work to the Worker, which touches its files, replies and
 * timers on its own thread. A task passes from downloadTask through add, resume and start; the
 * reply's signals then lead through onMetaData, onReadyRead and onFinished to end, which tells the
 * delegate and marks the list entry completed. Posted calls keep their order, so add runs before a
 * later resume. stopSilently bypasses end: it closes files, offers resume data and empties both
 * sides.
 */
#include "Updates/BackgroundDownloadSession.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "Platform/TestHooks.h"
#include "Updates/DmgDownloadDelegate.h"
#include "Updates/JsonRecordReader.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kReadBufferBytes = 1024 * 1024;

} // namespace


QByteArray SessionResumeData::encode() const
{
    const QJsonObject object { { u"url"_s, url.toString(QUrl::FullyEncoded) },
        { u"validator"_s, QString::fromLatin1(validator) }, { u"partialPath"_s, partialPath } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An empty validator is not refused here, because a fresh download passes through the same
// encoding without one. A bad address or an empty path gives none.
std::optional<SessionResumeData> SessionResumeData::decode(const QByteArray &data)
{
    const nlohmann::json object = nlohmann::json::parse(data.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(object, {}, error);
    const auto url = reader.text("url", JsonRecordReader::Presence::Required);
    const auto validator = reader.text("validator", JsonRecordReader::Presence::Required);
    const auto partial = reader.text("partialPath", JsonRecordReader::Presence::Required);
    if (reader.failed())
        return std::nullopt;
    SessionResumeData decoded { QUrl(*url, QUrl::StrictMode), validator->toLatin1(), *partial };
    if (!decoded.url.isValid() || decoded.partialPath.isEmpty())
        return std::nullopt;
    return decoded;
}

// Lives on the session's thread; owns the network manager and every transfer.
class BackgroundDownloadSession::Worker final : public QObject
{
public:
    Worker(BackgroundDownloadSession *session, Delegate *delegate)
        : m_session(session)
        , m_delegate(delegate)
    {
    }

    void add(quint64 id, const SessionResumeData &data)
    {
        // Built in place, since a QFile cannot be copied. Map nodes do not move, so references to
        // one transfer stay good while others are added or erased.
        Transfer &transfer = m_transfers[id];
        transfer.data = data;
    }

    void resume(quint64 id)
    {
        const auto found = m_transfers.find(id);
        // A live reply means the transfer is already running; starting it again would open the
        // same file twice.
        if (found == m_transfers.end() || found->second.reply)
            return;
        start(id, found->second, true);
    }

    void cancel(quint64 id)
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        Transfer &transfer = found->second;
        if (transfer.reply) {
            // Disconnected first, because abort() emits finished and onFinished would then report
            // a network failure instead of the cancellation below.
            transfer.reply->disconnect(this);
            transfer.reply->abort();
            transfer.reply->deleteLater();
        }
        transfer.file.close();
        end(id, TaskError { true, u"cancelled"_s, {} });
    }

    void stopSilently()
    {
        for (auto &[id, transfer] : m_transfers) {
            if (!transfer.reply)
                continue;
            transfer.reply->disconnect(this);
            transfer.reply->abort();
            transfer.reply->deleteLater();
            // Flushed and closed before the size is read, since the length on disk is the offset a
            // later run continues from.
            transfer.file.flush();
            transfer.file.close();
            if (!transfer.data.validator.isEmpty() && QFileInfo(transfer.data.partialPath).size() > 0)
                m_delegate->didProduceResumeData(id, transfer.data.encode());
        }
        // The timers are children of the worker, so clearing the map would not free them, and one
        // left running could fire on a reply that is gone.
        for (auto &[id, transfer] : m_transfers)
            delete transfer.resourceTimer;
        m_transfers.clear();
        delete m_network;
        m_network = nullptr;
    }

private:
    struct Transfer {
        SessionResumeData data;
        QFile file;
        QPointer<QNetworkReply> reply;
        QTimer *resourceTimer = nullptr;
        // Bytes on disk before this request; written counts those added by it, so the two together
        // give the total.
        qint64 offset = 0;
        qint64 written = 0;
        qint64 expected = -1;
        // Stays 0 until a status line arrives, which onFinished treats as a failed transfer.
        int httpStatus = 0;
        // True only while the body belongs in the file: after an accepted 2xx answer and until a
        // write fails.
        bool writing = false;
        // Tells onFinished that the abort was deliberate and the whole file must be requested
        // again.
        bool restart = false;
        QString writeError;
    };

    void start(quint64 id, Transfer &transfer, bool mayResume)
    {
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        const QString path = transfer.data.partialPath;
        // Continuing needs a validator for If-Range and at least one byte on disk. If either is
        // lacking, or mayResume is false after a refused range, the file is truncated.
        const bool resuming = mayResume && !transfer.data.validator.isEmpty() && QFileInfo(path).isFile()
            && QFileInfo(path).size() > 0;
        transfer.file.close();
        transfer.file.setFileName(path);
        if (!transfer.file.open(resuming ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString error = transfer.file.errorString();
            // Deferred, because end() erases the transfer that this function and its caller still
            // refer to.
            QTimer::singleShot(0, this, [this, id, error] { end(id, TaskError { false, error, {} }); });
            return;
        }
        transfer.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        transfer.offset = resuming ? transfer.file.size() : 0;
        transfer.written = 0;
        transfer.expected = -1;
        transfer.httpStatus = 0;
        transfer.writing = false;
        transfer.restart = false;
        transfer.writeError.clear();
        // The old validator described the bytes just truncated; keeping it could pair it with
        // different new bytes in later resume data.
        if (!resuming)
            transfer.data.validator.clear();

        QNetworkRequest request(transfer.data.url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // With 4096 bytes on disk the request asks for "bytes=4096-". If-Range makes the server
        // send the whole file with status 200 when its copy no longer matches the validator.
        if (transfer.offset > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(transfer.offset) + '-');
            request.setRawHeader("If-Range", transfer.data.validator);
        }
        TestHooks::applyTrustedCa(request);
        QNetworkReply *reply = m_network->get(request);
        // Bounded, so the network thread hands over chunks the file takes at once instead
        // of growing fresh buffers while the writes catch up.
        reply->setReadBufferSize(kReadBufferBytes);
        transfer.reply = reply;
        if (!transfer.resourceTimer) {
            transfer.resourceTimer = new QTimer(this);
            transfer.resourceTimer->setSingleShot(true);
        }
        // After a restart the timer is used again, so its link to the previous reply, which is
        // being deleted, must go first.
        transfer.resourceTimer->disconnect(this);
        connect(transfer.resourceTimer, &QTimer::timeout, this, [reply] { reply->abort(); });
        // Limits the whole request, not idle time: 604800 seconds are seven days. When it fires,
        // the abort leads to onFinished, which reports a failure with resume data if there is any.
        transfer.resourceTimer->start(
            TestHooks::scaled(std::chrono::seconds(BackgroundDownloadSession::kResourceTimeoutSeconds)));
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { onMetaData(id); });
        connect(reply, &QIODevice::readyRead, this, [this, id] { onReadyRead(id); });
        connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
    }

    void onMetaData(quint64 id)
    {
        Transfer &transfer = m_transfers.at(id);
        const QVariant status = transfer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        transfer.httpStatus = status.toInt();
        transfer.writing = transfer.httpStatus >= 200 && transfer.httpStatus <= 299;
        if (!transfer.writing)
            return;
        const QVariant length = transfer.reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 bodyLength = length.isValid() ? length.toLongLong() : -1;
        if (transfer.httpStatus == 206) {
            const auto range = DmgDownloadDelegate::parseContentRange(transfer.reply->rawHeader("Content-Range"));
            // With offset 4096, "bytes 4096-9999/10000" fits and gives a total of 10000. A range
            // that starts elsewhere, or a 206 when no range was asked for, cannot be used.
            if (transfer.offset == 0 || !range || range->first != transfer.offset) {
                // Nothing of this part can be joined to what is on disk: ask for the whole file.
                transfer.writing = false;
                transfer.restart = true;
                transfer.reply->abort();
                return;
            }
            // Without a stated total it is worked out from the body: offset 4096 plus a length of
            // 5904 gives 10000. If the length is missing too, the total stays unknown at -1.
            transfer.expected
                = range->second > 0 ? range->second : (bodyLength >= 0 ? transfer.offset + bodyLength : -1);
        } else {
            if (transfer.offset > 0) {
                // The file changed on the server, or ranges are not served: from the top.
                transfer.file.resize(0);
                transfer.file.seek(0);
                transfer.offset = 0;
            }
            transfer.expected = bodyLength;
        }
        // A weak ETag cannot validate a range; Last-Modified can.
        const QByteArray etag = transfer.reply->rawHeader("ETag");
        transfer.data.validator
            = !etag.isEmpty() && !etag.startsWith("W/") ? etag : transfer.reply->rawHeader("Last-Modified");
        // Offered before the body arrives, so even a crash midway leaves something to go on from.
        // No offset is stored; the partial file's length supplies it later.
        if (!transfer.data.validator.isEmpty())
            m_delegate->didProduceResumeData(id, transfer.data.encode());
    }

    void onReadyRead(quint64 id)
    {
        Transfer &transfer = m_transfers.at(id);
        // Read even when the bytes are then dropped, because an error body left in the bounded
        // buffer would hold up the reply.
        const QByteArray bytes = transfer.reply->readAll();
        if (!transfer.writing || bytes.isEmpty())
            return;
        if (transfer.file.write(bytes) != bytes.size()) {
            // Cleared before the abort, so bytes still buffered are not written after the gap.
            transfer.writing = false;
            transfer.writeError = transfer.file.errorString();
            transfer.reply->abort();
            return;
        }
        // What a crash leaves is what reached the file.
        transfer.file.flush();
        transfer.written += bytes.size();
        // With offset 4096, a first chunk of 1000 bytes is reported as 1000 written and 5096 in
        // total.
        m_delegate->didWriteData(id, bytes.size(), transfer.offset + transfer.written, transfer.expected);
    }

    void onFinished(quint64 id)
    {
        Transfer &transfer = m_transfers.at(id);
        transfer.resourceTimer->stop();
        // Takes in the last buffered bytes before the outcome is judged and the file closed.
        if (transfer.reply->bytesAvailable() > 0)
            onReadyRead(id);
        QNetworkReply *reply = transfer.reply;
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        transfer.reply.clear();

        // Checked before status and error, since the deliberate abort leaves an error on the reply
        // that must not be reported.
        if (transfer.restart) {
            start(id, transfer, false);
            return;
        }
        transfer.file.flush();
        transfer.file.close();
        // An HTTP error reaches the delegate as a status with an empty location; end then carries
        // no error, as the exchange itself completed.
        if (transfer.httpStatus != 0 && (transfer.httpStatus < 200 || transfer.httpStatus > 299)) {
            m_delegate->didFinishDownloading(id, transfer.httpStatus, {});
            end(id, std::nullopt);
            return;
        }
        // Comes before the network error, because the abort after a failed write would otherwise
        // hide the real cause behind its own message.
        if (!transfer.writeError.isEmpty()) {
            end(id, TaskError { false, transfer.writeError, {} });
            return;
        }
        if (error != QNetworkReply::NoError || transfer.httpStatus == 0) {
            TaskError failure { false, errorText, {} };
            if (!transfer.data.validator.isEmpty() && QFileInfo(transfer.data.partialPath).size() > 0)
                failure.resumeData = transfer.data.encode();
            end(id, failure);
            return;
        }
        m_delegate->didFinishDownloading(id, transfer.httpStatus, transfer.data.partialPath);
        // Does nothing if the delegate has moved the file away during the call above.
        QFile::remove(transfer.data.partialPath);
        end(id, std::nullopt);
    }

    // Erases the transfer, so callers must not use their reference to it afterwards. A second call
    // for the same id finds nothing and returns, which covers a deferred open failure that arrives
    // after a cancel.
    void end(quint64 id, const std::optional<TaskError> &error)
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        delete found->second.resourceTimer;
        m_transfers.erase(found);
        // Reported before the task leaves the list, so a caller that sees it gone sees its outcome.
        m_delegate->didComplete(id, error);
        m_session->setState(id, TaskState::Completed);
    }

    BackgroundDownloadSession *m_session;
    Delegate *m_delegate;
    QNetworkAccessManager *m_network = nullptr;
    std::map<quint64, Transfer> m_transfers;
};

BackgroundDownloadSession::BackgroundDownloadSession(Delegate *delegate, QObject *parent)
    : QObject(parent)
    , m_worker(new Worker(this, delegate))
{
    m_thread.setObjectName(u"velmora.update-download"_s);
    // The worker has no parent, as an object with one cannot be moved to another thread.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

// stopSilently waits on the worker's event loop, so it must come before quit(). The worker is
// deleted only after wait(), when nothing can still run on it.
BackgroundDownloadSession::~BackgroundDownloadSession()
{
    stopSilently();
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

quint64 BackgroundDownloadSession::downloadTask(const QUrl &url, const QString &partialPath)
{
    // A fresh download is resume data with an empty validator, so both kinds share one path and
    // start() begins at byte 0.
    return *downloadTask(SessionResumeData { url, {}, partialPath }.encode());
}

std::optional<quint64> BackgroundDownloadSession::downloadTask(const QByteArray &resumeData)
{
    const std::optional<SessionResumeData> data = SessionResumeData::decode(resumeData);
    if (!data)
        return std::nullopt;
    quint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return std::nullopt;
        id = m_nextId++;
        // Listed under the lock at once, so allTasks shows the task even before the worker has
        // added it.
        m_tasks.append(Task { id, TaskState::Suspended, data->url });
    }
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, id, data = *data] { worker->add(id, data); });
    return id;
}

void BackgroundDownloadSession::resume(quint64 task)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task &t) { return t.id == task; });
        if (m_stopped || found == m_tasks.end() || found->state != TaskState::Suspended)
            return;
        // Set here rather than by the worker, so a second resume is refused straight away.
        found->state = TaskState::Running;
    }
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task] { worker->resume(task); });
}

void BackgroundDownloadSession::cancel(quint64 task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
    }
    // The list entry stays until the worker has ended the task, so allTasks may still show it
    // right after this call.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, task] { worker->cancel(task); });
}

QList<BackgroundDownloadSession::Task> BackgroundDownloadSession::allTasks() const
{
    std::lock_guard lock(m_mutex);
    QList<Task> live;
    for (const Task &task : m_tasks) {
        if (task.state != TaskState::Completed)
            live.append(task);
    }
    return live;
}

void BackgroundDownloadSession::stopSilently()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        m_tasks.clear();
    }
    // Runs with the lock released, because the worker may need m_mutex in setState before it
    // reaches this call; holding it would deadlock. For the same reason of blocking, this must not
    // be called from the worker thread.
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->stopSilently(); }, Qt::BlockingQueuedConnection);
}

void BackgroundDownloadSession::setState(quint64 task, TaskState state)
{
    std::lock_guard lock(m_mutex);
    // Completed entries stay in the list and allTasks filters them out. An unknown id changes
    // nothing, as after stopSilently has emptied the list.
    for (Task &entry : m_tasks) {
        if (entry.id == task)
            entry.state = state;
    }
}
