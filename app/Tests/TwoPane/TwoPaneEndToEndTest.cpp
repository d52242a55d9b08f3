// The Tier window as a user meets it in the running application: opened as the popover's
// "Tier" tile opens it, its right pane at this computer's folder on a real drive,
// the left pane walked to ~/Projects/Site, the mirror folder made and the panes paired, then
// a WebDAV account served by rclone on 127.0.0.1 picked from the destination menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <nlohmann/json.hpp>

#include "AppShell/AppShellHarness.h"
#include "Cloud/RemoteManager.h"
#include "CloudFixtures.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/Views/TwoPaneMoveButton.h"
#include "TwoPane/Views/TwoPaneMovesPanelView.h"
#include "Foundation/StateFiles.h"
#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/RealPointer.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"
#include "TwoPane/Views/FolderEntryListModel.h"
#include "TwoPane/Views/TwoPanePaneView.h"
#include "TwoPane/Views/DeleteConfirmView.h"
#include "TwoPane/Views/SendHereSheet.h"
#include "TwoPane/Views/TwoPaneRecentPairsPopover.h"
#include "TwoPane/DeleteChallenge.h"
#include "TwoPane/Views/TwoPaneWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for one wait, in milliseconds. QTest::qWaitFor returns as soon as its condition
// holds, so the full minute is spent only when a step is about to fail.
constexpr int kTwoPaneWaitMs = 60000;
using Side = TwoPaneWindowModel::Side;

