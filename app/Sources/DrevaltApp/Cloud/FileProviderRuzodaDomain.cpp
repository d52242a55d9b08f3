// The domain half of the file-provider route: bringing it up at launch, the fall-back to the
// NFS volume, retiring that volume once the domain is there, and removing the domain at quit.
#include "Cloud/FileProviderRuzoda.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureInterface>
#include <QPromise>
#include <QTimer>

#include "Cloud/CloudMountManager.h"
#include "Platform/AtomicFile.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/FileProviderDomain.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDomainIdentifier = u"VelmoraDrive"_s;
const QString kDisplayName = u"Velmora"_s;
// Removed before each registration, never added.
const QString kSecondIdentifier = u"Velmora"_s;

// Runs `work` on the main thread, after what is queued there now; never once the application
// object is gone.
void onMainThread(std::function<void()> work)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

// Removes the domain; the future finishes on the main thread once the removal reported its
// end. Its outcome is not looked at.
QFuture<void> removeAndWait(const QString &identifier)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    FileProviderDomain::remove(identifier, [promise](const std::optional<FileProviderDomain::Error> &) {
        onMainThread([promise] { promise->finish(); });
    });
    return future;
}

void forcedVolumeStart()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { CloudMountManager::shared().startIfEnabled(true); });
}

} // namespace

void FileProviderRuzoda::enableAtLaunchIfPreferred()
{
    if (!isFileProviderPreferred() || !CloudMountManager::shared().enabled())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { enable(); });
}

QFuture<void> FileProviderRuzoda::enable()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QObject *main = QCoreApplication::instance();
    thenWhileAlive(startFileProviderRuzoda(), main, [this, promise, main](bool up) {
        if (!up) {
            logFileProvider(u"enable(): backend NOT up — falling back to the NFS mount"_s);
            forcedVolumeStart();
            promise->finish();
            return;
        }
        logFileProvider(u"enable(): backend up — (re)registering domain "_s + kDomainIdentifier);
        thenWhileAlive(removeAndWait(kSecondIdentifier), main, [this, promise, main] {
            thenWhileAlive(removeAndWait(kDomainIdentifier), main, [this, promise] {
                FileProviderDomain::add(kDomainIdentifier, kDisplayName,
                    [this](const std::optional<FileProviderDomain::Error> &error) {
                        if (!error) {
                            logFileProvider(u"add(domain) OK — should appear in Finder → Locations"_s);
                            onMainThread([this] { retireNFSForFileProvider(); });
                            return;
                        }
                        logFileProvider(u"add(domain) FAILED — %1 [%2 %3]"_s.arg(
                            error->description, error->domain, QString::number(error->code)));
                        onMainThread(forcedVolumeStart);
                    });
                promise->finish();
            });
        });
    });
    return future;
}

void FileProviderRuzoda::retireNFSForFileProvider()
{
    CloudMountManager &volume = CloudMountManager::shared();
    volume.log(u"retireNFSForFileProvider: File Provider verified — retiring the NFS mount"_s);
    // The volume stays enabled, so the next launch takes this route again.
    volume.shutdownNow();
}

void FileProviderRuzoda::disableForTerminate(std::function<void()> completion)
{
    stopFileProviderRuzoda();
    FileProviderDomain::remove(kDomainIdentifier,
        [this, completion = std::move(completion)](const std::optional<FileProviderDomain::Error> &error) {
            if (error)
                logFileProvider(u"disableForTerminate: remove FAILED — "_s + error->description);
            else
                logFileProvider(u"disableForTerminate: stopped serve + removed domain (Quit means Quit)"_s);
            if (completion)
                onMainThread(completion);
        });
}

void FileProviderRuzoda::logFileProvider(const QString &message)
{
    // Called from the domain's worker threads too: only the file and the system log are touched.
    // One message, one line: an extension's words may hold line breaks.
    QString flat = message;
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    const QString line
        = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"  [FileProvider] "_s + flat + u'\n';
    if (const std::optional<UniqueFd> fd = CloudMountManager::openAppendHandle(CloudMountManager::logFilePath()))
        (void)AtomicFile::writeAll(fd->get(), line.toUtf8());
    SystemLog::write(u"Velmora: File Provider "_s + flat);
}
