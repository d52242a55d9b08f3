#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

// The start-up checklist: one row per service that reported while the application came up,
// in the order of their first reports. It keeps what it is told and starts nothing. Main
// thread only.
class ServiceStartupModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceStartupModel)

public:
    enum class Service { Config, Manifest, Telemetry, Nvme, Daemon, WarningMonitor, Sync, CloudDrive };
    enum class Status { Pending, Starting, Ok, Warn, Failed };

    struct Row {
        Service service;
        Status status;
        std::optional<QString> detail;

        // The service's raw value: no two rows share it.
        QString id() const;
        bool operator==(const Row &) const = default;
    };

    static ServiceStartupModel &shared();

    explicit ServiceStartupModel(QObject *parent = nullptr);
    ~ServiceStartupModel() override;

    static QList<Service> allServices();
    static QString rawValue(Service service);
    static QString rawValue(Status status);
    // Exact, case-sensitive match of a raw value; nothing otherwise.
    static std::optional<Service> serviceFromRaw(const QString &raw);
    static std::optional<Status> statusFromRaw(const QString &raw);
    static QString title(Service service);

    QList<Row> rows() const;
    bool allComplete() const;

    // The service has started to come up. A row already past `starting` stays as it is.
    void begin(Service service, const std::optional<QString> &detail = std::nullopt);
    // The service's state; the detail replaces the earlier one, also by nothing.
    void set(Service service, Status status, const std::optional<QString> &detail = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    void recomputeAllComplete();

    QList<Row> m_rows;
    bool m_allComplete = false;
};
