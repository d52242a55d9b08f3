// The launch-time background download, its state across launches and the ready install.
#include "Updates/AutoUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent>

#include "Platform/AtomicFile.h"
#include "Platform/PlatformPaths.h"
#include "Platform/UserDefaults.h"
#include "Updates/BackgroundUpdateDelegate.h"
#include "Updates/JsonRecordReader.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/UpdaterScripts.h"

using namespace Qt::StringLiterals;

namespace
{

QString stateFolder()
{
    return QDir::homePath() + u"/.velmora/state"_s;
}

QString updatesFolder()
{
    return stateFolder() + u"/updates"_s;
}

// Turns the UTF-16 key constants into the QString form that the defaults store takes.
QString key(const char16_t *name)
{
    return QString::fromUtf16(name);
}

} // namespace

void AutoUpdater::setManifestFetcher(ManifestFetcherV2 *fetcher)
{
    m_fetcher = fetcher;
}

std::optional<AutoUpdater::ReadyUpdate> AutoUpdater::readyToInstall() const
{
    return m_readyToInstall;
}

std::optional<QString> AutoUpdater::readyToInstallVersion() const
{
    if (!m_readyToInstall)
        return std::nullopt;
    return m_readyToInstall->version;
}

std::optional<QString> AutoUpdater::downloadingVersion() const
{
    return m_downloadingVersion;
}

void AutoUpdater::setReadyToInstall(const std::optional<ReadyUpdate> &ready)
{
    // An equal value stops here, so neither the signal nor the m_changed callback fires for a
    // state that listeners already have.
    if (ready == m_readyToInstall)
        return;
    m_readyToInstall = ready;
    emit readyToInstallChanged();
    if (m_changed)
        m_changed();
}

// Builds the name from both version and digest, so a rebuilt image under the same version gets a
// file of its own. Version "2.1/b" with a digest starting "ABCDEF0123" gives "2.1-b-abcdef01.dmg":
// the slash is replaced so it cannot add a folder level, and the digest is lower-cased so its
// letter case does not change the path.
QString AutoUpdater::downloadedDMGURL(const QString &version, const QString &sha)
{
    QString name = version;
    name.replace(u'/', u'-');
    return updatesFolder() + u'/' + name + u'-' + sha.toLower().left(8) + u".dmg"_s;
}

QString AutoUpdater::resumeDataURL()
{
    return stateFolder() + u"/update-resume.dat"_s;
}

void AutoUpdater::ensureUpdatesDirectory()
{
    (void)AtomicFile::createFolders(updatesFolder(), 0700);
}

