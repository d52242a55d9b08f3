// The notifier against a recording server: the id map, the delivered record and its file,
// markup, a silent server and a missing one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "Notifications/NotificationsFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Cases that look at nothing but the title leave the body at "b". Any other field of the content
// keeps its default.
UserNotifier::Content content(const QString &title, const QString &body = u"b"_s)
{
    UserNotifier::Content c;
    c.title = title;
    c.body = body;
    return c;
}

} // namespace

TEST_F(NotificationsTest, TheDeliveredRecordIsKept0600AndSurvivesARelaunch)
{
    m_notifier->add(u"center.drive-disconnected"_s, content(u"Your external drive isn't connected"_s));
    // "B1F0" is added second yet expected first in delivered() below. The lists are compared
    // element by element, so a change in the order of the record fails the test.
    m_notifier->add(u"B1F0"_s, content(u"Other"_s));
    ASSERT_TRUE(settle());
    const QString record = state(u"notifications-delivered.json"_s);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permission bits:
    // read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    relaunch();
    EXPECT_EQ(m_notifier->delivered(),
        (QList<UserNotifier::Delivered> { { u"B1F0"_s, u"Other"_s },
            { u"center.drive-disconnected"_s, u"Your external drive isn't connected"_s } }));
    // A notice under a recorded identifier replaces the one the last run showed.
    m_notifier->add(u"B1F0"_s, content(u"Other again"_s));
    ASSERT_TRUE(settle());
    // shown keeps the notices in order of arrival, so shown[1] is the "B1F0" sent before the
    // relaunch. Its server id has to come back from the record file to be passed as replacesId
    // here.
    EXPECT_EQ(m_server.shown.last().replacesId, m_server.shown[1].id);
}

TEST_F(NotificationsTest, AServerCloseRemovesTheNotificationFromTheRecord)
{
    m_notifier->add(u"one"_s, content(u"One"_s));
    m_notifier->add(u"two"_s, content(u"Two"_s));
    ASSERT_TRUE(settle());
    m_server.expire(m_server.shown[0].id);
    // The close starts at the server, not with a call on the notifier, so the test polls until the
    // record has shrunk from two entries to one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_notifier->delivered().size() == 1; }, 5000));
    EXPECT_EQ(m_notifier->delivered().first().identifier, u"two"_s);
    relaunch();
    // Reading the record again after a relaunch shows that the removal reached the file and not
    // just the list in memory.
    EXPECT_EQ(m_notifier->delivered().size(), 1);
}

TEST_F(NotificationsTest, AMalformedRecordStartsEmpty)
{
    // In turn: no JSON, an array where an object is needed, an id given as a string, a negative
    // id, an entry without a title, and an id of 99999999999, which is beyond the 4294967295 that
    // the protocol's unsigned 32-bit ids can hold.
    const QByteArray records[] = {
        "not json",
        "[1,2]",
        "{\"a\":{\"id\":\"7\",\"title\":\"x\"}}",
        "{\"a\":{\"id\":-1,\"title\":\"x\"}}",
        "{\"a\":{\"id\":1}}",
        "{\"a\":{\"id\":99999999999,\"title\":\"x\"}}",
    };
    for (const QByteArray &text : records) {
        SCOPED_TRACE(text.toStdString());
        QFile file(state(u"notifications-delivered.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        // The file is closed first, so its text is on disk before the relaunched notifier loads
        // it.
        relaunch();
        EXPECT_TRUE(m_notifier->delivered().isEmpty());
    }
}

TEST_F(NotificationsTest, RemovingWhileTheServerHasNotAnsweredClosesWhatItShows)
{
    m_notifier->add(u"slot"_s, content(u"Soon gone"_s));
    // No event loop runs between add() and remove(), so the removal is asked for before any answer
    // to the add can be handled.
    m_notifier->remove({ u"slot"_s });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_server.open().isEmpty()) << m_server.calls.join(u'\n').toStdString();
    EXPECT_TRUE(m_notifier->delivered().isEmpty());
    // Once the capabilities are known, a notice is sent at once and closed on its answer.
    m_notifier->add(u"slot"_s, content(u"Shown"_s));
    ASSERT_TRUE(settle());
    m_notifier->add(u"slot2"_s, content(u"Brief"_s));
    m_notifier->remove({ u"slot2"_s });
    ASSERT_TRUE(settle());
    // The extra wait leaves time for a late close or a late notice to show up before the open ones
    // are counted. "slot" stays and "slot2" must be gone.
    QTest::qWait(100);
    EXPECT_EQ(m_server.open().size(), 1);
    EXPECT_EQ(m_notifier->delivered().size(), 1);
}

TEST_F(NotificationsTest, BodiesAreEscapedOnlyForAMarkupServer)
{
    m_notifier->add(u"plain"_s, content(u"a & <b>"_s, u"x & <i>y</i> > z"_s));
    ASSERT_TRUE(settle());
    // The list changes before relaunch(), so the first notice goes out under the old capabilities
    // and the second under the new ones.
    m_server.capabilities = { u"body"_s, u"body-markup"_s };
    relaunch();
    m_notifier->add(u"markup"_s, content(u"a & <b>"_s, u"x & <i>y</i> > z"_s));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 2);
    EXPECT_EQ(m_server.shown[0].body, u"x & <i>y</i> > z"_s);
    // The ampersand has to be replaced before the angle brackets: "<i>" becomes "&lt;i&gt;", and a
    // later pass over "&" would turn that into "&amp;lt;i&amp;gt;".
    EXPECT_EQ(m_server.shown[1].body, u"x &amp; &lt;i&gt;y&lt;/i&gt; &gt; z"_s);
    // The summary is plain text in the protocol.
    EXPECT_EQ(m_server.shown[1].summary, u"a & <b>"_s);
}

