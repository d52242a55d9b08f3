#include "Foundation/ServiceStartupModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

struct ServiceText {
    ServiceStartupModel::Service service;
    const char16_t *raw;
    const char16_t *title;
};

constexpr ServiceText kServices[] = {
    { ServiceStartupModel::Service::Config, u"config", u"Config" },
    { ServiceStartupModel::Service::Manifest, u"manifest", u"Manifest" },
    { ServiceStartupModel::Service::Telemetry, u"telemetry", u"Telemetry" },
    { ServiceStartupModel::Service::Nvme, u"nvme", u"NVMe drive" },
    { ServiceStartupModel::Service::Daemon, u"daemon", u"Background service" },
    { ServiceStartupModel::Service::WarningMonitor, u"warningMonitor", u"Storage monitor" },
    { ServiceStartupModel::Service::Sync, u"sync", u"Sync schedules" },
    { ServiceStartupModel::Service::CloudDrive, u"cloudDrive", u"Cloud drive" },
};

struct StatusText {
    ServiceStartupModel::Status status;
    const char16_t *raw;
};

constexpr StatusText kStatuses[] = {
    { ServiceStartupModel::Status::Pending, u"pending" },
    { ServiceStartupModel::Status::Starting, u"starting" },
    { ServiceStartupModel::Status::Ok, u"ok" },
    { ServiceStartupModel::Status::Warn, u"warn" },
    { ServiceStartupModel::Status::Failed, u"failed" },
};

const ServiceText &textOf(ServiceStartupModel::Service service)
{
    return *std::find_if(
        std::begin(kServices), std::end(kServices), [service](const ServiceText &t) { return t.service == service; });
}

} // namespace

QString ServiceStartupModel::Row::id() const
{
    return rawValue(service);
}

ServiceStartupModel &ServiceStartupModel::shared()
{
    static ServiceStartupModel model;
    return model;
}

ServiceStartupModel::ServiceStartupModel(QObject *parent)
    : QObject(parent)
{
}

ServiceStartupModel::~ServiceStartupModel() = default;

QList<ServiceStartupModel::Service> ServiceStartupModel::allServices()
{
    QList<Service> services;
    for (const ServiceText &t : kServices)
        services.append(t.service);
    return services;
}

QString ServiceStartupModel::rawValue(Service service)
{
    return QString::fromUtf16(textOf(service).raw);
}

QString ServiceStartupModel::rawValue(Status status)
{
    for (const StatusText &t : kStatuses) {
        if (t.status == status)
            return QString::fromUtf16(t.raw);
    }
    return {};
}

std::optional<ServiceStartupModel::Service> ServiceStartupModel::serviceFromRaw(const QString &raw)
{
    for (const ServiceText &t : kServices) {
        if (raw == QStringView(t.raw))
            return t.service;
    }
    return std::nullopt;
}

std::optional<ServiceStartupModel::Status> ServiceStartupModel::statusFromRaw(const QString &raw)
{
    for (const StatusText &t : kStatuses) {
        if (raw == QStringView(t.raw))
            return t.status;
    }
    return std::nullopt;
}

QString ServiceStartupModel::title(Service service)
{
    return QString::fromUtf16(textOf(service).title);
}

QList<ServiceStartupModel::Row> ServiceStartupModel::rows() const
{
    return m_rows;
}

bool ServiceStartupModel::allComplete() const
{
    return m_allComplete;
}

void ServiceStartupModel::begin(Service service, const std::optional<QString> &detail)
{
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [service](const Row &r) { return r.service == service; });
    if (row == m_rows.end()) {
        m_rows.append({ service, Status::Starting, detail });
    } else {
        // A service that has finished is not set back to starting.
        if (row->status != Status::Starting)
            return;
        row->detail = detail;
    }
    Q_EMIT changed();
}

void ServiceStartupModel::set(Service service, Status status, const std::optional<QString> &detail)
{
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [service](const Row &r) { return r.service == service; });
    if (row == m_rows.end()) {
        m_rows.append({ service, status, detail });
    } else {
        row->status = status;
        row->detail = detail;
    }
    recomputeAllComplete();
    Q_EMIT changed();
}

void ServiceStartupModel::recomputeAllComplete()
{
    m_allComplete = !m_rows.isEmpty()
        && std::none_of(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.status == Status::Starting; });
}
