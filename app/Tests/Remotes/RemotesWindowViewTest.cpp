// The remotes window's frame over real stores: the tab switch and the bridge gate, the rclone
// lookup against a PATH of the test's own, the Devices tab's status request to the scripted
// daemon, and the Mounting tab's controls over a mounted volume on a real drive.
#include "Remotes/Views/RemotesWindowView.h"

#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Cloud/RemoteManager.h"
#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Remotes/Views/MountingDots.h"
#include "RuzodaFixture.h"
#include "RuzodaViews/Views/DevicesTabView.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using Tab = RemotesWindowView::CloudTab;

namespace
{

// Drives a real RemotesWindowView through clicks, bus posts and manager calls, then reads the
// widgets back by object name. Most tests use a fixture that builds fresh account and mount
// managers, a bridge talking to a scripted daemon, and a PATH where rclone is missing until a test
// links it in. The last test leaves the fixture and mounts a real drive instead. Much of the work
// is asynchronous, so tests poll up to this limit, and counting tests queue a refresh of their own
// to prove that nothing extra ran.
constexpr int kRemotesWindowViewWaitMs = 20000;

// What the X server shows of the window, once its pending painting has reached it.
void remotesScreenshot(const QString &name, const QWidget &view)
{
    QTest::qWait(300);
    WidgetChecks::saveScreenImage(name, view.frameGeometry());
}

// One raw string and the tab it should name. An empty tab means the string must be refused; the
// name only labels a failure.
struct RawTabCase {
    const char *name;
    QString raw;
    std::optional<Tab> tab;
};

const RawTabCase kRawTabCases[] = {
    { "Accounts", u"Accounts"_s, Tab::Accounts },
    { "Mounting", u"Mounting"_s, Tab::Mounting },
    { "Devices", u"Devices"_s, Tab::Devices },
    { "LowerCase", u"devices"_s, std::nullopt },
    { "UpperCase", u"MOUNTING"_s, std::nullopt },
    { "Padded", u" Accounts"_s, std::nullopt },
    { "Empty", u""_s, std::nullopt },
    { "OldName", u"cloud"_s, std::nullopt },
};

TEST(RemotesCloudTabTest, OnlyTheThreeExactRawValuesNameATab)
{
    for (const RawTabCase &c : kRawTabCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemotesWindowView::cloudTab(c.raw), c.tab);
        // Accepted strings must also survive the way back: "Devices" gives Tab::Devices, which
        // gives "Devices" again. Refused ones have no tab to convert.
        if (c.tab)
            EXPECT_EQ(RemotesWindowView::rawValue(*c.tab), c.raw);
    }
    EXPECT_EQ(RemotesWindowView::allCloudTabs(), (QList<Tab> { Tab::Accounts, Tab::Mounting, Tab::Devices }));
}

// Builds a manifest whose feature flags hold just the bridge's entry, for show() to pass to the
// bridge manager.
ManifestV2 bridgeFlag(bool on)
{
    ManifestV2 manifest;
    manifest.behaviour.featureFlags = { { u"ruzoda"_s, on } };
    return manifest;
}

// Returns the labels in the order of allCloudTabs(), not in screen order. A tab without a segment
// is skipped, so a missing Devices segment shortens the list instead of leaving an empty entry.
QStringList segmentLabels(const RemotesWindowView &view)
{
    QStringList labels;
    for (Tab tab : RemotesWindowView::allCloudTabs()) {
        if (auto *segment = view.findChild<QAbstractButton *>(u"segment."_s + RemotesWindowView::rawValue(tab)))
            labels << segment->text();
    }
    return labels;
}

