#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// How much of the local disk each cloud folder takes, measured with du and published by path
// for the preferences' Rules pane. At most four du run at once per refresh, in list order,
// each ended after 5 seconds; a folder du cannot measure whole has no value. Lives on the main
// thread; the processes are watched off it.
class CloudUsageProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudUsageProbe)

public:
    using Sizes = QMap<QString, std::optional<qint64>>;

    static constexpr int kConcurrentMeasurements = 4;
    static constexpr double kMeasurementLimitSeconds = 5;

    static CloudUsageProbe &shared();

    explicit CloudUsageProbe(QObject *parent = nullptr);
    ~CloudUsageProbe() override;

    // One entry per requested path: no value while first measured or when unmeasurable.
    const Sizes &sizesByPath() const;
    // When the last refresh finished, or an empty one cleared the sizes.
    std::optional<QDateTime> lastRefresh() const;
    bool isRefreshing() const;

    // Returns at once. Paths already measured keep their value until the new ones arrive;
    // refreshes may overlap, and each publishes its own results when it completes.
    void refresh(const QStringList &paths);

signals:
    void sizesByPathChanged();
    void lastRefreshChanged();
    void isRefreshingChanged(bool refreshing);

private:
    struct Measurement;

    void publishResults(const QStringList &paths, const Sizes &results);
    void setRefreshing(bool refreshing);

    Sizes m_sizesByPath;
    std::optional<QDateTime> m_lastRefresh;
    bool m_isRefreshing = false;
};