// Saves the whole screen as name.png under the build folder, or under the temporary folder when
// the variable is unset. A repeated name overwrites the earlier picture, and a failed save marks
// the test failed without stopping it.
void tierScreenshot(const QString &name)
{
    // Runs the event loop for a moment so that pending repaints reach the screen before it is
    // grabbed.
    QTest::qWait(300);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u".png"_s;
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// The point is in the widget's own coordinates. The pointer must arrive before the button goes
// down: if the move fails, && skips the click and the caller's assertion sees false. A count of 2
// makes a double click.
bool clickAt(const QWidget &widget, const QPoint &local, int count = 1)
{
    return RealPointer::moveTo(widget, local) && RealPointer::click(count);
}

class TwoPaneEndToEndTest : public ::testing::Test
{
protected:
    // Order matters here: the environment, the rclone path and a fresh RemoteManager are in place
    // before the harness is built, so the application starts under the test's settings and not
    // those of an earlier test.
    void SetUp() override
    {
        // A skip leaves SetUp at once, but TearDown still runs. Resetting the empty m_harness
        // there does nothing, so the early exits need no cleanup of their own.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        VELMORA_REQUIRE_DRIVE(m_drive);
        pointServicesAtClosedPort(m_cloud.environment);
        // The tests expect this name to come back as the folder VELM-Studio-Mac, with a hyphen for
        // the space. Changing it here means changing those paths too.
        m_cloud.environment.set("VELMORA_TEST_COMPUTER_NAME", u"Studio Mac"_s);
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        RemoteManager::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    void TearDown() override
    {
        // The harness goes first, while the rclone override and the shared manager it ran with
        // still stand. Clearing the override and the manager afterwards keeps them from reaching
        // the next test.
        m_harness.reset();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
        RemoteManager::resetSharedForTesting();
    }

    // The drive named in the service's status file, as the running service reports it.
    void reportDrive()
    {
        // Call this before the window opens in a test that expects the right pane to start on the
        // drive. The path is pasted into the JSON unescaped, so it must contain no quote or
        // backslash.
        ASSERT_TRUE(QDir().mkpath(m_cloud.file(u".velmora/state"_s)));
        ASSERT_TRUE(
            TreeFiles::writeFile(stateURL(u"status.json"_s), R"({"nvme_path": ")" + m_drive.path().toUtf8() + R"("})"));
    }

    // The window the popover's "Tier" tile asks the delegate for, once it is on screen.
    TwoPaneWindowView *openTierWindow()
    {
        // The view is found by the title of a visible top-level window, because the call itself
        // hands nothing back here. Callers get null when no such window is on screen and must
        // check for it.
        m_harness->delegate().openTwoPaneWindow();
        TwoPaneWindowView *view = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == u"Velmora — Tier"_s)
                view = window->findChild<TwoPaneWindowView *>();
        }
        // Real pointer clicks land on what the X server shows, so the window has to be exposed
        // before a test aims at anything inside it.
        if (view)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        return view;
    }

    // Double-clicks the row of `name` in a pane, as the user opens a folder.
    static bool openRow(TwoPanePaneView &pane, const QString &name)
    {
        // The row is looked up at the time of the call. A name that is not listed gives a negative
        // row and a false result, so callers first wait for the row to appear.
        const int row = pane.listModel()->rowOf(name);
        if (row < 0)
            return false;
        const QModelIndex index = pane.listModel()->index(row, FolderEntryListModel::NameColumn);
        // Scrolling comes before visualRect, which answers in viewport coordinates: for a row out
        // of view it would give a point outside the visible list.
        pane.list()->scrollTo(index);
        const QRect rect = pane.list()->visualRect(index);
        // Aims three quarters of the way across the name cell, away from the checkbox and icon at
        // its start. A cell 200 pixels wide from x 0 has its centre at 99 and is hit at 99 + 50 =
        // 149.
        return clickAt(*pane.list()->viewport(), rect.center() + QPoint(rect.width() / 4, 0), 2);
    }


    // Ticks the row's checkbox with the pointer, as the user selects an item.
    static bool tickRow(TwoPanePaneView &pane, const QString &name)
    {
        const int row = pane.listModel()->rowOf(name);
        if (row < 0)
            return false;
        const QModelIndex index = pane.listModel()->index(row, FolderEntryListModel::NameColumn);
        pane.list()->scrollTo(index);
        // The checkbox is painted as part of the row and is no widget of its own, so its place has
        // to be asked of the style. The option describes the row's check mark, icon and text,
        // since the style works out the box from what else is laid out beside it.
        QStyleOptionViewItem option;
        option.initFrom(pane.list()->viewport());
        option.rect = pane.list()->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
            | QStyleOptionViewItem::HasDecoration;
        // A view with no icon size set reports an invalid one; 16 by 16 then stands in, so that
        // the style gets a usable size.
        option.decorationSize = pane.list()->iconSize().isValid() ? pane.list()->iconSize() : QSize(16, 16);
        option.text = name;
        const QRect box = pane.list()->style()->subElementRect(
            QStyle::SE_ItemViewItemCheckIndicator, &option, pane.list());
        return clickAt(*pane.list()->viewport(), box.center());
    }

    // Clicks a button of the window with the pointer.
    static bool press(QWidget &button)
    {
        return clickAt(button, button.rect().center());
    }

    // Folders with files a day old, so the recent-write guard lets them go.
    static void plantOld(const QString &folder, const QList<std::pair<QString, QByteArray>> &files)
    {
        // Writing comes before ageing: creating a file also renews the time of the folder that
        // holds it, so a folder aged first would look fresh again.
        for (const auto &[name, content] : files)
            ASSERT_TRUE(CloudHome::writeFile(folder + u'/' + name, content));
        QStringList paths { folder };
        // Collects the folders on the way to each file as well as the file. For
        // assets/css/site.css that adds assets, assets/css and assets/css/site.css, and the
        // contains check keeps a shared folder such as assets from being listed twice.
        for (const auto &[name, content] : files) {
            QString path = folder;
            for (const QString &part : name.split(u'/')) {
                path += u'/' + part;
                if (!paths.contains(path))
                    paths.append(path);
            }
        }
        // Longest path first. A child's path is longer than its parent's, so a folder gets its age
        // after everything planted inside it has been handled.
        std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &path : std::as_const(paths))
            ASSERT_TRUE(TreeFiles::setAge(path, 86400)) << path.toStdString();
    }

    // Members are destroyed in reverse order, so the harness would go before the drive, and the
    // drive before the home. Keep this order if a member is added.
    CloudHome m_cloud;
    DriveFixture m_drive;
    // Built in SetUp and not with the fixture, because the environment must be set first. It stays
    // null when the test is skipped.
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(TwoPaneEndToEndTest, TheWindowOpensAtTheDrivePairsAMirrorAndListsAnAccount)
{
    reportDrive();
    const QString site = m_cloud.folder(u"Projects/Site"_s);
    ASSERT_TRUE(TreeFiles::writeFile(site + u"/index.html"_s, "<html></html>"));
    ASSERT_TRUE(QDir().mkpath(site + u"/assets"_s));
    const QString perMac = m_drive.path() + u"/VELM-Studio-Mac"_s;
    // Checked before the window opens, so that finding the folder afterwards proves that opening
    // the window made it.
    ASSERT_FALSE(QFileInfo::exists(perMac));

    // The WebDAV account, served from a folder of the home on 127.0.0.1.
    const QString served = m_cloud.folder(u"served"_s);
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    // The account is created at run time because its address comes from the running server. It is
    // in the configuration before the window opens, and the name dav becomes the prefix of the
    // paths used below.
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    CloudHome::installHelperScript();

    TwoPaneWindowView *view = openTierWindow();
    ASSERT_NE(view, nullptr);
    TwoPaneWindowModel &model = view->model();
    // The right pane opens at this computer's folder on the drive, made on the way.
    EXPECT_EQ(model.rightPath(), perMac);
    EXPECT_TRUE(QFileInfo(perMac).isDir());
    EXPECT_EQ(model.leftPath(), QDir::homePath());

    TwoPanePaneView &left = *view->pane(Side::Left);
    // The listing arrives after the window does, and openRow fails on a name not yet listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"Projects"_s) >= 0; }, kTwoPaneWaitMs));
    ASSERT_TRUE(openRow(left, u"Projects"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftPath() == QDir::homePath() + u"/Projects"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(openRow(left, u"Site"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftPath() == site; }, kTwoPaneWaitMs));

    auto *mirror = view->findChild<QPushButton *>(u"mirrorFolderButton"_s);
    ASSERT_NE(mirror, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->isVisible(); }, kTwoPaneWaitMs));
    EXPECT_EQ(mirror->text(), u"Create on NVMe"_s);
    tierScreenshot(u"tier-e2e-create-on-nvme"_s);
    ASSERT_TRUE(clickAt(*mirror, mirror->rect().center()));
    // The mirror repeats the left folder's path below the home: ~/Projects/Site becomes
    // VELM-Studio-Mac/Projects/Site on the drive. The right pane has to move there as well as the
    // folder being made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rightPath() == perMac + u"/Projects/Site"_s; }, kTwoPaneWaitMs));
    EXPECT_TRUE(QFileInfo(perMac + u"/Projects/Site"_s).isDir());

    auto *pair = view->findChild<QPushButton *>(u"pairButton"_s);
    ASSERT_NE(pair, nullptr);
    // Both the state and the label are checked, so the click is made only when pressing the button
    // means pairing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled() && pair->text() == u"Pair"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(clickAt(*pair, pair->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kTwoPaneWaitMs));
    auto *toast = view->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Paired. Move arrows now preserve the relative hierarchy from these roots."_s);
    EXPECT_EQ(model.statusColor(), TwoPaneWindowModel::ToastColor::Green);
    tierScreenshot(u"tier-e2e-paired"_s);

    // The account: rclone makes dav:VELM-Studio-Mac, and the pane lists it, folders first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.remoteManager().remotes().isEmpty(); }, kTwoPaneWaitMs));
    auto *destinations = view->pane(Side::Right)->findChild<QToolButton *>(u"destinations"_s);
    ASSERT_NE(destinations, nullptr);
    ASSERT_TRUE(
        RealPointer::chooseMenuItem(*destinations, RemoteType::displayName(u"webdav"_s) + u" · dav"_s, kTwoPaneWaitMs));
    // The path alone is not enough: while the listing is still on its way the entries could be
    // empty for that reason, and the emptiness check below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.rightPath() == u"dav:VELM-Studio-Mac"_s && !model.rightLoading(); }, kTwoPaneWaitMs));
    EXPECT_TRUE(QFileInfo(served + u"/VELM-Studio-Mac"_s).isDir());
    // The account folder was just made, so it starts empty. The two entries added next are then
    // the whole expected listing.
    EXPECT_TRUE(model.rightEntries().isEmpty());
    // Added through the server, whose folder cache would not see files put beside it.
    int status = -1;
    m_cloud.rclone({ u"mkdir"_s, u"dav:VELM-Studio-Mac/zeta"_s }, &status);
    ASSERT_EQ(status, 0);
    m_cloud.rclone({ u"touch"_s, u"dav:VELM-Studio-Mac/alpha.txt"_s }, &status);
    ASSERT_EQ(status, 0);
    auto *refresh = view->pane(Side::Right)->findChild<QToolButton *>(u"refresh"_s);
    ASSERT_NE(refresh, nullptr);
    // The entries were added by separate rclone runs, outside the window, so the pane is asked to
    // read the folder again.
    ASSERT_TRUE(clickAt(*refresh, refresh->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.rightEntries().size() == 2 && !model.rightLoading(); }, kTwoPaneWaitMs))
        << model.rightPath().toStdString() << " " << model.rightEntries().size() << " "
        << model.rightError().value_or(QString()).toStdString() << " refresh at "
        << refresh->mapToGlobal(refresh->rect().center()).x() << " visible " << refresh->isVisible();
    EXPECT_FALSE(model.rightError().has_value()) << model.rightError().value_or(QString()).toStdString();
    QStringList listed;
    for (const FolderEntry &entry : model.rightEntries())
        listed << entry.name;
    // By name alone alpha.txt would come before zeta. The reverse order here shows that the folder
    // is put ahead of the file.
    EXPECT_EQ(listed, (QStringList { u"zeta"_s, u"alpha.txt"_s }));
    // The right pane has left the folder it was paired at, and the pair is expected to end with
    // that.
    EXPECT_FALSE(model.isPaired());
    tierScreenshot(u"tier-e2e-dav"_s);
}