// Holds the window and the stores it points to. The stores are made in the constructor, but the
// window only in show(), so a test can still change settings, scripts or managers before the
// window sees them.
class RemotesWindowViewTest : public RuzodaTest
{
protected:
    RemotesWindowViewTest()
    {
        // The daemon's test bundle draws with the build's symbols, as the application does.
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s,
            m_bundle.resources() + u"/symbols"_s);
        // The search path is a temporary directory holding only a link to `which`, and the fixed
        // candidates below are emptied. Whether rclone is found thus depends on the test, not on
        // what the machine has installed.
        m_env.set("PATH", m_path);
        ::symlink("/usr/bin/which", QFile::encodeName(m_path + u"/which"_s).constData());
        PlatformTools::setRcloneCandidatesForTesting(QStringList());
        m_remotes = std::make_unique<RemoteManager>();
        m_mount = std::make_unique<CloudMountManager>();
        m_mount->setRemoteManager(m_remotes.get());
    }
    ~RemotesWindowViewTest() override
    {
        // The window holds plain pointers to the managers, so it has to go before they are let go.
        m_view.reset();
        // A lookup the window started may still be running; Qt asserts when a continuation's
        // context is gone by the time it finishes. The managers live to the end of the process,
        // as the application's shared ones do.
        (void)m_mount.release();
        (void)m_remotes.release();
        // This override is static and outlives the fixture, so it is lifted for the tests that run
        // afterwards.
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // Without an initial tab the window opens on Accounts; without a manifest the bridge gets none
    // from the test. The returned reference is good only as long as m_view keeps this window. The
    // wait matters because the checks that follow read visibility and geometry.
    RemotesWindowView &show(std::optional<Tab> initialTab, std::optional<ManifestV2> manifest = std::nullopt)
    {
        RuzodaManager &bridge = makeManager(std::move(manifest));
        // As the application does: the Devices tab is the bridge's devices view.
        DevicesTabView::fillRemotesWindows();
        m_view = std::make_unique<RemotesWindowView>(
            initialTab, RemotesWindowView::Stores { m_remotes.get(), m_mount.get(), &bridge, &m_workspace });
        m_view->resize(720, 500);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        return *m_view;
    }
    // A failed ASSERT here returns from this helper only. The calling test records the failure and
    // goes on with its next line, so later failures may simply follow from a click that was not
    // made.
    void click(const QString &name)
    {
        auto *button = m_view->findChild<QAbstractButton *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Counts every status command the daemon has recorded so far, so expected values keep growing
    // through a test.
    int statusRequests() const
    {
        return int(m_daemon.commands().count(u"status"_s));
    }

    // m_path is initialised from this directory, so the directory has to be declared first. Being
    // declared before the environment, it is also removed after the environment object has been
    // destroyed.
    QTemporaryDir m_pathDir;
    const QString m_path = m_pathDir.path();
    ScopedEnvironment m_env;
    std::unique_ptr<RemoteManager> m_remotes;
    std::unique_ptr<CloudMountManager> m_mount;
    // No bus connection of this name is registered here, so the object is disconnected and the
    // workspace can't reach the desktop's services through it.
    Workspace m_workspace { QDBusConnection(u"no-bus"_s) };
    std::unique_ptr<RemotesWindowView> m_view;
};

// Checks both sides of the gate in one window: first a request for Devices that must be ignored,
// then the same request after the local setting is switched on.
TEST_F(RemotesWindowViewTest, WithTheBridgeOffThereIsNoDevicesSegmentUntilItIsEnabled)
{
    RemotesWindowView &view = show(Tab::Devices, bridgeFlag(false));
    EXPECT_EQ(view.minimumSize(), QSize(680, 460));
    EXPECT_EQ(view.visibleTabs(), (QList<Tab> { Tab::Accounts, Tab::Mounting }));
    EXPECT_EQ(segmentLabels(view), (QStringList { u"Accounts"_s, u"Mounting"_s }));
    // The opener's Devices is not offered, so the window shows Accounts.
    EXPECT_EQ(view.selectedTab(), Tab::Accounts);
    // This is the same post that is sent again below. With the bridge off it must leave the
    // selection alone.
    AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
    EXPECT_EQ(view.selectedTab(), Tab::Accounts);
    EXPECT_LE(view.findChild<QWidget *>(u"tabSwitch"_s)->width(), 320);

    // Switched on here, the notification reaches the tab and its segment appears.
    UserDefaults::shared().setValue(u"RuzodaEnabledLocally"_s, true);
    AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
    // Read straight after the post, without running the event loop, so the window must have
    // handled the notification by the time post() returned.
    EXPECT_EQ(view.selectedTab(), Tab::Devices);
    EXPECT_EQ(segmentLabels(view), (QStringList { u"Accounts"_s, u"Mounting"_s, u"Devices"_s }));
    EXPECT_TRUE(view.findChild<QAbstractButton *>(u"segment.Devices"_s)->isChecked());
    click(u"segment.Mounting"_s);
    EXPECT_EQ(view.selectedTab(), Tab::Mounting);
    EXPECT_FALSE(view.findChild<QAbstractButton *>(u"segment.Devices"_s)->isChecked());
}

// Each piece of state is given a value that differs from a new window's, so a showing that reset
// it would be noticed.
TEST_F(RemotesWindowViewTest, ClosingKeepsTheStateAndAShowingWithoutATabKeepsTheTab)
{
    RemotesWindowView &view = show(std::nullopt);
    EXPECT_EQ(view.selectedTab(), Tab::Accounts);
    click(u"segment.Mounting"_s);
    view.setSelectedRemoteName(u"gone"_s);
    view.setTestResult(RemotesWindowView::TestResult { false, u"Raw error: x"_s });
    // Typed in lower case with a blank, the code is read back below as "AB12-CD": letters are
    // raised and the groups are joined by a dash.
    view.setPairingCode(u"ab12 cd"_s);
    // Closing only hides the window. The fixture still owns the object, and the same one is shown
    // again.
    view.close();
    EXPECT_FALSE(view.isVisible());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.selectedTab(), Tab::Mounting);
    EXPECT_EQ(view.selectedRemoteName(), u"gone"_s);
    EXPECT_EQ(view.testResult(), (RemotesWindowView::TestResult { false, u"Raw error: x"_s }));
    EXPECT_EQ(view.pairingCode(), u"AB12-CD"_s);
    // A selected account that is not listed shows the placeholder.
    click(u"segment.Accounts"_s);
    EXPECT_TRUE(view.findChild<QWidget *>(u"accountPlaceholder"_s)->isVisible());
    EXPECT_GE(view.findChild<QWidget *>(u"accountList"_s)->width(), 260);
    EXPECT_GE(view.findChild<QWidget *>(u"accountDetails"_s)->width(), 360);
}

