/*
 * Runs the common course of a manifest fetch and keeps the state that observers watch. start()
 * sets the in-flight flag, downloads, lets the subclass judge the outcome, clears the flag and
 * finishes the future, in that order. The subclass's judge() must call fail() or succeed(), or the
 * time and error of the attempt go unrecorded.
 */
#include "Updates/ManifestFetcherBase.h"

#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>

#include "Platform/AtomicFile.h"
#include "Updates/ManifestDownload.h"
#include "Updates/UpdatesLog.h"

ManifestFetcherBase::ManifestFetcherBase(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

ManifestFetcherBase::~ManifestFetcherBase() = default;

std::optional<QDateTime> ManifestFetcherBase::lastChecked() const
{
    return m_lastChecked;
}

std::optional<QString> ManifestFetcherBase::lastError() const
{
    return m_lastError;
}

bool ManifestFetcherBase::inFlight() const
{
    return m_inFlight;
}

QFuture<void> ManifestFetcherBase::start(QNetworkRequest request, std::chrono::milliseconds timeout)
{
    if (m_inFlight)
        return QtFuture::makeReadyFuture();
    setInFlight(true);
    // Shared because std::function needs a copyable callable and QPromise can only be moved. If
    // the fetcher is destroyed first, the callback goes with it and the promise's destructor
    // cancels the future.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    ManifestDownload::get(
        *m_network, request, timeout, this, [this, promise](const ManifestDownload::Outcome &outcome) {
            // Judging comes first, so whoever waits on the future finds the result published; the
            // flag is cleared before finish(), so a continuation can start the next fetch.
            judge(outcome);
            setInFlight(false);
            promise->finish();
        });
    return future;
}

void ManifestFetcherBase::fail(const QString &message)
{
    // className() is looked up at run time and names the subclass, which tells the two fetchers
    // apart in the log.
    qCInfo(lcUpdates) << metaObject()->className() << "refused the manifest:" << message;
    m_lastError = message;
    emit lastErrorChanged();
    m_lastChecked = QDateTime::currentDateTimeUtc();
    emit lastCheckedChanged();
}

void ManifestFetcherBase::succeed()
{
    m_lastChecked = QDateTime::currentDateTimeUtc();
    emit lastCheckedChanged();
    if (m_lastError) {
        m_lastError.reset();
        emit lastErrorChanged();
    }
}

std::optional<QByteArray> ManifestFetcherBase::readCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file yields an empty array, not nullopt, and is left for the caller's decoder to
    // refuse.
    return file.readAll();
}

void ManifestFetcherBase::writeCache(const QString &path, const QByteArray &body)
{
    const Result<void, FileError> folder = AtomicFile::createFolders(QFileInfo(path).path(), 0700);
    // When the folder cannot be made, its error is carried on and no write is tried.
    const Result<void, FileError> written = folder ? AtomicFile::write(path, body) : folder;
    if (!written)
        qCInfo(lcUpdates) << "manifest not cached at" << path << written.error().description();
}

void ManifestFetcherBase::setInFlight(bool inFlight)
{
    if (m_inFlight == inFlight)
        return;
    m_inFlight = inFlight;
    emit inFlightChanged();
}
