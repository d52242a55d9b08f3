/*
 * Carries an update from a URL, a disk image or a mounted application bundle to a launched helper
 * script, then asks the application to quit. Each entry point passes enter() first, and the slow
 * steps hand their result to the next one through callbacks, so no call waits for the outcome. The
 * routes meet in launch() and finish(). The shared state is m_phase: it publishes progress and
 * failure, and while it is busy it keeps a second attempt out. A step that fails publishes Failed
 * and ends the chain there.
 */
#include "Updates/AutoUpdater.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include "Foundation/ProcessRunner.h"
#include "Foundation/Relauncher.h"
#include "Foundation/Sha256.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Updates/BackgroundUpdateDelegate.h"
#include "Updates/UpdaterScripts.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kDownloadAttempts = 5;
// The wait grows by one step per failed attempt: 1.5, 3, 4.5 and 6 seconds, so five attempts spend
// 15 seconds waiting before any test scaling.
constexpr std::chrono::milliseconds kBackOffStep = 1500ms;
constexpr std::chrono::milliseconds kQuitDelay = 500ms;
constexpr qint64 kHashReadSize = 1 << 20;
constexpr double kCodesignTimeoutSeconds = 120;
// An image is hashed whole by the assessment.
constexpr double kSpctlTimeoutSeconds = 900;

const QString kDownloadNotInApplications = u"Velmora must be installed in /Applications before auto-update can run. "
                                           "Drag the new DMG to /Applications and relaunch."_s;
const QString kNotInApplications = u"Velmora must be installed in /Applications before it can update itself."_s;

void removeImage(const QString &path)
{
    QFile::remove(path);
}

} // namespace

AutoUpdater::Phase AutoUpdater::Phase::downloading(double progress)
{
    return Phase { Kind::Downloading, progress, {} };
}

AutoUpdater::Phase AutoUpdater::Phase::failed(const QString &message)
{
    return Phase { Kind::Failed, 0.0, message };
}

// Idle, Done and Failed are not busy, so a failed attempt can be followed at once by another.
bool AutoUpdater::Phase::isBusy() const
{
    return kind == Kind::Downloading || kind == Kind::Verifying || kind == Kind::Installing
        || kind == Kind::Relaunching;
}

AutoUpdater::AutoUpdater(QObject *parent)
    : QObject(parent)
    , m_bgDelegate(std::make_unique<BackgroundUpdateDelegate>(this))
{
}

AutoUpdater::~AutoUpdater()
{
    // The session's thread reports to the delegate: it ends first.
    m_bgSession.reset();
}

// The application object must exist before the first call, because it becomes the parent and
// deletes the instance. The static pointer is not reset then, so nothing may call this after the
// application object is gone.
AutoUpdater &AutoUpdater::shared()
{
    static AutoUpdater *instance = new AutoUpdater(QCoreApplication::instance());
    return *instance;
}

AutoUpdater::Phase AutoUpdater::phase() const
{
    return m_phase;
}

void AutoUpdater::setBundlePath(const QString &path)
{
    m_bundlePath = path;
}

QString AutoUpdater::bundlePath() const
{
    // Cleaning drops a trailing slash and resolves ".." parts, so the prefix test in enter() sees
    // the real location of a path that was set by hand.
    return m_bundlePath.isEmpty() ? PlatformPaths::bundlePath() : QDir::cleanPath(m_bundlePath);
}

void AutoUpdater::setPhase(const Phase &phase)
{
    // Repeated progress values end here, so observers hear only of real changes.
    if (phase == m_phase)
        return;
    // Stored before anyone is told, so a handler that calls phase() reads the new value.
    m_phase = phase;
    emit phaseChanged(m_phase);
    if (m_changed)
        m_changed();
}

bool AutoUpdater::enter(const QString &locationMessage)
{
    // A refused second call leaves the phase alone; publishing a failure here would overwrite the
    // state of the attempt that is still running.
    if (m_phase.isBusy())
        return false;
    // The added slash makes this a test for a folder, not for a name prefix: with a root of
    // /Applications, a bundle in /Applications2 is refused.
    if (!bundlePath().startsWith(PlatformPaths::applicationsRoot() + u'/')) {
        setPhase(Phase::failed(locationMessage));
        return false;
    }
    return true;
}

void AutoUpdater::installUpdate(const QUrl &url, const QString &expectedSha256)
{
    if (!enter(kDownloadNotInApplications))
        return;
    // Set before the transfer starts, so the phase is already busy when this returns and a second
    // click is turned away by enter().
    setPhase(Phase::downloading(0.0));
    download(url, [this, expectedSha256](const Result<QString, QString> &downloaded) {
        if (!downloaded) {
            setPhase(Phase::failed(u"Couldn't download the update: "_s + downloaded.error()));
            return;
        }
        verifyDownloaded(downloaded.value(), expectedSha256);
    });
}

