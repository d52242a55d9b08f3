// The drain over a real queue file, delivering to a recording notification server.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "Notifications/NotificationsFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// One notification as the recording server received it. Urgency follows the desktop notification
// standard: 0 is low, 1 normal and 2 critical.
struct Expected {
    QString summary;
    QString body;
    int urgency;
    // "sound-file" or "sound-name", and its value.
    QString soundHint;
    // Compared with the hint stored under the key in soundHint, so a sound sent under the other
    // key fails the case as well.
    QString sound;
};

// One pass over raw queue bytes. The shown list counts calls to the server, including ones later
// replaced, so it can be longer than open: two records on the thread "slot" give two entries in
// shown but leave one notification open.
struct QueueCase {
    const char *name;
    QByteArray queue;
    // What the server shows after the pass, in call order.
    std::vector<Expected> shown;
    // Notifications open at the end.
    int open;

    // GoogleTest finds this by argument lookup and prints the name in its messages, where it would
    // otherwise dump the bytes of the struct.
    friend void PrintTo(const QueueCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Both sound names must stay above the table. Objects in one source file are initialised in order
// of definition, and the table copies these strings while it is being built.
const QString kDefault = u"message-new-instant"_s;
const QString kCritical = u"dialog-warning"_s;

// Records are separated by line feeds and judged one at a time. In the first case B lacks its
// closing brace and is lost alone, the blank line is skipped, D needs no final line feed, and its
// unknown key is ignored. Severities match by exact case: "warn" gives urgency 1, while "WARN"
// gives 0, the same as an empty severity. Both "critical" and "emergency" give 2.
const QueueCase kQueueCases[] = {
    { "ThreeValidAndOneMalformed",
        "{\"title\":\"A\",\"body\":\"a\",\"sound\":\"\",\"thread\":\"\",\"severity\":\"\"}\n"
        "{\"title\":\"B\",\"body\":\"b\"\n"
        "{\"title\":\"C\",\"body\":\"c\"}\n\n"
        "{\"title\":\"D\",\"body\":\"d\",\"unknown\":[1,2]}",
        { { u"A"_s, u"a"_s, 0, u"sound-name"_s, kDefault }, { u"C"_s, u"c"_s, 0, u"sound-name"_s, kDefault },
            { u"D"_s, u"d"_s, 0, u"sound-name"_s, kDefault } },
        3 },
    { "EmptyBodyOrMissingTitleIsNotDelivered", "{\"title\":\"T\",\"body\":\"\"}\n{\"body\":\"B\"}\n{\"title\":null,\"body\":\"B\"}\n", {}, 0 },
    { "NumbersOrObjectsForKnownKeysSkipTheLineAlone",
        "{\"title\":1,\"body\":\"b\"}\n{\"title\":\"t\",\"body\":{\"x\":1}}\n{\"title\":\"t\",\"body\":\"b\",\"thread\":true}\n"
        "[\"title\"]\n\"text\"\n{\"title\":\"ok\",\"body\":\"fine\",\"sound\":null}\n",
        { { u"ok"_s, u"fine"_s, 0, u"sound-name"_s, kDefault } }, 1 },
    { "DismissWithTitleOnlyDismisses",
        "{\"title\":\"First\",\"body\":\"one\",\"thread\":\"t\"}\n{\"dismiss\":\"t\",\"title\":\"Second\",\"body\":\"two\"}\n",
        // The first is withdrawn before the server is asked to show it.
        {}, 0 },
    { "SameThreadTwiceLeavesTheLaterOne",
        "{\"title\":\"Old\",\"body\":\"one\",\"thread\":\"slot\"}\n{\"title\":\"New\",\"body\":\"two\",\"thread\":\"slot\"}\n",
        { { u"Old"_s, u"one"_s, 0, u"sound-name"_s, kDefault }, { u"New"_s, u"two"_s, 0, u"sound-name"_s, kDefault } }, 1 },
    { "EmptyThreadsStaySideBySide",
        "{\"title\":\"A\",\"body\":\"a\",\"thread\":\"\"}\n{\"title\":\"A\",\"body\":\"a\",\"thread\":\"\"}\n",
        { { u"A"_s, u"a"_s, 0, u"sound-name"_s, kDefault }, { u"A"_s, u"a"_s, 0, u"sound-name"_s, kDefault } }, 2 },
    { "SeveritiesGiveUrgencyAndDefaultSounds",
        "{\"title\":\"i\",\"body\":\"b\",\"severity\":\"info\"}\n{\"title\":\"e\",\"body\":\"b\",\"severity\":\"\"}\n"
        "{\"title\":\"w\",\"body\":\"b\",\"severity\":\"warn\"}\n{\"title\":\"c\",\"body\":\"b\",\"severity\":\"critical\"}\n"
        "{\"title\":\"x\",\"body\":\"b\",\"severity\":\"emergency\"}\n{\"title\":\"W\",\"body\":\"b\",\"severity\":\"WARN\"}\n",
        { { u"i"_s, u"b"_s, 0, u"sound-name"_s, kDefault }, { u"e"_s, u"b"_s, 0, u"sound-name"_s, kDefault },
            { u"w"_s, u"b"_s, 1, u"sound-name"_s, kDefault }, { u"c"_s, u"b"_s, 2, u"sound-name"_s, kCritical },
            { u"x"_s, u"b"_s, 2, u"sound-name"_s, kCritical }, { u"W"_s, u"b"_s, 0, u"sound-name"_s, kDefault } },
        6 },
    { "NamedSoundWinsOverTheSeverity", "{\"title\":\"x\",\"body\":\"b\",\"sound\":\"Basso\",\"severity\":\"emergency\"}\n",
        { { u"x"_s, u"b"_s, 2, u"sound-file"_s, u"Basso.aiff"_s } }, 1 },
    { "DismissOfAnEmptyThreadDoesNothing", "{\"dismiss\":\"nothing-here\"}\n{\"dismiss\":\"\"}\n", {}, 0 },
    // A carriage return keeps the next line feed from splitting: both records are one piece.
    { "CarriageReturnJoinsLines", "{\"title\":\"a\",\"body\":\"b\"}\r\n{\"title\":\"c\",\"body\":\"d\"}\r\n", {}, 0 },
    { "CarriageReturnBeforeTheLastLineFeedIsBlank", "{\"title\":\"a\",\"body\":\"b\"}\r\n",
        { { u"a"_s, u"b"_s, 0, u"sound-name"_s, kDefault } }, 1 },
    { "SubtitleLeadsTheBody", "{\"title\":\"a\",\"subtitle\":\"sub\",\"body\":\"b\"}\n",
        { { u"a"_s, u"sub\nb"_s, 0, u"sound-name"_s, kDefault } }, 1 },
    { "OddTextsArriveUnchanged",
        QByteArray("{\"title\":\"$(rm -rf ~) \\\"q\\\"\",\"body\":\"tab\\there & <b>\\u00e9\"}\n"),
        { { u"$(rm -rf ~) \"q\""_s, u"tab\there & <b>é"_s, 0, u"sound-name"_s, kDefault } }, 1 },
};

// Adds the parameter through WithParamInterface because NotificationsTest already derives from
// ::testing::Test. TestWithParam would bring in a second Test base.
class QueueTest : public NotificationsTest, public ::testing::WithParamInterface<QueueCase>
{
};

// Checks both ends of a pass: what reached the server, and what remains in the state folder
// afterwards.
TEST_P(QueueTest, OnePassDeliversAndLeavesAnEmptyQueue)
{
    const QueueCase &c = GetParam();
    writeQueue(c.queue);
    // Called directly, without activate, so exactly one pass runs and no timer can add another
    // while the results are compared.
    m_drain->drainNotificationQueue();
    // The server is called over the bus and answers from the event loop. Until the calls are
    // answered, the list of shown notifications may still be short.
    ASSERT_TRUE(settle());
    // Must be an assertion that ends the test, because the loop below indexes the server's list
    // with the expected count. On a mismatch the recorded calls are printed.
    ASSERT_EQ(m_server.shown.size(), qsizetype(c.shown.size())) << m_server.calls.join(u'\n').toStdString();
    for (size_t i = 0; i < c.shown.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingNotifications::Shown &s = m_server.shown[qsizetype(i)];
        EXPECT_EQ(s.app, u"Velmora"_s);
        EXPECT_EQ(s.summary, c.shown[i].summary);
        EXPECT_EQ(s.body, c.shown[i].body);
        EXPECT_EQ(s.urgency(), c.shown[i].urgency);
        // A missing hint yields an invalid variant, whose string is empty. The table expects a
        // non-empty sound in each entry, so an absent hint fails here.
        EXPECT_EQ(s.hints.value(c.shown[i].soundHint).toString(), c.shown[i].sound);
    }
    EXPECT_EQ(m_server.open().size(), c.open);
    // Needed beside the next check: readFile gives empty bytes for a missing file too, so
    // emptiness alone would not show that the queue file was put back.
    EXPECT_TRUE(QFileInfo(state(u"notifications.queue"_s)).isFile());
    EXPECT_TRUE(readFile(state(u"notifications.queue"_s)).isEmpty());
    EXPECT_TRUE(processedLeft().isEmpty());
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores.
// New names in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Drain, QueueTest, ::testing::ValuesIn(kQueueCases), CaseName());

// Uses two passes, so the second record meets a notification that is already on the server. The
// table case with two records on one thread covers the same replacement inside a single pass.
TEST_F(NotificationsTest, ALaterNoticeOnAThreadReplacesTheShownOne)
{
    writeQueue("{\"title\":\"Old\",\"body\":\"one\",\"thread\":\"slot\"}\n");
    m_drain->drainNotificationQueue();
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 1);
    writeQueue("{\"title\":\"New\",\"body\":\"two\",\"thread\":\"slot\"}\n");
    m_drain->drainNotificationQueue();
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 2);
    // The second call must name the first notification's id as the one it replaces. The server
    // then keeps that id, which is why both entries carry the same one.
    EXPECT_EQ(m_server.shown[1].replacesId, m_server.shown[0].id);
    EXPECT_EQ(m_server.shown[1].id, m_server.shown[0].id);
    // The delivered list is kept by thread: the later title takes the place of "Old" and no second
    // entry appears.
    EXPECT_EQ(m_notifier->delivered(), (QList<UserNotifier::Delivered> { { u"slot"_s, u"New"_s } }));
}

TEST_F(NotificationsTest, NoQueueCreatesNoFile)
{
    m_drain->drainNotificationQueue();
    // A pass that had a queue leaves an empty one behind, but a pass that found none must not
    // create it.
    EXPECT_FALSE(QFileInfo::exists(state(u"notifications.queue"_s)));
    EXPECT_TRUE(processedLeft().isEmpty());
}

TEST_F(NotificationsTest, AMovedCopyLeftByAnInterruptedPassIsNeverReadAgain)
{
    // The name fits the notifications.processed.* pattern that processedLeft lists, as if a pass
    // had stopped after moving the queue aside.
    const QString leftover = state(u"notifications.processed.1700000000000"_s);
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"title\":\"Old\",\"body\":\"never\"}\n");
    file.close();
    writeQueue("{\"title\":\"New\",\"body\":\"now\"}\n");
    // The first pass has a queue to deliver and the second meets the emptied one. The leftover
    // must stay unread in both situations.
    m_drain->drainNotificationQueue();
    m_drain->drainNotificationQueue();
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 1);
    EXPECT_EQ(m_server.shown[0].summary, u"New"_s);
    // The old copy is neither delivered nor deleted, while the copy made by this test's own pass
    // is gone.
    EXPECT_EQ(processedLeft(), QStringList { u"notifications.processed.1700000000000"_s });
}

