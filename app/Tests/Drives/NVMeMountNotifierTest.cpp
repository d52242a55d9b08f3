// The drive notices: the real mount watcher over loop drives, the status model the delegate
// registers, and the recording notification server on a private bus; the throttle on the
// clock seam.
#include "Drives/NVMeMountNotifier.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Platform/MountWatcher.h"
#include "Platform/SystemLog.h"
#include "Platform/UserNotifier.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"
#include "Support/DriveFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Checks which mounts and unmounts lead to a desktop notice and which stay silent. An event
// reaches NVMeMountNotifier from the real watcher or by a direct call to its handlers; it is
// matched against the drive path in the registered status model, held back if one of its kind came
// shortly before, and then posted through UserNotifier to the recording server. Tests therefore
// read a status for the drive first, and call settle() before counting notices. Time stands still
// unless a test moves m_now.
constexpr int kNVMeMountNotifierWaitMs = 20000;

const QString kConnected = u"External drive connected"_s;
const QString kDisconnected = u"External drive disconnected"_s;

// The whole sentence is compared, so a change to the notice's wording has to be made here as well.
QString connectedBody(const QString &name)
{
    return u"Velmora detected "_s + name + u". Queued work will resume automatically."_s;
}

QString disconnectedBody(const QString &name)
{
    return name
        + u" is no longer connected. In-flight transfers are paused; Velmora will resume them when you plug it back "
          u"in."_s;
}

// SetUp registers the model but reads no status, so a test starts with no managed drive until it
// calls readStatusFor().
class NVMeMountNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        ASSERT_TRUE(m_server.serveOn(m_bus));
        UserNotifier::Options options;
        options.connection = m_bus.newClient();
        options.recordPath = m_home.file(u".velmora/state/notifications-delivered.json"_s);
        m_notifier = std::make_unique<UserNotifier>(options);
        statusModelReference() = &m_model;
    }
    void TearDown() override
    {
        // The reference is shared beyond this fixture and m_model dies with it, so it must not be
        // left pointing there.
        statusModelReference() = nullptr;
    }

    // The service's own status file for a drive at `path`, read by the model.
    void readStatusFor(const QString &path)
    {
        // The path goes into a shell-style config in single quotes. A quote inside it closes the
        // string, adds an escaped quote and opens it again: a'b is written 'a'\''b'. The path is
        // copied first because replace() changes the string it is called on.
        m_script.writeConfig(u"NVMe='"_s + QString(path).replace(u"'"_s, u"'\\''"_s) + u"'\n"_s);
        const auto r = m_script.run({ u"json"_s });
        ASSERT_EQ(r.status, 0) << r.output.toStdString();
        bool done = false;
        m_model.refresh([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kNVMeMountNotifierWaitMs));
        ASSERT_TRUE(m_model.status());
        // The status must carry the path exactly as given, trailing slashes included. Otherwise
        // the path test would be checking what the script tidied up and not how the notifier
        // compares.
        ASSERT_EQ(m_model.status()->nvmePath, path);
    }
    // Each call replaces the notifier before it, so a reference from an earlier call is dead
    // afterwards and the hold-back times start empty. Without a watcher given, the real one is
    // used.
    NVMeMountNotifier &notices(MountWatcher *watcher = nullptr)
    {
        NVMeMountNotifier::Options options;
        // The clock looks at m_now each time it is asked, so moving m_now later also moves the
        // time of a notifier that already exists.
        options.clock = [this] {
            return m_now;
        };
        options.notifier = m_notifier.get();
        options.watcher = watcher;
        m_notices = std::make_unique<NVMeMountNotifier>(options);
        return *m_notices;
    }
    // Waits until the notifier has nothing left to send. Without it, a check that nothing was
    // posted could pass merely because it ran too early.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !m_notifier->hasPendingWork(); }, kNVMeMountNotifierWaitMs);
    }
    QStringList titles() const
    {
        QStringList list;
        for (const RecordingNotifications::Shown &shown : m_server.shown)
            list << shown.summary;
        return list;
    }

    TempHome m_home;
    ScriptHarness m_script { m_home };
    PrivateSessionBus m_bus;
    RecordingNotifications m_server;
    std::unique_ptr<UserNotifier> m_notifier;
    StatusModel m_model;
    // A fixed start, so the gaps between notices depend only on what the tests add and not on how
    // fast they run.
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    std::unique_ptr<NVMeMountNotifier> m_notices;
};