void AutoUpdater::verifyDownloaded(const QString &imagePath, const QString &expectedSha256)
{
    setPhase(Phase { Phase::Kind::Verifying, 0.0, {} });
    // A large image takes seconds to hash: off the main thread.
    auto *watcher = new QFutureWatcher<Result<QString, QString>>(this);
    // Connected before setFuture() so that a quick result is not missed. The watcher is a child of
    // this object and the handler runs in its thread, so setPhase() is not called from the worker.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, imagePath, expectedSha256] {
        watcher->deleteLater();
        const Result<QString, QString> digest = watcher->result();
        if (!digest) {
            setPhase(Phase::failed(u"Couldn't read the downloaded file to verify it: "_s + digest.error()));
            removeImage(imagePath);
            return;
        }
        // The computed digest is lower case, so the expected one is lowered too; a manifest that
        // writes "AB12" still matches "ab12". An empty expected digest never matches.
        if (digest.value() != expectedSha256.toLower()) {
            setPhase(Phase::failed(u"Verification failed — the downloaded file's signature doesn't match the manifest. "
                                   "Your network may be modifying the download. (Expected "_s
                + expectedSha256.left(12) + u"…, got "_s + digest.value().left(12) + u"…)"_s));
            removeImage(imagePath);
            return;
        }
        assessDownloaded(imagePath);
    });
    // The worker captures only the path, not this object, so it can finish even if the updater is
    // destroyed meanwhile.
    watcher->setFuture(QtConcurrent::run([imagePath] { return sha256Hex(imagePath); }));
}

void AutoUpdater::assessDownloaded(const QString &imagePath)
{
    // The running build's own signature decides the route: an ad-hoc build goes on with the digest
    // match alone, any other answer leads to the assessment.
    isRunningAppAdHocSigned([this, imagePath](bool adHoc) {
        if (adHoc) {
            // The digest matched the signed manifest; this build cannot vouch for more.
            SystemLog::write(
                u"AutoUpdater: running app is ad-hoc signed; skipping spctl --assess (SHA-256 already verified)"_s);
            installImage(imagePath, true, false);
            return;
        }
        spctlAssess(imagePath, u"install"_s, [this, imagePath](bool accepted) {
            if (!accepted) {
                setPhase(Phase::failed(u"Apple notarization check failed on the downloaded file. macOS Gatekeeper "
                                       "wouldn't accept this DMG. Try again, or use 'Open download in browser' to "
                                       "grab a fresh copy."_s));
                removeImage(imagePath);
                return;
            }
            installImage(imagePath, true, true);
        });
    });
}

// The image belongs to the user, so no failure on this route deletes it, unlike a downloaded one.
void AutoUpdater::installFromDMG(const QString &imagePath)
{
    if (!enter(kNotInApplications))
        return;
    if (!QFileInfo::exists(imagePath)) {
        setPhase(Phase::failed(u"That DMG could not be found."_s));
        return;
    }
    // A chosen image is assessed whatever the running build's signature says.
    setPhase(Phase { Phase::Kind::Verifying, 0.0, {} });
    spctlAssess(imagePath, u"install"_s, [this, imagePath](bool accepted) {
        if (!accepted) {
            setPhase(Phase::failed(u"macOS Gatekeeper wouldn't accept that DMG."_s));
            return;
        }
        installImage(imagePath, false, true);
    });
}

// `downloaded` says who owns the image: when true, a failure here or in launch() deletes it.
// `checkCopy` is passed on to the script writer.
void AutoUpdater::installImage(const QString &imagePath, bool downloaded, bool checkCopy)
{
    setPhase(Phase { Phase::Kind::Installing, 0.0, {} });
    const auto written = UpdaterScripts::writeUpdaterScript(imagePath, bundlePath(), downloaded, checkCopy);
    if (!written) {
        setPhase(Phase::failed(u"Couldn't prepare the installer helper: "_s + written.error().description()));
        if (downloaded)
            removeImage(imagePath);
        return;
    }
    // An empty path tells launch() that there is no image to delete if the helper does not start.
    launch(written.value().scriptPath, downloaded ? imagePath : QString());
}

void AutoUpdater::installFromMountedApp(const QString &appPath)
{
    if (!enter(kNotInApplications))
        return;
    if (!QFileInfo::exists(appPath)) {
        setPhase(Phase::failed(u"The update couldn't be found on the mounted disk."_s));
        return;
    }
    setPhase(Phase { Phase::Kind::Installing, 0.0, {} });
    const auto written = UpdaterScripts::writeMountUpdaterScript(appPath, bundlePath());
    if (!written) {
        setPhase(Phase::failed(u"Couldn't prepare the installer helper: "_s + written.error().description()));
        return;
    }
    launch(written.value().scriptPath, {});
}

void AutoUpdater::launch(const QString &scriptPath, const QString &downloadedImage)
{
    setPhase(Phase { Phase::Kind::Relaunching, 0.0, {} });
    const Result<void, QString> started = UpdaterScripts::launchUpdaterHelper(scriptPath);
    if (!started) {
        setPhase(Phase::failed(u"Couldn't start the installer helper: "_s + started.error()));
        if (!downloadedImage.isEmpty())
            removeImage(downloadedImage);
        return;
    }
    // Reached only once the helper has started; after a failed start the application keeps running
    // and shows the message.
    finish();
}