// The window keeps the answer of its last lookup. The test changes the PATH behind its back and
// checks which actions make it look again.
TEST_F(RemotesWindowViewTest, TheRcloneBannerFollowsTheLookupOnlyOnRecheckOrTheNextShowing)
{
    RemotesWindowView &view = show(std::nullopt);
    auto *banner = view.findChild<QWidget *>(u"rcloneBanner"_s);
    auto *add = view.findChild<QPushButton *>(u"addAccountButton"_s);
    ASSERT_TRUE(banner && add);
    EXPECT_FALSE(view.rcloneInstalled());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->toolTip(), u"Install rclone first"_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"rcloneBannerDetail"_s)->text(),
        u"Velmora uses rclone to talk to Google Drive, Google Photos, and other cloud services. Install it with apt, "
        "then click Re-check."_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"rcloneInstallCommand"_s)->text(), PlatformTexts::installCommand(u"rclone"_s));
    remotesScreenshot(u"remotes-no-rclone"_s, view);

    // rclone arrives on the PATH; refreshing the accounts and switching tabs change nothing.
    ASSERT_EQ(::symlink("/usr/bin/rclone", QFile::encodeName(m_path + u"/rclone"_s).constData()), 0);
    click(u"refreshButton"_s);
    click(u"segment.Mounting"_s);
    // Waiting for a whole refresh means the banner has had its chance to change; without it, an
    // unchanged banner might only mean that the refresh was still running.
    awaitFuture(m_remotes->refresh());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(add->isEnabled());

    click(u"recheckButton"_s);
    // Checked right after the click with no wait, so the lookup must be finished before the click
    // handler returns.
    EXPECT_TRUE(view.rcloneInstalled());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->toolTip(), u"Add a Google Drive, Google Photos, or other cloud account"_s);
    click(u"addAccountButton"_s);
    EXPECT_TRUE(view.showAddSheet());
    view.addSheetClosed();
    EXPECT_FALSE(view.showAddSheet());

    // Gone again: the next showing finds out.
    ASSERT_TRUE(QFile::remove(m_path + u"/rclone"_s));
    // The file is gone, but the button still follows the remembered answer until the window is
    // shown again.
    EXPECT_TRUE(add->isEnabled());
    view.hide();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.rcloneInstalled());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(add->isEnabled());
}

