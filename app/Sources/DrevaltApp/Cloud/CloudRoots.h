#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

// One cloud provider's local folder on this computer.
struct CloudRoot {
    // The provider's name as listed.
    QString label;
    QString path;

    friend bool operator==(const CloudRoot &, const CloudRoot &) = default;
};

// The cloud folders found on this computer, in the order the service script's
// `list-cloud-roots` prints them. The list and its time change on the main thread only, at
// the end of a refresh that produced a list; a failed listing leaves both as they were.
class CloudRoots final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudRoots)

public:
    static CloudRoots &shared();
    explicit CloudRoots(QObject *parent = nullptr);

    const std::vector<CloudRoot> &roots() const;
    // When a refresh last published a list; none before the first.
    std::optional<QDateTime> lastRefresh() const;

    // Runs ~/.velmora/velmora.sh list-cloud-roots off the main thread and publishes what it
    // printed. Never fails towards the caller; refreshes may overlap, the last to end wins.
    QFuture<void> refresh();

    // Blocking: bash <scriptPath> list-cloud-roots, standard error discarded. None when bash
    // cannot start or the script outlives `timeout` (it is then asked to terminate).
    static std::optional<std::vector<CloudRoot>> listCloudRoots(
        const QString &scriptPath, std::chrono::milliseconds timeout);
    // The script's output as records: not UTF-8 gives none; lines without a label and a
    // path are passed over.
    static std::vector<CloudRoot> parse(const QByteArray &output);

    static QString scriptPath();
    static constexpr std::chrono::milliseconds kTimeout { 8000 };

Q_SIGNALS:
    void rootsChanged();

private:
    void publish(std::vector<CloudRoot> roots);

    std::vector<CloudRoot> m_roots;
    std::optional<QDateTime> m_lastRefresh;
};