TEST_F(NotificationsTest, ASilentServerTimesOutQuietlyAndTheQueueStillEmpties)
{
    m_server.silent = true;
    // The drain holds a plain pointer to the notifier, so it goes before the notifier is replaced
    // and is built again around the new one.
    m_drain.reset();
    m_notifier = makeNotifier(300);
    NotificationDrain::Options options;
    options.stateFolder = m_home.file(u".velmora/state"_s);
    options.notifier = m_notifier.get();
    m_drain = std::make_unique<NotificationDrain>(options);
    writeQueue("{\"title\":\"a\",\"body\":\"b\"}\n");
    m_drain->drainNotificationQueue();
    // This is checked before settle(): the queue file is emptied by the drain itself and does not
    // wait for the server's answer.
    EXPECT_TRUE(readFile(state(u"notifications.queue"_s)).isEmpty());
    EXPECT_TRUE(processedLeft().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_notifier->delivered().isEmpty());
    // Exactly one call went unanswered, so the notifier did not repeat it after the timeout.
    EXPECT_EQ(m_server.calls.filter(u"\"answered\":false"_s).size(), 1);
}

TEST_F(NotificationsTest, WithoutAServerTheFallbackShowsTheNotice)
{
    // A second private bus of its own, on which nothing offers the notification service.
    PrivateSessionBus empty;
    VELMORA_REQUIRE_PRIVATE_BUS(empty);
    UserNotifier::Options options;
    options.connection = empty.newClient();
    options.recordPath = state(u"notifications-delivered.json"_s);
    UserNotifier notifier(options);
    QStringList fallbacks;
    notifier.setFallback([&](const QString &title, const QString &body) { fallbacks << title + u'|' + body; });
    // It starts as true so that the check below can pass only if the callback has run and written
    // false.
    bool granted = true;
    bool answered = false;
    notifier.requestAuthorization(nullptr, [&](bool g) {
        granted = g;
        answered = true;
    });
    notifier.add(u"x"_s, content(u"Title"_s, u"Body"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !notifier.hasPendingWork(); }, 10000));
    EXPECT_FALSE(granted);
    // Comparing the whole list also shows that the fallback ran once and not again for the same
    // notice.
    EXPECT_EQ(fallbacks, QStringList { u"Title|Body"_s });
    EXPECT_TRUE(notifier.delivered().isEmpty());
}

TEST_F(NotificationsTest, PassiveNoticesAreSilentWhileTheApplicationIsActive)
{
    m_notifier->setPresentationDelegate(&NotificationDrain::presentationOptions);
    bool active = true;
    // The probe reads the local variable by reference, so setting active later changes its answer
    // without a new probe.
    m_notifier->setActiveProbe([&] { return active; });
    NotificationPayload info;
    info.severity = u"info"_s;
    NotificationPayload warn;
    warn.severity = u"warn"_s;
    m_drain->deliver(u"passive"_s, u"b"_s, info);
    m_drain->deliver(u"active"_s, u"b"_s, warn);
    // The first two notices must be through before active is cleared, or they could be judged as
    // if the application were inactive.
    ASSERT_TRUE(settle());
    active = false;
    m_drain->deliver(u"passive, app inactive"_s, u"b"_s, info);
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 3);
    // "info" while active carries the hint; "warn" while active and "info" while inactive do not
    // even have the key.
    EXPECT_TRUE(m_server.shown[0].hints.value(u"suppress-sound"_s).toBool());
    EXPECT_FALSE(m_server.shown[1].hints.contains(u"suppress-sound"_s));
    EXPECT_FALSE(m_server.shown[2].hints.contains(u"suppress-sound"_s));
}