DriveFixture::Options mountedAt(const QString &path)
{
    DriveFixture::Options options;
    options.mountPath = path;
    return options;
}

// Uses loop drives that are really unmounted and mounted again, with one volume that is not the
// managed one beside the drive that is.
TEST_F(NVMeMountNotifierTest, TheRealWatcherAnnouncesTheManagedDriveAndNoOtherVolume)
{
    // A name with blanks, as the watcher hands it on decoded.
    DriveFixture drive(mountedAt(m_home.file(u"Volumes/Fast Drive 2"_s)));
    DriveFixture other;
    VELMORA_REQUIRE_DRIVE(drive);
    VELMORA_REQUIRE_DRIVE(other);
    readStatusFor(drive.path());
    NVMeMountNotifier &notifier = notices();
    // The spy is attached before start(), or the signal could be missed. The second start() must
    // do nothing: the count stays at one.
    QSignalSpy started(&notifier, &NVMeMountNotifier::started);
    notifier.start();
    notifier.start();
    EXPECT_TRUE(notifier.didStart());
    EXPECT_EQ(started.size(), 1);
    const QString name = QFileInfo(drive.path()).fileName();
    ASSERT_EQ(name, u"Fast Drive 2"_s);

    // The other drive goes first, so a notice wrongly sent for it would be among those counted at
    // the end.
    ASSERT_TRUE(other.unplug());
    ASSERT_TRUE(other.replug());
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.shown.size() >= 1; }, kNVMeMountNotifierWaitMs));
    // Within the window of the disconnect: the other kind still gets through.
    m_now = m_now.addSecs(2);
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.shown.size() >= 2; }, kNVMeMountNotifierWaitMs));
    ASSERT_TRUE(settle());
    // Exactly two: the waits above only ask for at least that many, so a surplus notice would show
    // up here.
    ASSERT_EQ(m_server.shown.size(), 2) << titles().join(u", "_s).toStdString();
    const struct {
        QString title;
        QString body;
    } expected[] = { { kDisconnected, disconnectedBody(name) }, { kConnected, connectedBody(name) } };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RecordingNotifications::Shown &shown = m_server.shown.at(i);
        EXPECT_EQ(shown.summary, expected[i].title);
        EXPECT_EQ(shown.body, expected[i].body);
        // Zero means a new notice, so the second one does not take the place of the first on the
        // screen.
        EXPECT_EQ(shown.replacesId, 0u);
        EXPECT_EQ(shown.hints.value(u"category"_s).toString(), u"VELMORA_DRIVE"_s);
        EXPECT_TRUE(shown.hints.contains(u"sound-name"_s)) << "the default sound";
    }
    // A fresh request identifier each time.
    const QList<UserNotifier::Delivered> delivered = m_notifier->delivered();
    ASSERT_EQ(delivered.size(), 2);
    // The identifier is a fixed prefix and a UUID in capital hex digits; lower case would not
    // match.
    const QRegularExpression form(u"^vl\\.drive\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    for (const UserNotifier::Delivered &d : delivered)
        EXPECT_TRUE(form.match(d.identifier).hasMatch()) << d.identifier.toStdString();
    EXPECT_NE(delivered.at(0).identifier, delivered.at(1).identifier);
}