// The count is traced through three steps, each closed by a refresh of the test's own: showing
// gives 1 + 1 = 2, leaving for Mounting adds only the test's own for 3, and returning gives 3 + 1
// + 1 = 5.
TEST_F(RemotesWindowViewTest, ShowingTheDevicesTabAsksTheDaemonForItsStatusOnceEachTime)
{
    m_daemon.setScript({ { "replies", { { "status", json::array({ { { "reply", reply() } } }) } } } });
    RemotesWindowView &view = show(Tab::Devices);
    ASSERT_EQ(view.selectedTab(), Tab::Devices);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusRequests() >= 1; }, kRemotesWindowViewWaitMs))
        << m_daemon.commands().join(u' ').toStdString();
    // A refresh of our own queues behind the window's: had the window asked twice, there would be three.
    await(m_manager->refreshStatus());
    EXPECT_EQ(statusRequests(), 2) << m_daemon.commands().join(u' ').toStdString();

    click(u"segment.Mounting"_s);
    await(m_manager->refreshStatus());
    // Only the test's own request was added, so leaving the Devices tab asks the daemon for
    // nothing.
    EXPECT_EQ(statusRequests(), 3);
    click(u"segment.Devices"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusRequests() >= 4; }, kRemotesWindowViewWaitMs));
    await(m_manager->refreshStatus());
    EXPECT_EQ(statusRequests(), 5);
    // The tab's place is there, empty until the Devices tab's content comes.
    EXPECT_TRUE(view.findChild<QWidget *>(u"devicesColumn"_s)->isVisible());
}

TEST_F(RemotesWindowViewTest, TheMountingTabWithNoSourcesOffersNoCountsAndNoRepair)
{
    // The setting is stored before the mount manager is built again, so that the new one starts
    // out enabled. This has to happen before show(), because the window would keep a pointer to
    // the manager being replaced.
    UserDefaults::shared().setValue(u"CloudDriveEnabled"_s, true);
    m_mount = std::make_unique<CloudMountManager>();
    // The replacement knows nothing of the accounts until it is joined to them, as the constructor
    // did for the first one.
    m_mount->setRemoteManager(m_remotes.get());
    RemotesWindowView &view = show(Tab::Mounting);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.findChild<QLabel *>(u"noSources"_s) != nullptr; }, kRemotesWindowViewWaitMs));
    EXPECT_EQ(view.findChild<QLabel *>(u"noSources"_s)->text(),
        u"Add a cloud account, or pair a device, then choose what appears in the drive."_s);
    // Enabled, but with nothing to count.
    EXPECT_EQ(view.findChild<QLabel *>(u"countsLine"_s), nullptr);
    EXPECT_TRUE(view.findChild<QCheckBox *>(u"driveSwitch"_s)->isChecked());
    EXPECT_TRUE(view.findChild<QPushButton *>(u"remountButton"_s)->isEnabled());
    EXPECT_EQ(view.findChild<QPushButton *>(u"revealButton"_s), nullptr);
    // The switch shows the setting while this line shows the drive: switched on with no sources,
    // it still reads Off.
    EXPECT_EQ(view.findChild<QLabel *>(u"driveStatus"_s)->text(), u"Off"_s);
    EXPECT_NE(view.findChild<QLabel *>(u"statusDot"_s), nullptr);
}