// Invalid UTF-8 condemns the whole file, unlike broken JSON, which costs its own line alone. The
// last case shows it: its first line is a good record, yet nothing is delivered because of the
// bytes on the second.
TEST_F(NotificationsTest, BadQueuesAreDroppedWithoutDelivery)
{
    struct Case {
        const char *name;
        QByteArray queue;
    };
    const Case cases[] = {
        { "Empty", QByteArray() },
        { "NotUtf8", "{\"title\":\"a\",\"body\":\"\xff\xfe\"}\n" },
        { "NotUtf8ElsewhereInTheFile", "{\"title\":\"a\",\"body\":\"b\"}\n\xc3\x28\n" },
    };
    // The cases share one server and one drain. The shown list is not cleared between them, so a
    // delivery in an earlier case would fail the later ones too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeQueue(c.queue);
        m_drain->drainNotificationQueue();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(m_server.shown.isEmpty());
        EXPECT_TRUE(readFile(state(u"notifications.queue"_s)).isEmpty());
        EXPECT_TRUE(processedLeft().isEmpty());
    }
}

TEST_F(NotificationsTest, AFolderAtTheQueuePathEndsThePassQuietly)
{
    const QString queue = state(u"notifications.queue"_s);
    // Creating the inner folder also creates a folder at the queue's own path, and makes it
    // non-empty so that a plain folder removal would fail as well.
    ASSERT_TRUE(QDir().mkpath(queue + u"/inside"_s));
    m_drain->drainNotificationQueue();
    // The inner folder still being in place shows that the pass neither moved nor emptied the
    // folder it found.
    EXPECT_TRUE(QFileInfo(queue + u"/inside"_s).isDir());
    EXPECT_TRUE(processedLeft().isEmpty());
}

