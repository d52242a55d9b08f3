#pragma once

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "Cloud/RcloneRunResult.h"

class QProcess;
class QTimer;

// Adds an account whose provider signs the user in through a web browser: runs rclone's
// config create for the new remote with the sign-in done on this machine, opens the sign-in
// address rclone prints once in the default browser, and reports how far it got as `step`.
// One per add-account sheet; main thread only.
//
// A custom OAuth client never goes on rclone's command line, which every local user can read:
// the id and the secret are written into the new remote through a private rclone control
// server first, and the sign-in then runs as config update of that remote, where rclone reads
// the client from its configuration. A run that ends in failure or cancellation removes a
// remote it wrote that way and that did not exist before it, and gives one that did its
// earlier settings back.
//
// `output` is shown to the user: the values of tokens and client secrets in it are hidden.
class RcloneAuth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RcloneAuth)

public:
    struct Step {
        enum class Kind {
            Idle,
            Starting,
            OpeningBrowser, // address
            WaitingForSignIn,
            Saving,
            Succeeded, // remoteName
            Failed, // message
            Cancelled,
        };
        Kind kind = Kind::Idle;
        QUrl address;
        QString remoteName;
        QString message;

        static Step openingBrowser(const QUrl &address);
        static Step succeeded(const QString &remoteName);
        static Step failed(const QString &message);
        // Same case and, for the cases that carry one, the same payload.
        friend bool operator==(const Step &a, const Step &b);
    };

    explicit RcloneAuth(QObject *parent = nullptr);
    ~RcloneAuth() override;

    const Step &step() const;
    // What rclone printed on both channels in arrival order, the last kMaxOutput characters,
    // secrets hidden.
    const QString &output() const;
    const QString &remoteName() const;
    bool hasOpenedBrowser() const;
    // Whether anything of this run still runs: rclone, the writing of the custom client or the
    // removal of the remote written for it.
    bool isRunning() const;

    // Starts one run; call only while none runs. The id and secret are trimmed; an empty one
    // counts as not given.
    void start(const QString &remoteName,
        const QString &type,
        const std::optional<QString> &clientId = std::nullopt,
        const std::optional<QString> &clientSecret = std::nullopt);
    // The owner's cancel: ends rclone and stays cancelled whatever rclone reports after.
    void cancel();
    // What opens the sign-in address; the default browser (Workspace) unless set.
    void setAddressOpener(std::function<void(const QUrl &)> open);

    // The address with a "prompt=select_account" query item after its own, unless it already
    // has a "prompt" item.
    static QUrl addingSelectAccountPrompt(const QUrl &address);
    // The default browser's display name; none when there is none. Blocks briefly.
    static std::optional<QString> defaultBrowserName();
    // `text` with the values of token, client_secret, access_token and refresh_token hidden,
    // both as `key = value` lines and as JSON members, a value cut short included.
    static QString maskingSecrets(const QString &text);

    // The sign-in host of the provider whose addresses are opened before any other marker.
    static constexpr const char16_t *kSignInHost = u"accounts.google.com";
    static constexpr qsizetype kMaxOutput = 8000;
    static constexpr qsizetype kFailureExcerpt = 800;
    static constexpr int kSuccessDelayMs = 400;
    static constexpr const char16_t *kHidden = u"<hidden>";

Q_SIGNALS:
    void stepChanged();
    void outputChanged();

private:
    void setStep(Step step);
    void launch(const QString &rclone, const QStringList &arguments);
    void readChannel(int channel);
    void appendOutput(const QString &chunk);
    void scanForSignInURL(const QString &chunk);
    void handleExit(int status, bool killedBySignal);
    // Takes back the remote this run wrote before rclone started, when it wrote one.
    void undoPrewrittenRemote();

    Step m_step;
    QString m_output;
    QPointer<QProcess> m_process;
    QString m_remoteName;
    bool m_hasOpenedBrowser = false;
    // The custom client is being written, before rclone's sign-in starts.
    bool m_preparing = false;
    // This run wrote the remote itself, over these settings (none: there was no such remote).
    bool m_prewrote = false;
    std::optional<nlohmann::json> m_before;
    QString m_rclone;
    std::function<void(const QUrl &)> m_open;
    // Counts runs, so a late answer of an earlier run is told apart.
    quint64 m_run = 0;
    // The taking back of a remote written for a run that failed.
    QFuture<RcloneRunResult> m_forgetting;
};