std::optional<AutoUpdater::InFlight> AutoUpdater::loadInFlight()
{
    const QVariant stored = UserDefaults::shared().value(key(kInFlightKey));
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    // Exceptions are turned off, so malformed text yields a discarded value, which the is_object()
    // test below turns into "no record".
    const nlohmann::json object = nlohmann::json::parse(stored.toString().toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(object, {}, error);
    const auto version = reader.text("version", JsonRecordReader::Presence::Required);
    const auto sha = reader.text("sha", JsonRecordReader::Presence::Required);
    const auto url = reader.text("downloadURL", JsonRecordReader::Presence::Required);
    if (reader.failed())
        return std::nullopt;
    return InFlight { *version, *sha, QUrl(*url) };
}

void AutoUpdater::saveInFlight(const InFlight &record)
{
    const QJsonObject object { { u"version"_s, record.version }, { u"sha"_s, record.sha },
        { u"downloadURL"_s, record.downloadURL.toString(QUrl::FullyEncoded) } };
    UserDefaults::shared().setValue(
        key(kInFlightKey), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The saved bytes are not tied to an update by their file name, so a marker in the defaults
// records the version and digest they belong to. loadResumeData hands the bytes back for that pair
// and no other.
void AutoUpdater::saveResumeData(const QByteArray &data, const QString &version, const QString &sha)
{
    ensureUpdatesDirectory();
    (void)AtomicFile::write(resumeDataURL(), data);
    UserDefaults::shared().setValue(key(kResumeMarkerKey), QVariantMap { { u"version"_s, version }, { u"sha"_s, sha } });
}

std::optional<QByteArray> AutoUpdater::loadResumeData(const QString &version, const QString &sha)
{
    const QVariant marker = UserDefaults::shared().value(key(kResumeMarkerKey));
    if (marker.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = marker.toMap();
    const QVariant markedVersion = map.value(u"version"_s);
    const QVariant markedSha = map.value(u"sha"_s);
    if (markedVersion.typeId() != QMetaType::QString || markedSha.typeId() != QMetaType::QString)
        return std::nullopt;
    // The version must match exactly; the digest is hex text, so its letter case is ignored.
    if (markedVersion.toString() != version || markedSha.toString().compare(sha, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QFile file(resumeDataURL());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void AutoUpdater::clearResumeData()
{
    QFile::remove(resumeDataURL());
    UserDefaults::shared().remove(key(kResumeMarkerKey));
}

BackgroundDownloadSession &AutoUpdater::bgSession()
{
    // Made on first use, because creating a session starts its thread. The session keeps the raw
    // delegate pointer, so m_bgDelegate must be set before the first call and outlive the session.
    if (!m_bgSession)
        m_bgSession = std::make_unique<BackgroundDownloadSession>(m_bgDelegate.get());
    return *m_bgSession;
}

QList<BackgroundDownloadSession::Task> AutoUpdater::existingBackgroundTasks()
{
    return bgSession().allTasks();
}

void AutoUpdater::backgroundSHA256Hex(const QString &path, std::function<void(std::optional<QString>)> done)
{
    auto *watcher = new QFutureWatcher<Result<QString, QString>>(this);
    // Connected before setFuture, so a hash that finishes at once is still noticed. With this
    // object as context, done runs on its thread and is not called after it is destroyed. A hash
    // that fails arrives as nullopt, which the callers treat like a mismatch.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const Result<QString, QString> digest = watcher->result();
        done(digest ? std::optional<QString>(digest.value()) : std::nullopt);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return sha256Hex(path); }));
}

void AutoUpdater::autoDownloadIfNeeded()
{
    const ManifestFetcherV2 &fetcher = m_fetcher ? *m_fetcher : ManifestFetcherV2::shared();
    if (!fetcher.updateAvailable())
        return;
    const std::optional<ManifestV2> &manifest = fetcher.manifest();
    if (!manifest || !manifest->downloadURL || !manifest->sha256 || manifest->sha256->isEmpty())
        return;
    // Both version and digest must match: an image republished under the same version with a new
    // digest is downloaded again.
    if (m_readyToInstall && m_readyToInstall->version == manifest->version
        && m_readyToInstall->sha.compare(*manifest->sha256, Qt::CaseInsensitive) == 0)
        return;
    if (m_phase.isBusy())
        return;
    if (m_downloadingVersion == manifest->version)
        return;
    // Claimed before the queued call runs, so a second call in the meantime stops at the check
    // above. The lambda carries copies of the manifest values, so a manifest fetched later cannot
    // change what this download expects.
    m_downloadingVersion = manifest->version;
    QMetaObject::invokeMethod(
        this,
        [this, version = manifest->version, sha = *manifest->sha256, url = *manifest->downloadURL] {
            startBackgroundDownload(version, sha, url);
        },
        Qt::QueuedConnection);
}

void AutoUpdater::dropDownloadState()
{
    UserDefaults::shared().remove(key(kInFlightKey));
    clearResumeData();
}

// Ends in one of three ways: an image already on disk with the right digest becomes ready, a live
// task for the same update is adopted, or a new task is started. The settled callback, if given,
// runs once the choice has been carried out, not when the download ends.
void AutoUpdater::startBackgroundDownload(
    const QString &version, const QString &sha, const QUrl &url, std::function<void()> settled)
{
    const QString dest = downloadedDMGURL(version, sha);
    // Captures by value, since it may run after this function has returned, once the hash of an
    // existing image is known.
    auto proceed = [this, version, sha, url, dest, settled] {
        const QList<BackgroundDownloadSession::Task> tasks = existingBackgroundTasks();
        BackgroundDownloadSession &session = bgSession();
        const std::optional<InFlight> record = loadInFlight();
        // Tasks carry an address but no version or digest, so the saved record is what shows which
        // update the live tasks are for.
        if (record && record->version == version && record->sha.compare(sha, Qt::CaseInsensitive) == 0) {
            QList<BackgroundDownloadSession::Task> live;
            for (const auto &task : tasks) {
                if (task.state != BackgroundDownloadSession::TaskState::Completed)
                    live.append(task);
            }
            if (!live.isEmpty()) {
                // The tasks would share one partial file, so a single one may go on. With live
                // tasks 4, 5 and 6, task 4 is kept and 5 and 6 are cancelled.
                for (qsizetype i = 1; i < live.size(); ++i)
                    session.cancel(live[i].id);
                if (live.first().state == BackgroundDownloadSession::TaskState::Suspended)
                    session.resume(live.first().id);
                setPhase(Phase::downloading(0.0));
                if (settled)
                    settled();
                return;
            }
        }
        // What still runs belongs to another update or has no matching record. The session handles
        // calls in order, so these are cancelled before the new task opens its partial file.
        for (const auto &task : tasks)
            session.cancel(task.id);
        ensureUpdatesDirectory();
        saveInFlight(InFlight { version, sha, url });
        // The partial file has a name of its own, so a half-written image is never taken for a
        // finished one by the check on dest below.
        const QString partial = dest + u".part"_s;
        std::optional<quint64> task;
        if (const std::optional<QByteArray> resume = loadResumeData(version, sha)) {
            // Only resume data for this image's own partial file, still on disk, is used.
            const std::optional<SessionResumeData> data = SessionResumeData::decode(*resume);
            if (data && data->partialPath == partial && QFileInfo(partial).isFile())
                task = session.downloadTask(*resume);
        }
        // Reached when there is no resume data, when it names another partial file, and when the
        // session refuses it; the download then starts from the first byte.
        if (!task)
            task = session.downloadTask(url, partial);
        setPhase(Phase::downloading(0.0));
        session.resume(*task);
        if (settled)
            settled();
    };
    if (!QFileInfo(dest).isFile()) {
        proceed();
        return;
    }
    // An image kept from an earlier run is hashed before it is used, which can save the whole
    // download.
    backgroundSHA256Hex(dest, [this, version, sha, dest, proceed, settled](const std::optional<QString> &digest) {
        if (digest && digest->compare(sha, Qt::CaseInsensitive) == 0) {
            setReadyToInstall(ReadyUpdate { dest, version, sha });
            setPhase(Phase {});
            dropDownloadState();
            m_downloadingVersion.reset();
            if (settled)
                settled();
            return;
        }
        // A wrong or unreadable image is removed before the fresh download, so its name is free
        // for the new one.
        QFile::remove(dest);
        proceed();
    });
}

void AutoUpdater::setDownloadProgress(double fraction)
{
    // Progress that arrives after the download has finished or failed is dropped; otherwise it
    // would replace the final phase with a downloading one.
    if (m_downloadingVersion)
        setPhase(Phase::downloading(fraction));
}

void AutoUpdater::finishBackgroundDownload(
    const QString &file, const QString &version, const QString &sha, bool verified)
{
    if (verified) {
        setReadyToInstall(ReadyUpdate { file, version, sha });
        setPhase(Phase {});
        dropDownloadState();
    } else {
        QFile::remove(file);
        // The record and resume data go too, so the next attempt does not continue from the data
        // of a rejected image.
        dropDownloadState();
        setPhase(Phase::failed(
            u"The downloaded update failed verification and was discarded. Velmora will try again."_s));
    }
    // A late result for an older version leaves the claim of a newer download in place.
    if (m_downloadingVersion == version)
        m_downloadingVersion.reset();
}

// Unlike finishBackgroundDownload, this keeps the in-flight record and resume data, so the next
// attempt can go on from the partial file. Without a version it clears whatever claim there is.
void AutoUpdater::failBackgroundDownload(const std::optional<QString> &version, const QString &message)
{
    setPhase(Phase::failed(message));
    if (!version || m_downloadingVersion == version)
        m_downloadingVersion.reset();
}

void AutoUpdater::stopBackgroundDownloads()
{
    // Tests the member instead of calling bgSession(), which would start a session and its thread
    // just to stop them.
    if (m_bgSession)
        m_bgSession->stopSilently();
}

void AutoUpdater::installReadyUpdate()
{
    if (!m_readyToInstall || m_phase.isBusy())
        return;
    // The added slash keeps a sibling such as "/ApplicationsOld/" from passing for a path inside
    // "/Applications/".
    if (!bundlePath().startsWith(PlatformPaths::applicationsRoot() + u'/')) {
        setPhase(Phase::failed(u"Velmora must be installed in /Applications before it can update itself. Drag it to "
                               "/Applications and relaunch."_s));
        return;
    }
    // A copy, because the member may be cleared or replaced while the asynchronous checks below
    // run.
    const ReadyUpdate ready = *m_readyToInstall;
    setPhase(Phase { Phase::Kind::Verifying, 0.0, {} });
    if (!QFileInfo(ready.dmgURL).isFile()) {
        // The ready update is cleared and the phase leaves Verifying before autoDownloadIfNeeded
        // is called, since that method returns early for a matching ready update or a busy phase.
        setReadyToInstall(std::nullopt);
        dropDownloadState();
        setPhase(Phase::failed(u"The downloaded update is no longer on disk. Velmora will download it again."_s));
        autoDownloadIfNeeded();
        return;
    }
    // The file may have changed on disk since it was first verified, so it is hashed again just
    // before the install.
    backgroundSHA256Hex(ready.dmgURL, [this, ready](const std::optional<QString> &digest) {
        if (!digest || digest->compare(ready.sha, Qt::CaseInsensitive) != 0) {
            QFile::remove(ready.dmgURL);
            setReadyToInstall(std::nullopt);
            dropDownloadState();
            setPhase(Phase::failed(u"The downloaded update failed a final verification and was removed. Velmora will "
                                   "download it again."_s));
            autoDownloadIfNeeded();
            return;
        }
        // Ad-hoc only on the signing tool's explicit word; otherwise the release root decides.
        isRunningAppAdHocSigned([this, ready](bool adHoc) {
            if (adHoc) {
                installReadyImage(ready, true);
                return;
            }
            spctlAssess(ready.dmgURL, u"install"_s, [this, ready](bool accepted) {
                if (!accepted) {
                    // The image and the ready update are kept here, unlike after a digest
                    // mismatch, so the user can try again without a new download.
                    setPhase(Phase::failed(u"Apple notarization check failed on the downloaded update. Try again "
                                           "from the notification."_s));
                    return;
                }
                installReadyImage(ready, false);
            });
        });
    });
}

// Writes the helper script, launches it, then calls finish(). A failure at either step returns
// before finish() and leaves the ready update in place for another try.
void AutoUpdater::installReadyImage(const ReadyUpdate &ready, bool adHoc)
{
    setPhase(Phase { Phase::Kind::Installing, 0.0, {} });
    // The helper assesses its own copy again unless this build is ad-hoc signed.
    const auto written = UpdaterScripts::writeUpdaterScript(ready.dmgURL, bundlePath(), true, !adHoc);
    if (!written) {
        setPhase(Phase::failed(u"Couldn't prepare the installer helper: "_s + written.error().description()));
        return;
    }
    setPhase(Phase { Phase::Kind::Relaunching, 0.0, {} });
    const Result<void, QString> started = UpdaterScripts::launchUpdaterHelper(written.value().scriptPath);
    if (!started) {
        setPhase(Phase::failed(u"Couldn't start the installer helper: "_s + started.error()));
        return;
    }
    finish();
}