TEST_F(NotificationsTest, AnUnreadableQueueIsDeleted)
{
    // Permission bits do not stop root from reading, so the chmod below would have no effect and
    // the record would be delivered.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeQueue("{\"title\":\"a\",\"body\":\"b\"}\n");
    // Mode 0 stops reading. Renaming or deleting a file depends on the rights of its folder, so
    // the pass can still take the queue away.
    ASSERT_EQ(::chmod(QFile::encodeName(state(u"notifications.queue"_s)).constData(), 0), 0);
    m_drain->drainNotificationQueue();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_server.shown.isEmpty());
    EXPECT_TRUE(processedLeft().isEmpty());
}

TEST_F(NotificationsTest, AVeryLongLineIsHandledLikeAnyOther)
{
    // Two mebibytes, 2,097,152 characters, in a single record. The short record after it shows
    // that the reader finds the next line feed again.
    const QByteArray title(2 * 1024 * 1024, 'x');
    writeQueue("{\"title\":\"" + title + "\",\"body\":\"b\"}\n{\"title\":\"short\",\"body\":\"b\"}\n");
    m_drain->drainNotificationQueue();
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 2);
    // Comparing lengths keeps a failure message readable, since comparing the texts would print
    // two million characters.
    EXPECT_EQ(m_server.shown[0].summary.size(), title.size());
    EXPECT_EQ(m_server.shown[1].summary, u"short"_s);
}