// The limit itself still counts as too soon: a repeat after 4 or 10 seconds is dropped, one after
// 11 seconds is posted. The handlers are called directly, so no drive is needed.
TEST_F(NVMeMountNotifierTest, ARepeatWithinTenSecondsIsHeldBackPerKind)
{
    const QString drive = m_home.file(u"Volumes/NVMe"_s);
    readStatusFor(drive);
    const struct {
        const char *name;
        int secondsApart;
        int notices;
    } cases[] = {
        { "4 s apart", 4, 1 },
        { "exactly 10 s apart", 10, 1 },
        { "11 s apart", 11, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NVMeMountNotifier &notifier = notices();
        // The server outlives the cases, so the notices of the one before have to be cleared or
        // they would be counted again.
        m_server.shown.clear();
        notifier.handleDidMount(drive);
        m_now = m_now.addSecs(c.secondsApart);
        notifier.handleDidMount(drive);
        // The disconnected kind keeps its own time: two within the window, one notice.
        notifier.handleDidUnmount(drive);
        // The slash at the end makes no other drive of it: the call falls in the same window as
        // the one above and is held back.
        notifier.handleDidUnmount(drive + u'/');
        ASSERT_TRUE(settle());
        EXPECT_EQ(titles().count(kConnected), c.notices) << titles().join(u", "_s).toStdString();
        EXPECT_EQ(titles().count(kDisconnected), 1);
        // Puts the next case well outside the ten seconds of this one.
        m_now = m_now.addSecs(60);
    }
}

TEST_F(NVMeMountNotifierTest, PathsMatchWithoutTrailingSlashesAndWithTheirExactCase)
{
    // `status` is the path the service reports and `volume` the one the mount event brings.
    // Slashes are dropped from the end of both, then the match has to be exact: neither a longer
    // name nor a folder inside the drive counts.
    const struct {
        const char *name;
        QString status;
        QString volume;
        bool managed;
    } cases[] = {
        { "same path", u"/Volumes/NVMe"_s, u"/Volumes/NVMe"_s, true },
        { "trailing slash on the volume", u"/Volumes/NVMe"_s, u"/Volumes/NVMe/"_s, true },
        { "trailing slashes in the status", u"/Volumes/NVMe//"_s, u"/Volumes/NVMe"_s, true },
        // Linux volume paths are case-sensitive: another folder.
        { "case differs", u"/volumes/nvme"_s, u"/Volumes/NVMe/"_s, false },
        { "another volume", u"/Volumes/NVMe"_s, u"/Volumes/NVMe 1"_s, false },
        { "a folder inside it", u"/Volumes/NVMe"_s, u"/Volumes/NVMe/sub"_s, false },
        { "root against an empty path", u"/Volumes/NVMe"_s, u"/"_s, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        readStatusFor(c.status);
        // Called without a notifier: the managed path comes from the model behind the shared
        // reference.
        EXPECT_EQ(NVMeMountNotifier::isManagedDrive(c.volume), c.managed);
    }
}

// Goes through the events that must be ignored, then shows with a real one that they left no
// trace.
TEST_F(NVMeMountNotifierTest, NothingIsPostedWithoutAStatusOrForANameWithBlanksButItsName)
{
    const QString drive = m_home.file(u"Volumes/My Fast Drive"_s);
    NVMeMountNotifier &notifier = notices();
    // Before the first status read.
    notifier.handleDidMount(drive);
    // With the model gone from the reference.
    statusModelReference() = nullptr;
    // The notifier was created while the model was still registered, so it has to look the
    // reference up at each event.
    notifier.handleDidMount(drive);
    statusModelReference() = &m_model;
    // A status naming no drive.
    readStatusFor(u"/elsewhere"_s);
    notifier.handleDidMount(drive);
    // An event without a path must be ignored as well.
    notifier.handleDidMount(QString());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_server.shown.isEmpty()) << titles().join(u", "_s).toStdString();

    // The ignored notices moved no time: the first real one is posted at once.
    readStatusFor(drive);
    // m_now has not moved since the ignored events, so had one of them been counted, this notice
    // would be held back. The slash at the end must also go before the name is taken, as the last
    // part of such a path is empty.
    notifier.handleDidMount(drive + u'/');
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_server.shown.size(), 1);
    EXPECT_EQ(m_server.shown.first().body, connectedBody(u"My Fast Drive"_s));
}

// A server that turns the notice down must cost no more than one log line.
TEST_F(NVMeMountNotifierTest, ARefusedNoticeIsOnlyLogged)
{
    const QString drive = m_home.file(u"Volumes/NVMe"_s);
    readStatusFor(drive);
    m_server.refusal = u"Notifications are turned off"_s;
    // Capturing starts before the event, so the line cannot be written unseen.
    SystemLog::Capture log;
    NVMeMountNotifier &notifier = notices();
    notifier.start();
    notifier.handleDidUnmount(drive);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kNVMeMountNotifierWaitMs));
    // The whole list is compared, so a second line from a repeated attempt would fail too.
    EXPECT_EQ(log.lines().filter(u"NVMeMountNotifier"_s),
        QStringList { u"Velmora: NVMeMountNotifier post failed: Notifications are turned off"_s });
    EXPECT_TRUE(m_server.shown.isEmpty());
}

} // namespace