void AutoUpdater::finish()
{
    setPhase(Phase { Phase::Kind::Done, 0.0, {} });
    // The delay gives the interface time to show Done before the application quits. The timer is
    // tied to this object, so destroying the updater cancels the request.
    QTimer::singleShot(TestHooks::scaled(kQuitDelay), this, [] { Relauncher::requestQuit(); });
}

void AutoUpdater::download(const QUrl &url, std::function<void(const Result<QString, QString> &)> done)
{
    const QString folder = PlatformPaths::temporaryFolder();
    if (auto created = AtomicFile::createFolders(folder, 0700); !created) {
        // This failure is reported before download() returns, so a caller must be ready for `done`
        // to run inside its own call.
        done(Result<QString, QString>::failure(created.error().description()));
        return;
    }
    // The random part gives each download its own file, so an image left by an earlier attempt is
    // never reused or overwritten. All attempts of one download share this path, which lets a
    // later one resume.
    const QString dest
        = folder + u"/velmora-update-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".dmg"_s;

    // One attempt after another; each failure hands its resume data to the next.
    struct Attempts {
        int attempt = 0;
        std::optional<DownloadResumeData> resumeData;
        std::function<void()> next;
    };
    auto state = std::make_shared<Attempts>();
    // The closure holds the state and the state holds the closure, which keeps both alive between
    // attempts. Every final outcome must therefore clear `next`, or neither is ever freed.
    state->next = [this, state, url, dest, done = std::move(done)] {
        ++state->attempt;
        downloadOnce(url, dest, state->resumeData, [this, state, dest, done](const std::optional<DownloadFailure> &failure) {
            if (!failure) {
                setPhase(Phase::downloading(1.0));
                // Clears the cycle before reporting; `done` stays usable because this callback
                // holds its own copy.
                state->next = nullptr;
                done(dest);
                return;
            }
            // Replaced even when the failure brings no resume data, so the next attempt never uses
            // data older than the last failure.
            state->resumeData = failure->resumeData;
            // The counter rises before each attempt, so the fifth failure sees 5 and stops, while
            // the fourth sees 4 and schedules one more.
            if (state->attempt >= kDownloadAttempts) {
                // Nothing will resume from what the last attempt left.
                QFile::remove(DmgDownloadDelegate::partialPathFor(dest));
                state->next = nullptr;
                done(Result<QString, QString>::failure(failure->description));
                return;
            }
            QTimer::singleShot(TestHooks::scaled(kBackOffStep * state->attempt), this, [state] {
                if (state->next)
                    state->next();
            });
        });
    };
    state->next();
}

void AutoUpdater::downloadOnce(const QUrl &url,
    const QString &dest,
    const std::optional<DownloadResumeData> &resumeData,
    DmgDownloadDelegate::Completion done)
{
    // Progress that arrives after the updater is gone is dropped instead of reaching a dead
    // object.
    QPointer<AutoUpdater> self(this);
    auto onProgress = [self](double fraction) {
        if (self)
            self->setPhase(Phase::downloading(fraction));
    };
    auto *delegate = new DmgDownloadDelegate(dest, std::move(onProgress), std::move(done), this);
    delegate->start(url, resumeData);
}

Result<QString, QString> AutoUpdater::sha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString, QString>::failure(file.errorString());
    Sha256 digest;
    QByteArray buffer(kHashReadSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A negative count is a read error and zero is the end of the file. Taking them as one
        // would give a cut-short file a valid-looking digest.
        if (read < 0)
            return Result<QString, QString>::failure(file.errorString());
        if (read == 0)
            break;
        // Only the bytes just read are fed, since the last piece is usually shorter than the
        // buffer and the rest holds stale or uninitialised data.
        digest.feed(buffer.constData(), std::size_t(read));
    }
    return digest.finishHex();
}

void AutoUpdater::isRunningAppAdHocSigned(std::function<void(bool)> done)
{
    runProcess(PlatformTools::path(Tool::Codesign),
        { u"--display"_s, u"--verbose=4"_s, bundlePath() },
        kCodesignTimeoutSeconds,
        {},
        this,
        [done = std::move(done)](const ProcessResult &result) {
            // Only an explicit answer counts: a tool that failed or said nothing is no
            // reason to skip a check.
            done(result.status >= 0 && result.output.contains(u"Signature=adhoc"_s));
        });
}

void AutoUpdater::spctlAssess(const QString &path, const QString &type, std::function<void(bool)> done)
{
    runProcess(PlatformTools::path(Tool::Spctl),
        { u"--assess"_s, u"--type"_s, type, u"-v"_s, path },
        kSpctlTimeoutSeconds,
        {},
        this,
        [done = std::move(done)](const ProcessResult &result) { done(result.status == 0); });
}

void AutoUpdater::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}