TEST_F(NotificationsTest, StaleStorageWarningsAreClosedAtActivation)
{
    // Order matters: the first four titles are the warnings that activation closes, and the checks
    // below rely on their positions. The other three must survive, among them one that differs
    // from the first title just in its small initial letter.
    const QStringList titles = {
        u"Storage running low — internal SSD"_s,
        u"Internal disk almost full"_s,
        u"Storage CRITICAL — internal SSD almost full"_s,
        u"STORAGE EMERGENCY — apps may fail"_s,
        u"Storage is fine"_s,
        u"storage running low — internal SSD"_s,
        u"NVMe restored"_s,
    };
    // Distinct identifiers keep the seven notices from replacing one another, so the server
    // numbers them 1 to 7 in this order.
    for (int i = 0; i < titles.size(); ++i) {
        UserNotifier::Content content;
        content.title = titles[i];
        content.body = u"b"_s;
        m_notifier->add(u"id-%1"_s.arg(i), content);
    }
    // The answers must be in before relaunch destroys the notifier that is waiting for them.
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.open().size(), titles.size());
    // The next run finds them through the record.
    relaunch();
    m_drain->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.closed.size() == 4; }, 10000));
    ASSERT_TRUE(settle());
    // The wait above ends as soon as four are closed. This pause gives a wrong fifth close time to
    // arrive and be counted.
    QTest::qWait(100);
    // Ids 1 to 4 belong to titles 0 to 3, as the server counts from 1 in the order of the calls.
    EXPECT_EQ(m_server.closed, (QList<uint> { 1, 2, 3, 4 }));
    QStringList kept;
    for (const UserNotifier::Delivered &d : m_notifier->delivered())
        kept << d.title;
    EXPECT_EQ(kept, titles.mid(4));
    EXPECT_TRUE(m_server.calls.filter(u"GetServerInformation"_s).size() >= 1);
}