TEST_F(TwoPaneEndToEndTest, AMergeOfAPairedFolderRunsToTheDriveAndAFailureOpensJobInsights)
{
    reportDrive();
    const QString site = QDir::homePath() + u"/Projects/Site"_s;
    plantOld(site,
        { { u"assets/logo.svg"_s, "<svg/>" }, { u"assets/css/site.css"_s, "body{}" }, { u"index.html"_s, "<html/>" } });
    const QString perMac = m_drive.path() + u"/VELM-Studio-Mac"_s;
    const QString mirror = perMac + u"/Projects/Site"_s;
    ASSERT_TRUE(QDir().mkpath(mirror));
    // The computer's folder is made by hand in this test, so its marker file is written by hand
    // too. The host line carries the computer's name with the hyphen, matching the folder's name.
    ASSERT_TRUE(CloudHome::writeFile(
        perMac + u"/.tandrel-managed"_s, "marker_version=1\nhost=Studio-Mac\nvolume_uuid=UUID-ONE\n"));
    // The running application's observers, among them the one that opens Job Insights.
    m_harness->delegate().setUpMainUI();

    TwoPaneWindowView *view = openTierWindow();
    ASSERT_NE(view, nullptr);
    TwoPaneWindowModel &model = view->model();
    // Both panes are sent straight to their folders; opening them row by row is covered by the
    // first test.
    model.jump(Side::Left, site);
    model.jump(Side::Right, mirror);
    auto *pair = view->findChild<QPushButton *>(u"pairButton"_s);
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled() && pair->text() == u"Pair"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*pair));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kTwoPaneWaitMs));

    TwoPanePaneView &left = *view->pane(Side::Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"assets"_s) >= 0; }, kTwoPaneWaitMs));
    ASSERT_TRUE(tickRow(left, u"assets"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftSelection().contains(u"assets"_s); }, kTwoPaneWaitMs));
    auto *merge = view->findChild<TwoPaneMoveButton *>(u"moveMergeRight"_s);
    ASSERT_NE(merge, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return merge->isEnabled(); }, kTwoPaneWaitMs)) << merge->toolTip().toStdString();
    EXPECT_TRUE(merge->sourceTicked());
    tierScreenshot(u"tier-e2e-merge-ready"_s);

    // Taken before the click, so that the manifest found afterwards can be shown to be new and not
    // left from earlier.
    const QStringList manifestsBefore = QDir(stateURL(u"folder-moves"_s)).entryList({ u"*.json"_s }, QDir::Files);
    ASSERT_TRUE(press(*merge));
    auto *toast = view->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    // The recent-write scan runs first, then the queued report.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast->isVisible() && toast->text() == u"Queued 1 merge transfer. Progress shown above."_s; },
        kTwoPaneWaitMs))
        << toast->text().toStdString();
    // Exactly one job is expected, which is why taking the first element of the set below is
    // enough to identify it.
    ASSERT_EQ(model.tierJobIDs.size(), 1);
    const QUuid id = *model.tierJobIDs.begin();
    // The same text names the manifest file and the panel row. Letter case therefore matters: on a
    // case-sensitive file system a lower-case form would miss the file.
    EXPECT_EQ(uuidText(id), uuidText(id).toUpper());
    const QString manifestName = uuidText(id) + u".json"_s;
    EXPECT_FALSE(manifestsBefore.contains(manifestName));
    EXPECT_TRUE(QFileInfo::exists(stateURL(u"folder-moves/"_s + manifestName)));

    auto *panel = view->findChild<TwoPaneMovesPanelView *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->rowIDs().contains(u"job-"_s + uuidText(id)));
    // Waits on the job's own phase. A job that cannot be found counts as not finished, so the wait
    // goes on instead of reading an empty optional.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<MoveJob> job = LocalFolderMover::shared().job(id);
            return job && job->manifest.phase == MovePhase::Done;
        },
        kTwoPaneWaitMs));
    // The panel catches up with the mover separately. The cancel button's absence is the sign that
    // the row now shows a finished move; a row not yet present does not count.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget *row = panel->rowWidget(u"job-"_s + uuidText(id));
            return row && !row->findChild<QWidget *>(u"cancelMove"_s);
        },
        kTwoPaneWaitMs));
    // On the drive's own file system, and gone from the left pane.
    EXPECT_TRUE(QFileInfo::exists(m_drive.backingPath() + u"/VELM-Studio-Mac/Projects/Site/assets/css/site.css"_s));
    EXPECT_FALSE(QFileInfo::exists(site + u"/assets"_s));
    // The folder is already gone from disk, but the list drops its row only after the pane has
    // been read again, so this needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"assets"_s) < 0; }, kTwoPaneWaitMs));
    // The panes were paired by hand earlier in this test, yet the front record must now be the
    // merge: the latest action is the one the history shows first.
    EXPECT_EQ(model.pairHistory().records().front().kind, PairKind::Merge);
    EXPECT_EQ(model.pairHistory().records().front().leftPath, site);
    tierScreenshot(u"tier-e2e-merge-completed"_s);

    // A folder larger than the drive: the copy fails, the original stays, the panel shows why.
    QByteArray noise(1024 * 1024, '\0');
    // Fills the buffer with varied bytes, since a run of zeros could be stored in far less space
    // than its length. Byte 0 is 0; byte 1 is 2654435761 >> 13 = 324027, whose low eight bits are
    // 187.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    QList<std::pair<QString, QByteArray>> parts;
    // The number at the end makes each file's content different. Together the 150 files hold 150 ×
    // 1048576 + 340 = 157286740 bytes, which has to stay more than the test drive can take.
    for (int n = 0; n < 150; ++n)
        parts.append({ u"part-"_s + QString::number(n), noise + QByteArray::number(n) });
    plantOld(site + u"/media"_s, parts);
    // The folder was planted behind the window's back, so the pane is told to read its folder
    // again before the row is looked for.
    model.reloadLeftPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"media"_s) >= 0; }, kTwoPaneWaitMs));
    ASSERT_TRUE(tickRow(left, u"media"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return merge->isEnabled(); }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*merge));
    // The finished merge's id stays in the set, so the second job brings the count to two and not
    // back to one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.tierJobIDs.size() == 2; }, kTwoPaneWaitMs));
    QString groupID;
    // The failed move is looked for as a group row, not under the job- prefix used earlier. Its
    // full id is not known beforehand, so it is matched by its start and kept for finding the card
    // later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &rowID : panel->rowIDs()) {
                if (rowID.startsWith(u"grp-media"_s))
                    groupID = rowID;
            }
            return !groupID.isEmpty();
        },
        kTwoPaneWaitMs));
    EXPECT_EQ(QDir(site + u"/media"_s).entryList(QDir::Files).size(), 150);
    tierScreenshot(u"tier-e2e-move-failed"_s);

    // Reads the failure count of the file_moves job from disk, after flushing the store so that
    // the file is current. Parsing without exceptions turns a blank or broken line into a
    // non-object, which is skipped. The last matching line wins: counts of 0 and then 1 give 1,
    // not a sum. A file that cannot be opened gives 0.
    const auto fileMovesFailed = [] {
        BackgroundJobsStore::flushSharedNow();
        QFile file(stateURL(u"background-jobs.ndjson"_s));
        qint64 failed = 0;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                const nlohmann::json record = nlohmann::json::parse(line.toStdString(), nullptr, false);
                if (record.is_object() && record.value("kind", std::string()) == "file_moves")
                    failed = record.value("failed", qint64(0));
            }
        }
        return failed;
    };
    // Read before the card is clicked, because the click is expected to raise it by exactly one.
    const qint64 failedBefore = fileMovesFailed();
    // The queued merge's toast goes after a few seconds and the panes grow into its place,
    // which moves the card: a click aimed before that, or before the layout has followed,
    // lands on the card above it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, kTwoPaneWaitMs)) << toast->text().toStdString();
    // Sends the waiting layout requests now, so that the positions read below are the ones on
    // screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *group = panel->rowWidget(groupID);
    ASSERT_NE(group, nullptr);
    // The sentence is copied before the click, so the later comparison does not depend on the card
    // still being there.
    const QString sentence = group->findChild<QLabel *>(u"moveError"_s)->text();
    // The card may stand below the panel's fold: the user scrolls to it first.
    auto *rows = panel->findChild<QScrollArea *>();
    ASSERT_NE(rows, nullptr);
    rows->ensureWidgetVisible(group, 0, 0);
    QLabel *name = group->findChild<QLabel *>(u"moveName"_s);
    ASSERT_NE(name, nullptr);
    // geometry() is relative to the label's parent, while the point is used below in the card's
    // coordinates. This relies on the label sitting directly in the card.
    const QPoint onName = name->geometry().center();
    // The pointer can reach only what the viewport shows, so the click waits until this very point
    // has scrolled into it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rows->viewport()->rect().contains(group->mapTo(rows->viewport(), onName)); }, kTwoPaneWaitMs));
    // If the panel had rebuilt its rows meanwhile, the pointer taken above would name an old card.
    // Comparing the two makes sure the click goes to the current one.
    ASSERT_EQ(panel->rowWidget(groupID), group);
    ASSERT_TRUE(clickAt(*group, onName));
    QWidget *insights = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == u"Velmora — Job Insights"_s)
                    insights = window;
            }
            return insights != nullptr;
        },
        kTwoPaneWaitMs));
    EXPECT_EQ(fileMovesFailed(), failedBefore + 1);
    // The reason may stand in either file, so both are read into one text. The count taken just
    // above has already flushed the store.
    QFile issues(stateURL(u"background-issues.ndjson"_s));
    QByteArray issueText;
    if (issues.open(QIODevice::ReadOnly))
        issueText = issues.readAll();
    QFile jobs(stateURL(u"background-jobs.ndjson"_s));
    if (jobs.open(QIODevice::ReadOnly))
        issueText += jobs.readAll();
    // Compares the first 24 characters only, so the rest of the sentence may differ in the record.
    // The match is on raw JSON bytes, where characters that JSON escapes would not be found as
    // they are.
    EXPECT_TRUE(issueText.contains(sentence.left(24).toUtf8())) << sentence.toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(insights));
    tierScreenshot(u"tier-e2e-job-insights"_s);
}

