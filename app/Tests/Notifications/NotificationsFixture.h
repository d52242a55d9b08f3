#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "Foundation/NotificationDrain.h"
#include "Platform/UserNotifier.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingNotifications.h"
#include "Support/TempHome.h"

// A home of the test's own with a recording notification server on a private bus, and a
// notifier and drain of the test's own talking to it.
class NotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // A notifier as the application makes one, on its own connection to the private bus.
    std::unique_ptr<UserNotifier> makeNotifier(int callTimeoutMs = 5000);
    // Replaces the notifier and drain, as a relaunch does (the record file stays).
    void relaunch();
    // Waits until every call the notifier made was answered.
    bool settle();

    QString state(const QString &name) const;
    void writeQueue(const QByteArray &text);
    QByteArray readFile(const QString &path) const;
    QStringList processedLeft() const;

    TempHome m_home;
    PrivateSessionBus m_bus;
    RecordingNotifications m_server;
    std::unique_ptr<UserNotifier> m_notifier;
    std::unique_ptr<NotificationDrain> m_drain;
    // The passes the drain has begun: each reads its clock once, as it names the moved queue.
    int m_passes = 0;
};