// A pairing that fails as unreachable should lead to guidance for connecting the other way round,
// shown in a single sheet.
TEST_F(RemotesWindowViewTest, AnUnreachablePairingPresentsOnlyTheReverseConnectSheet)
{
    scriptReplies({ { "pair",
                        onceReplying({ { "ok", false },
                            { "error", "found the device, but couldn't connect" },
                            { "reason", "unreachable" } }) },
        { "open-sharing", onceReplying({ { "ok", true }, { "code", "WXYZ-WXYZ-WXYZ" } }) } });
    RemotesWindowView &view = show(Tab::Devices);
    // The spy has to be attached before pairing starts, or the first change would be missed.
    QSignalSpy pairing(m_manager.get(), &RuzodaManager::pairingChanged);
    EXPECT_FALSE(await(m_manager->pair(u"AB12-CD34-EF56"_s)));
    EXPECT_GE(pairing.size(), 2) << "pairing was raised and lowered";
    ASSERT_TRUE(m_manager->reverseConnectGuidance());
    // The one sheet of the Devices tab is its reverse-connect sheet: no pairing sheet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.findChildren<QDialog *>().size() == 1; }, kRemotesWindowViewWaitMs));
    const QList<QDialog *> sheets = view.findChildren<QDialog *>();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.first()->objectName(), u"ReverseConnectSheet"_s);
    // Hidden top-level widgets are allowed. Any visible one besides the window and its sheet would
    // be a second sheet or a stray popup.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top != &view && top != sheets.first()) << top->metaObject()->className();
}

TEST_F(RemotesWindowViewTest, ASheetIsModalToTheWindowAndLeavesItsStateWhenClosed)
{
    RemotesWindowView &view = show(std::nullopt);
    view.setSelectedRemoteName(u"kept"_s);
    auto *content = new QLabel(u"sheet"_s);
    // The guarded pointer becomes null when the dialog is destroyed, which is how the wait below
    // tells a deleted sheet from one that is merely hidden.
    QPointer<QDialog> sheet = view.presentSheet(content);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), view.window());
    // The label was made without a parent. Once it is the sheet's child, it is deleted along with
    // the sheet.
    EXPECT_EQ(content->parentWidget(), sheet.data());
    sheet->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, kRemotesWindowViewWaitMs));
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.selectedRemoteName(), u"kept"_s);
}