TEST_F(TwoPaneEndToEndTest, AMoveOfAFileToAPairedCloudFolderLandsAsAFile)
{
    const QString served = m_cloud.folder(u"served"_s);
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    int status = -1;
    m_cloud.rclone({ u"mkdir"_s, u"dav:Trip"_s }, &status);
    ASSERT_EQ(status, 0);
    const QString trip = QDir::homePath() + u"/Trip"_s;
    // Two files, one of them left unticked, so the test can tell a move of the chosen file from a
    // move of the whole folder.
    plantOld(trip, { { u"a.jpg"_s, "jpeg" }, { u"b.jpg"_s, "jpeg b" } });

    TwoPaneWindowView *view = openTierWindow();
    ASSERT_NE(view, nullptr);
    TwoPaneWindowModel &model = view->model();
    model.jump(Side::Left, trip);
    model.showInRightPane(u"dav:Trip"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.rightLoading(); }, kTwoPaneWaitMs));
    auto *pair = view->findChild<QPushButton *>(u"pairButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled() && pair->text() == u"Pair"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*pair));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kTwoPaneWaitMs));
    TwoPanePaneView &left = *view->pane(Side::Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"a.jpg"_s) >= 0; }, kTwoPaneWaitMs));
    ASSERT_TRUE(tickRow(left, u"a.jpg"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftSelection().contains(u"a.jpg"_s); }, kTwoPaneWaitMs));
    auto *move = view->findChild<TwoPaneMoveButton *>(u"moveMoveRight"_s);
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return move->isEnabled(); }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*move));
    auto *toast = view->findChild<QLabel *>(u"toast"_s);
    // Only the start is compared, because the destination follows it in the message.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast->text().startsWith(u"Queued 1 cloud move transfer to "_s); }, kTwoPaneWaitMs))
        << toast->text().toStdString();
    // Asks the account through rclone and not the pane, so the wait ends when the file has really
    // arrived.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_cloud.listSorted(u"dav:Trip"_s).contains(u"a.jpg"_s); }, kTwoPaneWaitMs));
    // The whole listing is compared: b.jpg carried along, or an extra entry beside a.jpg, would
    // fail here.
    EXPECT_EQ(m_cloud.listSorted(u"dav:Trip"_s), QStringList { u"a.jpg"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"a.jpg"_s) < 0; }, kTwoPaneWaitMs));
    EXPECT_GE(left.listModel()->rowOf(u"b.jpg"_s), 0);
    // The moved file must leave the selection too, or the next action would still count a file
    // that is no longer there.
    EXPECT_FALSE(model.leftSelection().contains(u"a.jpg"_s));
    tierScreenshot(u"tier-e2e-cloud-move"_s);
}

