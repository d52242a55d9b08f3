#include "Platform/NetworkPath.h"

#include <QCoreApplication>
#include <QNetworkInformation>

NetworkPath &NetworkPath::shared()
{
    static NetworkPath *instance = [] {
        auto *made = new NetworkPath;
        // Its timers and signals belong to the main thread, whoever asks first.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *instance;
}

NetworkPath::NetworkPath()
{
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this, [this] {
        if (!m_override)
            Q_EMIT pathUpdated(systemSatisfied());
    });
}

bool NetworkPath::systemSatisfied() const
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return true;
    // A local-only network is still a usable path; only a reported disconnection is not.
    return information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool NetworkPath::isSatisfied() const
{
    return m_override.value_or(systemSatisfied());
}

#ifdef VELMORA_TEST_BUILD
void NetworkPath::setSatisfiedForTesting(std::optional<bool> satisfied)
{
    m_override = satisfied;
    Q_EMIT pathUpdated(isSatisfied());
}
#endif
