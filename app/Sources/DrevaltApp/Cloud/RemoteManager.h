#pragma once

#include <optional>
#include <utility>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Cloud/Remote.h"
#include "Cloud/RemoteType.h"

struct ProcessResult;

// The configured cloud accounts and the account types the user may add, learnt from the
// account script ~/.velmora/rclone-helper.sh, and the small account services many windows
// share. Bound to the main thread: every operation starts there and every change of the
// lists happens there. Nothing is written to disk here.
class RemoteManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteManager)

public:
    static RemoteManager &shared();
    // Test builds only: the next shared() makes a fresh manager.
    static void resetSharedForTesting();

    explicit RemoteManager(QObject *parent = nullptr);
    ~RemoteManager() override;

    const QList<Remote> &remotes() const;
    const QList<RemoteType> &availableTypes() const;
    // A refresh is under way (of several at once, until the last has ended).
    bool loading() const;

    // remotes without the application's own (VelmoraCloud, VelmoraLocal, VLRuzoda_…).
    QList<Remote> userRemotes() const;
    // VelmoraCloud, VelmoraLocal and the bridge's VLRuzoda_… accounts.
    static bool isApplicationRemote(const QString &name);

    // Lists the accounts, then the types; a reply that does not decode leaves its list as it was.
    QFuture<void> refresh();
    // Lists the accounts only, for work that needs them and not the catalogue of types.
    QFuture<void> refreshAccounts();
    // ok and the script's message; an undecodable reply gives false and its first 400 characters.
    QFuture<std::pair<bool, QString>> testRemote(const QString &name);
    // Removes through the script, whatever it says, then refreshes.
    QFuture<void> removeRemote(const QString &name);
    // The names of the folders directly in remote:path, in rclone's order; empty for an
    // empty folder and for every failure alike.
    QFuture<QStringList> listFolders(const QString &remote, const QString &path);

    // remote:path with the slashes at both ends of path removed; for an S3 account with a
    // default bucket the path starts from that bucket.
    static QString rclonePath(const QString &path, const QString &remote, const QString &type);

    // The most accounts of one type the add-account form allows; other types: 5.
    static const QMap<QString, int> &accountLimits();
    static int accountLimit(const QString &typeId);
    // Whether remotes (the application's own included) already hold the limit of this type.
    bool atAccountLimit(const QString &typeId) const;

    // Announces that an S3 account's default bucket changed (none: cleared).
    static void postRemoteBucketChanged(const QString &remoteName, const std::optional<QString> &newBucket);
    static constexpr const char16_t *kRemoteBucketChanged = u"Velmora.remoteBucketChanged";

    static QString helperScriptPath();
    static constexpr double kHelperTimeoutSeconds = 60;
    static constexpr int kTestMessageLength = 400;

Q_SIGNALS:
    void remotesChanged();
    void availableTypesChanged();
    void loadingChanged();

private:
    void runHelper(const QStringList &args, std::function<void(const ProcessResult &)> done);
    void applyRemotes(const QString &reply);
    void applyTypes(const QString &reply);
    void loadStarted();
    void loadEnded();

    QList<Remote> m_remotes;
    QList<RemoteType> m_availableTypes;
    int m_loads = 0;
};
