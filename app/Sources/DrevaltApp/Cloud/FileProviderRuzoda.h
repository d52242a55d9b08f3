#pragma once

#include <QFuture>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

// The file-provider route: the loopback WebDAV server that serves the combine remote to the
// VelmoraFileProvider extension, and the domain that shows it, with the NFS volume as fallback.
// Used on the main thread.
class FileProviderRuzoda final
{
public:
    static FileProviderRuzoda &shared();

    // What the extension reads from fp-webdav.json in the app group's folder.
    struct Config
    {
        int port = 0;
        QString user;
        QString pass;
        QString certPEM;
    };

    // --- The loopback server ---
    // Stops any earlier server, makes certificate, port and password, starts the server, writes
    // fp-webdav.json and waits for the server to answer a listing; true when it did.
    QFuture<bool> startFileProviderRuzoda();
    // Ends this instance's server and every leftover server of the combine remote. Blocks.
    void stopFileProviderRuzoda();
    void logRuzoda(const QString &message);

    // --- The domain and the NFS fallback ---
    // When the route is preferred and the combined volume enabled, starts enable() and returns.
    void enableAtLaunchIfPreferred();
    QFuture<void> enable();
    void retireNFSForFileProvider();
    // Stops the server, removes the domain, then runs `completion` once on the main thread.
    void disableForTerminate(std::function<void()> completion);
    void logFileProvider(const QString &message);

    // VelmoraFileProvider.appex is in the bundle's plug-ins folder.
    static bool isExtensionBundled();
    // False when the user default FileProviderPrototypeEnabled is there and reads false (read
    // afresh each time; absent counts as on); otherwise isExtensionBundled().
    static bool isFileProviderPreferred();

    static constexpr const char16_t *kPreferenceKey = u"FileProviderPrototypeEnabled";
    static constexpr const char16_t *kCombineRemote = u"VelmoraCloud";

private:
    FileProviderRuzoda() = default;

    struct Start;
    struct Readiness;
    // openssl makes a new self-signed certificate and key (files only this user can read).
    QFuture<bool> makeSelfSignedCert(const QString &certPath, const QString &keyPath);
    // After the certificate: port, password, the server, fp-webdav.json, then the wait.
    void launchServer(const std::shared_ptr<Start> &start);
    void pollReadiness(const std::shared_ptr<Readiness> &wait);
    void endReadiness(const std::shared_ptr<Readiness> &wait, bool up, const QString &line = {});

    std::unique_ptr<QProcess> serve;
    // The start's continuations run on the main thread through this object.
    QObject m_context;
    // Bumped by every start and stop: a start whose number is no longer current ends, false.
    quint64 m_run = 0;
};
