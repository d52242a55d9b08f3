/*
 * Turns the background session's callbacks into steps for the updater. Callbacks that need the
 * download's version and checksum load the in-flight record afresh and ignore the task number, so
 * the only state kept here is the updater pointer. File work is done inside the callback itself,
 * and its outcome then goes to the updater object through post().
 */
#include "Updates/BackgroundUpdateDelegate.h"

#include <algorithm>

#include <QFile>
#include <QMetaObject>

#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

// Stays below 1 because the image must still be moved and hashed once the last byte is in: 1000 of
// 1000 bytes reports 0.99.
constexpr double kProgressCap = 0.99;

} // namespace

BackgroundUpdateDelegate::BackgroundUpdateDelegate(AutoUpdater *updater)
    : m_updater(updater)
{
}

// The lambda copies the updater pointer instead of capturing this, so a queued step does not
// depend on the delegate still existing.
template <typename F> void BackgroundUpdateDelegate::post(F step)
{
    // Queued on the updater: dropped if it is gone by then.
    QMetaObject::invokeMethod(m_updater, [updater = m_updater, step = std::move(step)] { step(*updater); },
        Qt::QueuedConnection);
}

void BackgroundUpdateDelegate::didWriteData(quint64, qint64, qint64 totalWritten, qint64 expected)
{
    // Without a positive total there is no fraction to compute, so no progress is sent.
    if (expected < 1)
        return;
    const double fraction = std::min(double(totalWritten) / double(expected), kProgressCap);
    post([fraction](AutoUpdater &updater) { updater.setDownloadProgress(fraction); });
}

void BackgroundUpdateDelegate::didFinishDownloading(quint64, int httpStatus, const QString &location)
{
    const std::optional<AutoUpdater::InFlight> record = AutoUpdater::loadInFlight();
    if (!record)
        return;
    // Tested before the move, so the body of an error answer never takes the image's place.
    if (httpStatus < 200 || httpStatus > 299) {
        const QString message
            = u"The update server returned an error (HTTP %1). Velmora will try again."_s.arg(httpStatus);
        post([version = record->version, message](AutoUpdater &updater) {
            updater.failBackgroundDownload(version, message);
        });
        return;
    }
    const QString dest = AutoUpdater::downloadedDMGURL(record->version, record->sha);
    AutoUpdater::ensureUpdatesDirectory();
    // QFile::rename() refuses to overwrite, so a file left by an earlier attempt has to go first.
    QFile::remove(dest);
    QFile moved(location);
    if (!moved.rename(dest)) {
        const QString message = u"Couldn't save the downloaded update: "_s + moved.errorString();
        post([version = record->version, message](AutoUpdater &updater) {
            updater.failBackgroundDownload(version, message);
        });
        return;
    }
    QFile::setPermissions(dest, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Result<QString, QString> digest = AutoUpdater::sha256Hex(dest);
    // The comparison is exact, hence the lowercased checksum. A file that could not be hashed
    // counts as unverified, and the updater is still told.
    const bool verified = digest && digest.value() == record->sha.toLower();
    post([dest, record = *record, verified](AutoUpdater &updater) {
        updater.finishBackgroundDownload(dest, record.version, record.sha, verified);
    });
}

void BackgroundUpdateDelegate::didComplete(
    quint64, const std::optional<BackgroundDownloadSession::TaskError> &error)
{
    if (!error || error->cancelled)
        return;
    const std::optional<AutoUpdater::InFlight> record = AutoUpdater::loadInFlight();
    // Stored before the failure is queued, so the data is already kept when the updater handles
    // that step.
    if (record && !error->resumeData.isEmpty())
        AutoUpdater::saveResumeData(error->resumeData, record->version, record->sha);
    std::optional<QString> version;
    if (record)
        version = record->version;
    post([version](AutoUpdater &updater) {
        updater.failBackgroundDownload(version,
            u"The update download was interrupted. It will continue automatically the next time you open Velmora."_s);
    });
}

void BackgroundUpdateDelegate::didProduceResumeData(quint64, const QByteArray &resumeData)
{
    // Without a record there is no version or checksum to store the data under, so it is dropped.
    if (const std::optional<AutoUpdater::InFlight> record = AutoUpdater::loadInFlight())
        AutoUpdater::saveResumeData(resumeData, record->version, record->sha);
}