TEST_F(TwoPaneEndToEndTest, APairLeftBehindIsRestoredFromRecent)
{
    const QString served = m_cloud.folder(u"served"_s);
    ASSERT_TRUE(CloudHome::writeFile(served + u"/Album/a.jpg"_s, "jpeg"));
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    CloudHome::installHelperScript();
    const QString album = QDir::homePath() + u"/Album"_s;
    plantOld(album, { { u"b.jpg"_s, "jpeg b" } });

    TwoPaneWindowView *view = openTierWindow();
    ASSERT_NE(view, nullptr);
    TwoPaneWindowModel &model = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.remoteManager().remotes().isEmpty(); }, kTwoPaneWaitMs));
    model.jump(Side::Left, album);
    // Both folders are called Album. The restore later pairs them again by itself because of that;
    // the last test shows what happens when the names differ.
    model.showInRightPane(u"dav:Album"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.rightLoading(); }, kTwoPaneWaitMs));
    auto *pair = view->findChild<QPushButton *>(u"pairButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled() && pair->text() == u"Pair"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*pair));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kTwoPaneWaitMs));
    // The user leaves the pair: unpaired, both panes elsewhere.
    model.unpairPanes();
    model.jump(Side::Left, QDir::homePath());
    model.showInRightPane(m_drive.path());
    // Must be false here, otherwise the wait after the restore could pass on the old pair without
    // anything being restored.
    ASSERT_FALSE(model.isPaired());

    auto *recent = view->findChild<QToolButton *>(u"recentPairsButton"_s);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), u"Recent (1)"_s);
    ASSERT_TRUE(press(*recent));
    // The popover is null while closed, so its presence tells that the click opened it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->recentPairsPopover() != nullptr; }, kTwoPaneWaitMs));
    TwoPaneRecentPairsPopover *popover = view->recentPairsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    auto *row = popover->findChild<QPushButton *>(u"recentPairRestore"_s);
    ASSERT_NE(row, nullptr);
    // A short pause so that the popover, already exposed, can settle before a real click is aimed
    // at its row.
    QTest::qWait(200);
    ASSERT_TRUE(press(*row));
    // The right side is probed by rclone on the server, then both panes open the pair, paired.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kTwoPaneWaitMs));
    EXPECT_EQ(view->recentPairsPopover(), nullptr);
    EXPECT_EQ(model.leftPath(), album);
    EXPECT_EQ(model.rightPath(), u"dav:Album"_s);
    EXPECT_EQ(model.statusColor(), TwoPaneWindowModel::ToastColor::Green);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model.rightLoading() && model.rightEntries().size() == 1; }, kTwoPaneWaitMs));
    // The first popover closed with the restore, so the view is asked for the new one and the old
    // pointer is not used again.
    ASSERT_TRUE(press(*recent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->recentPairsPopover() != nullptr; }, kTwoPaneWaitMs));
    auto *kind = view->recentPairsPopover()->findChild<QLabel *>(u"recentPairKind"_s);
    ASSERT_NE(kind, nullptr);
    // Restoring must not change how the pair is described: it still counts as one made by hand.
    EXPECT_EQ(kind->toolTip(), u"Manually paired"_s);
    tierScreenshot(u"tier-e2e-recent-restored"_s);
}