// What the account script lists reaches the tab verbatim, markup and quotes included, and
// goes back to the volume's switches unchanged.
TEST_F(RemotesWindowViewTest, OddAccountNamesAreShownAndPassedBackVerbatim)
{
    const QString odd = u"<b>Team \"Q\" drïve</b> 'x'"_s;
    // The second name has blanks at both ends, and the first mixes markup, both kinds of quote and
    // a letter outside ASCII.
    const json listed = json::array(
        { { { "name", odd.toStdString() }, { "type", "drive" } }, { { "name", "  spaced  " }, { "type", "s3" } } });
    // Shell builtins only: this test's PATH holds nothing but `which`.
    ASSERT_TRUE(
        CloudHome::writeFile(RemoteManager::helperScriptPath() + u".json"_s, QByteArray::fromStdString(listed.dump())));
    // The list is kept in a file beside the script, so its quotes need no shell escaping. An empty
    // IFS keeps outer blanks, and the empty delimiter reads past newlines to the end of the file.
    // There `read` returns failure but has filled the variable, so the semicolon lets printf go
    // on. Every other command gets an empty list.
    ASSERT_TRUE(CloudHome::writeFile(RemoteManager::helperScriptPath(),
        "if [ \"$1\" = remotes-list ]; then IFS= read -r -d '' reply < \"$0.json\"; printf '%s' \"$reply\"; "
        "else printf '[]'; fi\n"));
    ASSERT_TRUE(QFile::setPermissions(
        RemoteManager::helperScriptPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RemotesWindowView &view = show(Tab::Mounting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_mount->entries().size() == 2; }, kRemotesWindowViewWaitMs))
        << m_remotes->remotes().size();
    // The volume names its members after the accounts (a folder name each); the tab shows and
    // hands back exactly what the manager gives.
    const CloudMountManager::Entry entry = m_mount->entries().constFirst();
    EXPECT_TRUE(entry.title.contains(u"Team \"Q\" drïve"_s)) << entry.title.toStdString();
    // Finds the row afresh at each call. A pointer kept across a redraw could refer to a row that
    // has been replaced.
    const auto row = [&](const QString &id) {
        return view.findChild<QWidget *>(u"sourceRow."_s + id);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return row(entry.id) && row(m_mount->entries().constLast().id); }, kRemotesWindowViewWaitMs));
    auto *name = row(entry.id)->findChild<QLabel *>(u"sourceName"_s);
    EXPECT_EQ(name->text(), entry.title);
    // Left to detect the format by itself, a label could treat the <b> in a name as markup and
    // hide it.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    QTest::mouseClick(row(entry.id)->findChild<QCheckBox *>(u"sourceSwitch"_s), Qt::LeftButton);
    // The id must come back exactly as the manager gave it, both in memory here and in the stored
    // setting below.
    EXPECT_EQ(m_mount->disabledIDs(), QSet<QString> { entry.id });
    EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveExcludedRemotes"_s).toStringList(), QStringList { entry.id });
    // Off: nothing to remount, and no counts.
    EXPECT_FALSE(m_mount->remounting());
    // The row is looked up on every poll and may be absent for a moment, so it is tested before
    // its switch is read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return row(entry.id) && !row(entry.id)->findChild<QCheckBox *>(u"sourceSwitch"_s)->isChecked(); },
        kRemotesWindowViewWaitMs));
    EXPECT_EQ(view.findChild<QLabel *>(u"countsLine"_s), nullptr);
    EXPECT_FALSE(view.findChild<QPushButton *>(u"remountButton"_s)->isEnabled());
}

TEST_F(RemotesWindowViewTest, AFailedDriveShowsItsSentenceInRedOnAtMostTwoLines)
{
    RemotesWindowView &view = show(Tab::Mounting);
    // This is the window's minimum size, where the sentence has the least width and is most likely
    // to need more lines.
    view.resize(680, 460);
    // No rclone anywhere: the bring-up fails with its sentence.
    m_mount->setEnabled(true);
    // Waits for the manager first and the label second, because the label is only brought up to
    // date after the status has changed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_mount->status().kind() == CloudMountManager::Status::Kind::Failed; }, kRemotesWindowViewWaitMs));
    // Kept outside the polling lambda so that the checks below use the very label that matched,
    // not one found on an earlier poll.
    QLabel *status = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            status = view.findChild<QLabel *>(u"driveStatus"_s);
            return status && status->text() == m_mount->status().message();
        },
        kRemotesWindowViewWaitMs));
    EXPECT_FALSE(status->text().isEmpty());
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->wordWrap());
    // The limit follows the font: with a line spacing of 15 pixels, the label may be 30 high.
    EXPECT_LE(status->height(), 2 * status->fontMetrics().lineSpacing());
    EXPECT_EQ(status->palette().color(QPalette::WindowText), InspectorPalette::red());
    // A failed drive can still be repaired, but there is no mounted folder to reveal.
    EXPECT_TRUE(view.findChild<QPushButton *>(u"remountButton"_s)->isEnabled());
    EXPECT_EQ(view.findChild<QPushButton *>(u"revealButton"_s), nullptr);
}

