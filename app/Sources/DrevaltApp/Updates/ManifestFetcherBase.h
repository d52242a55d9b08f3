#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;
namespace ManifestDownload
{
struct Outcome;
}

// What both manifest fetchers share: one fetch at a time, the published state of the last
// attempt (when it ended, its error, whether one runs) and their cache files. A subclass
// judges each outcome and publishes its own record. Main thread.
class ManifestFetcherBase : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManifestFetcherBase)

public:
    ~ManifestFetcherBase() override;

    std::optional<QDateTime> lastChecked() const;
    std::optional<QString> lastError() const;
    bool inFlight() const;

signals:
    void lastCheckedChanged();
    void lastErrorChanged();
    void inFlightChanged();

protected:
    explicit ManifestFetcherBase(QObject *parent);

    // Sends `request` unless a fetch runs (then returns a finished future and changes
    // nothing); judge() is called with the outcome before the future finishes.
    QFuture<void> start(QNetworkRequest request, std::chrono::milliseconds timeout);
    virtual void judge(const ManifestDownload::Outcome &outcome) = 0;

    // The end of an attempt: a failure publishes its message, a success clears it.
    void fail(const QString &message);
    void succeed();

    // The whole file, or nothing when it cannot be read.
    static std::optional<QByteArray> readCache(const QString &path);
    // Written atomically (0600; missing folders 0700). A failure is only logged: the cache is
    // a convenience and never changes the outcome of a fetch.
    static void writeCache(const QString &path, const QByteArray &body);

private:
    void setInFlight(bool inFlight);

    QNetworkAccessManager *m_network = nullptr;
    std::optional<QDateTime> m_lastChecked;
    std::optional<QString> m_lastError;
    bool m_inFlight = false;
};