TEST_F(TwoPaneEndToEndTest, PhotosSentToAnAccountAreMovedOneIsDeletedAndThePairComesBackFromRecent)
{
    const QString served = m_cloud.folder(u"served"_s);
    // The folder starts empty, so a listing of three later can only be the three photos sent.
    ASSERT_TRUE(QDir().mkpath(served + u"/Album"_s));
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    CloudHome::installHelperScript();
    const QString photos = QDir::homePath() + u"/Photos"_s;
    plantOld(photos, { { u"one.jpg"_s, "one" }, { u"two.jpg"_s, "two" }, { u"three.jpg"_s, "three" }, { u"keep.jpg"_s, "k" } });

    TwoPaneWindowView *view = openTierWindow();
    ASSERT_NE(view, nullptr);
    TwoPaneWindowModel &model = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.remoteManager().remotes().isEmpty(); }, kTwoPaneWaitMs));
    model.jump(Side::Left, photos);
    model.showInRightPane(u"dav:Album"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.rightLoading(); }, kTwoPaneWaitMs));
    TwoPanePaneView &left = *view->pane(Side::Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"three.jpg"_s) >= 0; }, kTwoPaneWaitMs));
    // Each tick is confirmed in the model before the next row is measured and clicked, so a lost
    // click is reported at the photo it belongs to.
    for (const QString &name : { u"one.jpg"_s, u"two.jpg"_s, u"three.jpg"_s }) {
        ASSERT_TRUE(tickRow(left, name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftSelection().contains(name); }, kTwoPaneWaitMs));
    }
    auto *send = view->findChild<QWidget *>(u"sendHereLeft"_s);
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*send));
    SendHereSheet *sheet = nullptr;
    // The sheet is searched for from the top-level window and looked up afresh at each try, since
    // it may not exist right after the press.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = view->window()->findChild<SendHereSheet *>();
            return sheet && sheet->isVisible();
        },
        kTwoPaneWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto *mergeMove = sheet->findChild<QPushButton *>(u"sendHereOption_move_merge"_s);
    ASSERT_TRUE(press(*mergeMove));
    auto *confirm = sheet->findChild<QPushButton *>(u"sendHereConfirm"_s);
    // The confirm button takes its label from the chosen option, so waiting for the text proves
    // the choice was accepted before it is carried out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm->text() == u"Move (Merge)"_s; }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*confirm));
    // Transfers comes forward and the three photos arrive as files; the left pane lets them go.
    const auto transfersShown = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == u"Velmora — Transfers"_s)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(transfersShown, kTwoPaneWaitMs));
    EXPECT_EQ(view->findChild<QLabel *>(u"toast"_s)->text(), u"Move (Merge) — 3 items — see Transfers for progress."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_cloud.listSorted(u"dav:Album"_s).size() == 3; }, kTwoPaneWaitMs));
    EXPECT_EQ(m_cloud.listSorted(u"dav:Album"_s), (QStringList { u"one.jpg"_s, u"three.jpg"_s, u"two.jpg"_s }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return left.listModel()->rowOf(u"one.jpg"_s) < 0 && left.listModel()->rowOf(u"three.jpg"_s) < 0; },
        kTwoPaneWaitMs));
    EXPECT_GE(left.listModel()->rowOf(u"keep.jpg"_s), 0);
    // Transfers has come to the front. Real clicks go to whatever window is on top, so the Tier
    // window is raised again before its guard is used.
    view->window()->raise();
    view->window()->activateWindow();
    tierScreenshot(u"tier-e2e-sent-here"_s);

    // One photo on the account goes through the guard.
    model.reloadRightPane();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model.rightLoading() && model.rightEntries().size() == 3; }, kTwoPaneWaitMs));
    // The iterator points into the model's own list, so it is checked and used at once, before
    // another reload could replace the entries.
    const auto entry = std::find_if(model.rightEntries().begin(), model.rightEntries().end(),
        [](const FolderEntry &e) { return e.name == u"two.jpg"_s; });
    ASSERT_NE(entry, model.rightEntries().end());
    model.requestDelete(Side::Right, *entry);
    DeleteConfirmView *guard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            guard = view->window()->findChild<DeleteConfirmView *>();
            return guard && guard->isVisible();
        },
        kTwoPaneWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guard));
    auto *typed = guard->findChild<QLineEdit *>(u"deleteTyped"_s);
    auto *answer = guard->findChild<QLineEdit *>(u"deleteAnswer"_s);
    // The click puts the focus in the field as a user would; the keys are then sent to that field
    // directly.
    ASSERT_TRUE(press(*typed));
    QTest::keyClicks(typed, u"DELETE"_s);
    ASSERT_TRUE(press(*answer));
    // The expected number is read from the guard's own challenge, so the test does not depend on
    // which sum was posed.
    QTest::keyClicks(answer, QString::number(guard->challenge()->expectedAnswer()));
    auto *remove = guard->findChild<QPushButton *>(u"deletePermanently"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isEnabled(); }, kTwoPaneWaitMs));
    ASSERT_TRUE(press(*remove));
    // The guard reports success first, and the account is then asked separately, so a success
    // shown without a deletion would fail.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return guard->phase().kind == DeleteConfirmView::Phase::Kind::Succeeded; }, kTwoPaneWaitMs));
    EXPECT_EQ(m_cloud.listSorted(u"dav:Album"_s), (QStringList { u"one.jpg"_s, u"three.jpg"_s }));
    // Return dismisses the finished guard. The cleared pending delete shows that the model has let
    // go of the request too.
    QTest::keyClick(guard, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.pendingDelete().has_value(); }, kTwoPaneWaitMs));

    // Elsewhere now, the pair comes back from Recent: both sides tested, both panes there.
    model.jump(Side::Left, QDir::homePath());
    model.showInRightPane(m_drive.path());
    auto *recent = view->findChild<QToolButton *>(u"recentPairsButton"_s);
    ASSERT_TRUE(press(*recent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->recentPairsPopover() != nullptr; }, kTwoPaneWaitMs));
    TwoPaneRecentPairsPopover *popover = view->recentPairsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    auto *kind = popover->findChild<QLabel *>(u"recentPairKind"_s);
    ASSERT_NE(kind, nullptr);
    // No pair was made by hand in this test: the sending itself left the record, and the deletion
    // after it has not changed the description.
    EXPECT_EQ(kind->toolTip(), u"Last action: Send here"_s);
    QTest::qWait(200);
    ASSERT_TRUE(press(*popover->findChild<QPushButton *>(u"recentPairRestore"_s)));
    // Waits for the two paths and not for a pair. The folders are called Photos and Album, so the
    // restore loads both panes but leaves them unpaired, as the message below says.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.rightPath() == u"dav:Album"_s && model.leftPath() == photos; }, kTwoPaneWaitMs));
    EXPECT_EQ(model.statusMessage(), u"Loaded paths, but basenames differ — pair manually if you still want this pairing."_s);
    // Three photos were sent and one deleted, so two must be listed once the restored pane has
    // finished loading.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model.rightLoading() && model.rightEntries().size() == 2; }, kTwoPaneWaitMs));
    tierScreenshot(u"tier-e2e-sent-restored"_s);
}

} // namespace
