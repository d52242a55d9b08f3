/*
 * Fetches an update image over HTTP into a partial file, continuing an earlier one with a Range
 * request when it can. start() opens the file and sends the request, onMetaData() decides from the
 * status and headers whether the body may be written and from which offset, onReadyRead() appends
 * it, and onFinished() settles the outcome. Success and failure both end in complete(), which
 * hands over the result and schedules deletion, so an object serves one start().
 */
#include "Updates/DmgDownloadDelegate.h"

#include <algorithm>
#include <chrono>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Without a byte for this long the transfer is cut off; the whole transfer may take this long.
constexpr std::chrono::milliseconds kTransferTimeout = 60s;
constexpr std::chrono::milliseconds kResourceTimeout = 1800s;
// The full value is held back because the file must still be flushed and renamed after the last
// byte.
constexpr double kProgressCap = 0.99;

} // namespace

// "bytes <first>-<last>/<total|*>": the first offset and the total (-1 when unknown);
// none when the header is not of that form.
std::optional<std::pair<qint64, qint64>> DmgDownloadDelegate::parseContentRange(const QByteArray &header)
{
    static const QRegularExpression form(u"^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"_s);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 first = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // With "*" the flag is still true from the first number. A total too large for 64 bits clears
    // it and is treated as unknown, while a first offset that large has already rejected the
    // header.
    const qint64 total = match.captured(3) == u"*"_s ? -1 : match.captured(3).toLongLong(&ok);
    return std::pair { first, ok ? total : qint64(-1) };
}

