#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The splash's start-up download of the signed manifest: the primary address, then the
// fallback, each attempt cut off after 7 seconds. A body that parses as a JSON object and
// passes the signature check replaces the cache file byte for byte. Main thread.
class SplashManifestFetch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashManifestFetch)

public:
    // True when the body was accepted; false for every failure and for a cancelled fetch.
    using SignatureCheck = std::function<bool(const QByteArray &body, const QString &signature)>;

    explicit SplashManifestFetch(QObject *parent = nullptr);
    ~SplashManifestFetch() override;

    // The check the fetcher applies to its own downloads.
    static SignatureCheck standardCheck();
    void setSignatureCheck(SignatureCheck check);

    static QString cachePath();

    void start();
    // Ends the request in flight; the fetch finishes with false.
    void cancel();
    bool isFinished() const;
    bool result() const;

Q_SIGNALS:
    void finished(bool fetched);

private:
    void attempt(const QUrl &url, const QString &label);
    void attemptEnded(bool ok);
    bool accept(QNetworkReply *reply);
    void finish(bool fetched);

    SignatureCheck m_check;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_hardTimeout = nullptr;
    QTimer *m_resourceTimeout = nullptr;
    QString m_label;
    bool m_timedOut = false;
    bool m_onFallback = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_result = false;
};