// Each refresh of the accounts runs the account script's "remotes-list" once; the script
// counts them in a file of its own.
TEST_F(RemotesWindowViewTest, TheAccountsAreRefreshedWhenShownOnRefreshAndWhenTheSheetsSaySo)
{
    const QString calls = RemoteManager::helperScriptPath() + u".calls"_s;
    // The script appends its first argument to a file named after itself, which is the path held
    // in `calls`, and prints an empty list so that the refresh has valid JSON to read.
    ASSERT_TRUE(CloudHome::writeFile(RemoteManager::helperScriptPath(), "echo \"$1\" >> \"$0.calls\"; printf '[]'\n"));
    // Gives 0 while the file does not exist, which is the case until the script has run once.
    const auto lists = [&] {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("remotes-list")) : 0;
    };
    RemotesWindowView &view = show(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists() == 1; }, kRemotesWindowViewWaitMs));
    // With a refresh of our own after the window's, exactly one more listing is seen.
    const auto settled = [&](int expected) {
        awaitFuture(m_remotes->refresh());
        // Reaching the number is not enough: the second comparison catches a listing too many,
        // since the wait accepts any count from expected + 1 upwards.
        return QTest::qWaitFor([&] { return lists() >= expected + 1; }, kRemotesWindowViewWaitMs)
            && lists() == expected + 1;
    };
    // The show made 1 listing and this click makes 2; the helper's own refresh then makes 3, which
    // is what settled(2) accepts. Closing the add sheet brings 4 and the helper 5. The cancelled
    // edit adds nothing, so only the helper's 6 follows, and the saved edit ends at 7 + 1 = 8.
    click(u"refreshButton"_s);
    EXPECT_TRUE(settled(2)) << lists();
    view.addSheetClosed();
    EXPECT_TRUE(settled(4)) << lists();
    view.editAccount(Remote(u"work"_s, u"s3"_s));
    EXPECT_EQ(view.editingRemote(), Remote(u"work"_s, u"s3"_s));
    view.editSheetFinished(false);
    EXPECT_FALSE(view.editingRemote());
    EXPECT_TRUE(settled(5)) << "a cancelled edit refreshes nothing: " << lists();
    view.editAccount(Remote(u"work"_s, u"s3"_s));
    view.editSheetFinished(true);
    EXPECT_TRUE(settled(7)) << lists();
}