// The partial path is built from m_dest, since the parameter has been moved from by then. This
// relies on m_dest being declared before m_partial.
DmgDownloadDelegate::DmgDownloadDelegate(
    QString dest, std::function<void(double)> onProgress, Completion completion, QObject *parent)
    : QObject(parent)
    , m_dest(std::move(dest))
    , m_onProgress(std::move(onProgress))
    , m_completion(std::move(completion))
    , m_network(new QNetworkAccessManager(this))
    , m_resourceTimer(new QTimer(this))
    , m_partial(partialPathFor(m_dest))
{
    m_resourceTimer->setSingleShot(true);
    connect(m_resourceTimer, &QTimer::timeout, this, [this] {
        // Set before the abort, because abort() leads to onFinished(), which reads this flag.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
}

DmgDownloadDelegate::~DmgDownloadDelegate()
{
    // Disconnecting first keeps the abort from calling onFinished() on an object that is being
    // destroyed. The completion is not called in this case.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// The partial file sits beside the destination, so the final rename stays within one directory.
QString DmgDownloadDelegate::partialPathFor(const QString &dest)
{
    return dest + u".part"_s;
}

void DmgDownloadDelegate::start(const QUrl &url, const std::optional<DownloadResumeData> &resumeData)
{
    m_url = url;
    // All of these must hold, or the file is truncated and the download starts over. Without a
    // validator, new bytes could be joined to the start of a different file.
    const bool resuming = resumeData && resumeData->url == url && resumeData->partialPath == m_partial.fileName()
        && !resumeData->validator.isEmpty() && QFileInfo(m_partial.fileName()).isFile();
    if (!m_partial.open(resuming ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Reported from the event loop, so the completion does not run before start() has
        // returned.
        QTimer::singleShot(0, this, [this, error = m_partial.errorString()] { fail(error, false); });
        return;
    }
    // The file's length is the resume point: 4096 bytes on disk ask for "bytes=4096-". An empty
    // partial file gives 0 and so an ordinary request for the whole file.
    m_offset = resuming ? m_partial.size() : 0;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(TestHooks::scaled(kTransferTimeout).count()));
    if (m_offset > 0) {
        // Carried over now, so a failure before any headers arrive can still leave resume data.
        m_validator = resumeData->validator;
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
        // The server sends the range only if its file still matches the validator. Otherwise it
        // answers 200 with the whole file, and onMetaData() empties the partial one.
        request.setRawHeader("If-Range", m_validator);
    }
    TestHooks::applyTrustedCa(request);

    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DmgDownloadDelegate::onMetaData);
    connect(m_reply, &QIODevice::readyRead, this, &DmgDownloadDelegate::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &DmgDownloadDelegate::onFinished);
    m_resourceTimer->start(TestHooks::scaled(kResourceTimeout));
}

void DmgDownloadDelegate::onMetaData()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_httpStatus = status.toInt();
    // Only a 2xx body may reach the file; onFinished() turns other statuses into a failure.
    m_writing = m_httpStatus >= 200 && m_httpStatus <= 299;
    if (!m_writing)
        return;

    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 bodyLength = length.isValid() ? length.toLongLong() : -1;
    if (m_httpStatus == 206) {
        const auto range = parseContentRange(m_reply->rawHeader("Content-Range"));
        if (m_offset == 0 || !range || range->first != m_offset) {
            // Not the part asked for: none of it can be joined to what is on disk.
            m_writing = false;
            // Recorded before the abort, so onFinished() reports this reason and not the
            // cancellation that follows from it.
            m_moveError = u"The server sent a part of the file that was not asked for."_s;
            m_reply->abort();
            return;
        }
        // Content-Length covers just the part being sent, so the offset is added when the total is
        // unknown: 400 on disk and 600 to come make 1000.
        m_expected = range->second > 0 ? range->second : (bodyLength >= 0 ? m_offset + bodyLength : -1);
    } else {
        if (m_offset > 0) {
            // The file changed on the server, or it ignores ranges: start again from the top.
            m_partial.resize(0);
            m_partial.seek(0);
            m_offset = 0;
        }
        m_expected = bodyLength;
    }
    // A weak ETag cannot validate a range; Last-Modified can.
    const QByteArray etag = m_reply->rawHeader("ETag");
    // This replaces the validator of the earlier attempt. If the server gives neither header it
    // becomes empty, and fail() then offers nothing to resume.
    m_validator = !etag.isEmpty() && !etag.startsWith("W/") ? etag : m_reply->rawHeader("Last-Modified");
}

void DmgDownloadDelegate::onReadyRead()
{
    const QByteArray bytes = m_reply->readAll();
    if (!m_writing || bytes.isEmpty())
        return;
    // A short write counts as a failure. Writing is switched off before the abort because
    // onFinished() may call this method again for remaining bytes, and m_reply may be cleared once
    // abort() returns.
    if (m_partial.write(bytes) != bytes.size()) {
        m_writing = false;
        m_moveError = m_partial.errorString();
        m_reply->abort();
        return;
    }
    m_received += bytes.size();
    // m_received counts this attempt alone, so the offset is added: 400 kept and 300 received of
    // 1000 report 0.7.
    if (m_expected > 0 && m_onProgress)
        m_onProgress(std::min(double(m_offset + m_received) / double(m_expected), kProgressCap));
}

void DmgDownloadDelegate::onFinished()
{
    m_resourceTimer->stop();
    // Bytes still buffered at the end are taken now, before the reply is let go.
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString errorText = m_reply->errorString();
    // The network thread may still have headers or bytes queued for this reply; once it has
    // finished here, nothing it sends later may reach the slots that read m_reply.
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply.clear();

    // The order of these tests picks the message. Qt also reports a network error for statuses
    // such as 404, and an abort made here looks like a cancellation, so the more exact causes come
    // first.
    if (m_httpStatus != 0 && (m_httpStatus < 200 || m_httpStatus > 299)) {
        fail(u"Server returned HTTP %1."_s.arg(m_httpStatus), false);
        return;
    }
    if (m_moveError) {
        fail(*m_moveError, false);
        return;
    }
    // Only the transfer timeout cancels a reply that was not aborted here.
    if (m_timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        fail(u"The request timed out."_s, true);
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail(errorText, true);
        return;
    }
    if (m_httpStatus == 0) {
        fail(u"Download completed but produced no file."_s, false);
        return;
    }
    // Buffered bytes are forced out while an error can still stop the rename.
    if (!m_partial.flush()) {
        fail(m_partial.errorString(), false);
        return;
    }
    m_partial.close();
    // QFile::rename() does not replace an existing file, so an older image is removed first.
    QFile::remove(m_dest);
    if (!QFile::rename(m_partial.fileName(), m_dest)) {
        fail(m_partial.errorString(), false);
        return;
    }
    m_finished = true;
    complete(std::nullopt);
}

void DmgDownloadDelegate::fail(const QString &description, bool resumable)
{
    DownloadFailure failure { description, std::nullopt };
    // Closing writes out buffered bytes, so the size tested next is the length a later attempt
    // will resume from. The partial file is kept only together with resume data; otherwise it is
    // deleted.
    m_partial.close();
    if (resumable && !m_validator.isEmpty() && QFileInfo(m_partial.fileName()).size() > 0)
        failure.resumeData = DownloadResumeData { m_url, m_validator, m_partial.fileName() };
    else
        QFile::remove(m_partial.fileName());
    complete(failure);
}

void DmgDownloadDelegate::complete(const std::optional<DownloadFailure> &failure)
{
    // The callback is taken out first, so a second call would report nothing. It runs last and
    // from a local variable, so it may even delete this object.
    Completion completion = std::exchange(m_completion, nullptr);
    deleteLater();
    if (completion)
        completion(failure);
}
