/*
 * Sets up what a notification test talks to and offers helpers to feed it and look at the result.
 * The server has to be serving on the private bus before relaunch connects a notifier to it. Text
 * goes in through writeQueue, a drain pass turns it into calls by the notifier, and settle runs
 * the event loop until they are answered. Relaunch may be repeated in mid-test, since the state
 * files stay.
 */
#include "Notifications/NotificationsFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

void NotificationsTest::SetUp()
{
    VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
    ASSERT_TRUE(m_server.serveOn(m_bus));
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    relaunch();
}

std::unique_ptr<UserNotifier> NotificationsTest::makeNotifier(int callTimeoutMs)
{
    UserNotifier::Options options;
    options.connection = m_bus.newClient();
    options.recordPath = state(u"notifications-delivered.json"_s);
    options.callTimeoutMs = callTimeoutMs;
    return std::make_unique<UserNotifier>(options);
}

void NotificationsTest::relaunch()
{
    // The drain holds a plain pointer to the notifier, so it must go before the notifier is
    // replaced.
    m_drain.reset();
    m_notifier = makeNotifier();
    NotificationDrain::Options options;
    options.stateFolder = m_home.file(u".velmora/state"_s);
    options.clock = [this] {
        ++m_passes;
        return QDateTime::currentMSecsSinceEpoch();
    };
    options.notifier = m_notifier.get();
    m_drain = std::make_unique<NotificationDrain>(options);
}

bool NotificationsTest::settle()
{
    return QTest::qWaitFor([&] { return !m_notifier->hasPendingWork(); }, 10000);
}

QString NotificationsTest::state(const QString &name) const
{
    return m_home.file(u".velmora/state/"_s + name);
}

void NotificationsTest::writeQueue(const QByteArray &text)
{
    QFile file(state(u"notifications.queue"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray NotificationsTest::readFile(const QString &path) const
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes too, so callers that care must check
    // existence separately.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList NotificationsTest::processedLeft() const
{
    return QDir(m_home.file(u".velmora/state"_s)).entryList({ u"notifications.processed.*"_s }, QDir::AllEntries);
}