// The real volume on a real drive: the tab's controls against the manager's own operations.
TEST(RemotesMountingTabTest, ARowSwitchHidesItsSourceOnceAndTwoQuickRepairClicksRemountOnce)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    BringUpHome home(drive);
    const QString account = u"work docs"_s;
    ASSERT_TRUE(home.addFolderAccount(account));
    RemoteManager remotes;
    awaitFuture(remotes.refresh());
    ASSERT_EQ(remotes.remotes().size(), 1);
    CloudMountManager &mount = *home.manager;
    mount.setRemoteManager(&remotes);
    awaitFuture(mount.refreshCachedHome());
    awaitFuture(mount.bringUp(false));
    ASSERT_EQ(mount.status(), CloudMountManager::Status::mounted()) << home.logText();
    const QString point = *mount.mountPoint();
    // The file is read through the mount point, which shows that the account is really served and
    // not just reported as mounted.
    ASSERT_TRUE(QFileInfo::exists(point + u"/"_s + account + u"/plan.txt"_s)) << home.logText();

    RuzodaManager::Options options;
    options.manifest = [] {
        return std::optional<ManifestV2>();
    };
    RuzodaManager bridge(options);
    Workspace workspace { QDBusConnection(u"no-bus"_s) };
    // Declared after the managers, the bridge and the workspace it points to, so it is destroyed
    // before them.
    RemotesWindowView view(Tab::Mounting, { &remotes, &mount, &bridge, &workspace });
    view.resize(720, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto row = [&](const QString &id) {
        return view.findChild<QWidget *>(u"sourceRow."_s + id);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(account) && row(u"Home"_s); }, kRemotesWindowViewWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *counts = view.findChild<QLabel *>(u"countsLine"_s);
            // The two sources are the folder account and Home, whose rows were awaited just above.
            return counts && counts->text() == u"2 mounted · 0 unavailable · 2 of 2 sources shown"_s;
        },
        kRemotesWindowViewWaitMs));
    EXPECT_EQ(row(account)->findChild<QLabel *>(u"sourceName"_s)->text(), account);
    remotesScreenshot(u"remotes-mounting-two-sources"_s, view);

    QSignalSpy hidden(&mount, &CloudMountManager::disabledIDsChanged);
    int repairs = 0;
    bool dotsWhileRepairing = false;
    // Connected only after the window was built, and the first bring-up is already over, so the
    // count starts at zero and covers just the repairs caused below.
    QObject::connect(&mount, &CloudMountManager::statusChanged, [&] {
        if (mount.status() != CloudMountManager::Status::repairing())
            return;
        ++repairs;
        // After the tab's own redraw, which was asked for first.
        QTimer::singleShot(0, &view, [&] {
            // The values are joined with "or", so one sighting of the dots is enough and a later
            // look without them can't undo it.
            dotsWhileRepairing = dotsWhileRepairing || view.findChild<MountingDots *>(u"mountingDots"_s);
        });
    });
    auto *shown = row(account)->findChild<QCheckBox *>(u"sourceSwitch"_s);
    ASSERT_TRUE(shown && shown->isChecked());
    QTest::mouseClick(shown, Qt::LeftButton);
    ASSERT_TRUE(home.settle());
    EXPECT_EQ(hidden.size(), 1);
    EXPECT_EQ(UserDefaults::shared().value(u"CloudDriveExcludedRemotes"_s).toStringList(), QStringList { account });
    // One switch click must lead to exactly one remount. The total is carried on into the repair
    // clicks below.
    EXPECT_EQ(repairs, 1) << home.logText();
    ASSERT_EQ(mount.status(), CloudMountManager::Status::mounted()) << home.logText();
    // The mounted folder itself has lost the account, so the switch acts on the drive and not only
    // on the list.
    EXPECT_EQ(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Home"_s });
    // Still listed, switched off, and left out of the counts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *counts = view.findChild<QLabel *>(u"countsLine"_s);
            return counts && counts->text() == u"1 mounted · 0 unavailable · 1 of 2 sources shown"_s;
        },
        kRemotesWindowViewWaitMs));
    ASSERT_NE(row(account), nullptr);
    EXPECT_FALSE(row(account)->findChild<QCheckBox *>(u"sourceSwitch"_s)->isChecked());

    auto *repair = view.findChild<QPushButton *>(u"remountButton"_s);
    ASSERT_TRUE(repair && repair->isEnabled());
    QTest::mouseClick(repair, Qt::LeftButton);
    // True as soon as the first click returns, before any waiting. The second click therefore
    // arrives during the remount and must not start another: the total goes from 1 to 2, not 3.
    EXPECT_TRUE(mount.remounting());
    QTest::mouseClick(repair, Qt::LeftButton);
    ASSERT_TRUE(home.settle());
    EXPECT_EQ(repairs, 2) << home.logText();
    EXPECT_TRUE(dotsWhileRepairing) << "the busy status shows the pulsing dots";
    // The two indicators replace each other, so the wait asks for the still dot to be back and the
    // pulsing ones to be gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view.findChild<QLabel *>(u"statusDot"_s) && !view.findChild<MountingDots *>(u"mountingDots"_s); },
        kRemotesWindowViewWaitMs));
    EXPECT_FALSE(mount.remounting());
    EXPECT_EQ(mount.status(), CloudMountManager::Status::mounted()) << home.logText();
}

} // namespace