// The service's own note and note_dismiss, appended while the drain runs on its timer; the
// heartbeat file keeps the script from posting its own fallback.
TEST_F(NotificationsTest, ScriptNoticesReachTheServerWithinOneTick)
{
    ScriptHarness script(m_home);
    // Puts the script on the private bus, so a notice it posted by itself would not reach the
    // desktop of whoever runs the tests.
    script.setEnv(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
    QFile alive(state(u"gui-alive"_s));
    ASSERT_TRUE(alive.open(QIODevice::WriteOnly));
    alive.close();
    m_drain->activate();
    // A tick is one pass of the drain's own timer, however slowly a loaded machine runs it: what
    // the script appended is on the server before the second pass after the append begins.
    const auto withinOneTick = [&](const std::function<bool()> &arrived) {
        // Read after the script has returned, so the append is already in the file. With 5 passes
        // counted here, passes 6 and 7 may begin before the wait sees the arrival, and an eighth
        // fails the check below.
        const int appendedAt = m_passes;
        if (!QTest::qWaitFor(arrived, 60000))
            return false;
        EXPECT_LE(m_passes - appendedAt, 2) << "drain passes until it arrived";
        return true;
    };
    // Waits for an exact total since the start of the test, which is why the callers ask for 1, 2
    // and then 4.
    const auto waitShown = [&](qsizetype n) { return withinOneTick([&] { return m_server.shown.size() == n; }); };
    ASSERT_EQ(script.eval(u"note 'Disk space' 'Only a little left.' '' storage.test warn"_s).status, 0);
    ASSERT_TRUE(waitShown(1)) << m_server.calls.join(u'\n').toStdString();
    EXPECT_EQ(m_server.shown[0].summary, u"Disk space"_s);
    EXPECT_EQ(m_server.shown[0].body, u"Only a little left."_s);
    EXPECT_EQ(m_server.shown[0].urgency(), 1);
    // The script was given an empty sound. The drain alone would send a sound-name hint for
    // "warn", so the file name comes from the record the script wrote.
    EXPECT_EQ(m_server.shown[0].hints.value(u"sound-file"_s).toString(), u"Tink.aiff"_s);

    ASSERT_EQ(script.eval(u"note 'Disk space' 'Now critical.' Basso storage.test critical"_s).status, 0);
    ASSERT_TRUE(waitShown(2));
    EXPECT_EQ(m_server.shown[1].replacesId, m_server.shown[0].id);
    EXPECT_EQ(m_server.shown[1].urgency(), 2);
    EXPECT_EQ(m_server.shown[1].hints.value(u"sound-file"_s).toString(), u"Basso.aiff"_s);

    ASSERT_EQ(script.eval(u"note_dismiss storage.test"_s).status, 0);
    ASSERT_TRUE(withinOneTick([&] { return m_server.closed.size() == 1; }));
    // The second notice replaced the first under the same id, so closing that id removes the one
    // notification the thread has.
    EXPECT_EQ(m_server.closed[0], m_server.shown[0].id);

    ASSERT_EQ(script.eval(u"note 'No thread' 'one'; note 'No thread' 'two'"_s).status, 0);
    ASSERT_TRUE(waitShown(4));
    // In the notification standard a replaced id of 0 asks for a new notification, so the two
    // notices without a thread stand side by side.
    EXPECT_EQ(m_server.shown[2].replacesId, 0u);
    EXPECT_EQ(m_server.shown[3].replacesId, 0u);
    EXPECT_NE(m_server.shown[2].id, m_server.shown[3].id);
    EXPECT_TRUE(readFile(state(u"notifications.queue"_s)).isEmpty());
    EXPECT_TRUE(processedLeft().isEmpty());
}

} // namespace

namespace
{

// velmora-tool's pass, in a process of its own, as the application's would be.
TEST_F(NotificationsTest, TheToolDrainsOnePassAndExitsZero)
{
    writeQueue("{\"title\":\"From the tool\",\"body\":\"b\",\"thread\":\"tool\",\"severity\":\"warn\"}\n");
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
    tool.setProcessEnvironment(env);
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"notify"_s, u"drain"_s });
    // Polls while the event loop runs. A blocking wait for the process would stop the recording
    // server in this process from answering, and the tool would stall on its calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Also catches a tool that could not be started: QProcess then reports not running, a normal
    // exit and code 0, just like a good run.
    ASSERT_EQ(m_server.shown.size(), 1);
    EXPECT_EQ(m_server.shown[0].summary, u"From the tool"_s);
    EXPECT_EQ(m_server.shown[0].urgency(), 1);
    EXPECT_TRUE(readFile(state(u"notifications.queue"_s)).isEmpty());
    EXPECT_TRUE(processedLeft().isEmpty());
    // The delivered record is the tool's too: the application's next pass replaces in place.
    relaunch();
    EXPECT_EQ(m_notifier->delivered(), (QList<UserNotifier::Delivered> { { u"tool"_s, u"From the tool"_s } }));
}

} // namespace
