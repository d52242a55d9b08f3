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
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "AppShell/AppShellHarness.h"
#include "Cloud/RemoteManager.h"
#include "CloudFixtures.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/RealPointer.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"
#include "TwoPane/Views/FolderEntryListModel.h"
#include "TwoPane/Views/TwoPanePaneView.h"
#include "TwoPane/Views/TwoPaneWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 60000;
using Side = TwoPaneWindowModel::Side;

void tierScreenshot(const QString &name)
{
    QTest::qWait(300);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u".png"_s;
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

bool clickAt(const QWidget &widget, const QPoint &local, int count = 1)
{
    return RealPointer::moveTo(widget, local) && RealPointer::click(count);
}

class TwoPaneEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        VELMORA_REQUIRE_DRIVE(m_drive);
        pointServicesAtClosedPort(m_cloud.environment);
        m_cloud.environment.set("VELMORA_TEST_COMPUTER_NAME", u"Studio Mac"_s);
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        RemoteManager::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    void TearDown() override
    {
        m_harness.reset();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
        RemoteManager::resetSharedForTesting();
    }

    // The drive named in the service's status file, as the running service reports it.
    void reportDrive()
    {
        ASSERT_TRUE(QDir().mkpath(m_cloud.file(u".velmora/state"_s)));
        ASSERT_TRUE(
            TreeFiles::writeFile(stateURL(u"status.json"_s), R"({"nvme_path": ")" + m_drive.path().toUtf8() + R"("})"));
    }

    // The window the popover's "Tier" tile asks the delegate for, once it is on screen.
    TwoPaneWindowView *openTierWindow()
    {
        m_harness->delegate().openTwoPaneWindow();
        TwoPaneWindowView *view = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == u"Velmora — Tier"_s)
                view = window->findChild<TwoPaneWindowView *>();
        }
        if (view)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        return view;
    }

    // Double-clicks the row of `name` in a pane, as the user opens a folder.
    static bool openRow(TwoPanePaneView &pane, const QString &name)
    {
        const int row = pane.listModel()->rowOf(name);
        if (row < 0)
            return false;
        const QModelIndex index = pane.listModel()->index(row, FolderEntryListModel::NameColumn);
        pane.list()->scrollTo(index);
        const QRect rect = pane.list()->visualRect(index);
        return clickAt(*pane.list()->viewport(), rect.center() + QPoint(rect.width() / 4, 0), 2);
    }


    CloudHome m_cloud;
    DriveFixture m_drive;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(TwoPaneEndToEndTest, TheWindowOpensAtTheDrivePairsAMirrorAndListsAnAccount)
{
    reportDrive();
    const QString site = m_cloud.folder(u"Projects/Site"_s);
    ASSERT_TRUE(TreeFiles::writeFile(site + u"/index.html"_s, "<html></html>"));
    ASSERT_TRUE(QDir().mkpath(site + u"/assets"_s));
    const QString perMac = m_drive.path() + u"/VELM-Studio-Mac"_s;
    ASSERT_FALSE(QFileInfo::exists(perMac));

    // The WebDAV account, served from a folder of the home on 127.0.0.1.
    const QString served = m_cloud.folder(u"served"_s);
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.listModel()->rowOf(u"Projects"_s) >= 0; }, kWaitMs));
    ASSERT_TRUE(openRow(left, u"Projects"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftPath() == QDir::homePath() + u"/Projects"_s; }, kWaitMs));
    ASSERT_TRUE(openRow(left, u"Site"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.leftPath() == site; }, kWaitMs));

    auto *mirror = view->findChild<QPushButton *>(u"mirrorFolderButton"_s);
    ASSERT_NE(mirror, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->isVisible(); }, kWaitMs));
    EXPECT_EQ(mirror->text(), u"Create on NVMe"_s);
    tierScreenshot(u"tier-e2e-create-on-nvme"_s);
    ASSERT_TRUE(clickAt(*mirror, mirror->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rightPath() == perMac + u"/Projects/Site"_s; }, kWaitMs));
    EXPECT_TRUE(QFileInfo(perMac + u"/Projects/Site"_s).isDir());

    auto *pair = view->findChild<QPushButton *>(u"pairButton"_s);
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled() && pair->text() == u"Pair"_s; }, kWaitMs));
    ASSERT_TRUE(clickAt(*pair, pair->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPaired(); }, kWaitMs));
    auto *toast = view->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Paired. Move arrows now preserve the relative hierarchy from these roots."_s);
    EXPECT_EQ(model.statusColor(), TwoPaneWindowModel::ToastColor::Green);
    tierScreenshot(u"tier-e2e-paired"_s);

    // The account: rclone makes dav:VELM-Studio-Mac, and the pane lists it, folders first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.remoteManager().remotes().isEmpty(); }, kWaitMs));
    auto *destinations = view->pane(Side::Right)->findChild<QToolButton *>(u"destinations"_s);
    ASSERT_NE(destinations, nullptr);
    ASSERT_TRUE(RealPointer::chooseMenuItem(*destinations, RemoteType::displayName(u"webdav"_s) + u" · dav"_s, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.rightPath() == u"dav:VELM-Studio-Mac"_s && !model.rightLoading(); }, kWaitMs));
    EXPECT_TRUE(QFileInfo(served + u"/VELM-Studio-Mac"_s).isDir());
    EXPECT_TRUE(model.rightEntries().isEmpty());
    // Added through the server, whose folder cache would not see files put beside it.
    int status = -1;
    m_cloud.rclone({ u"mkdir"_s, u"dav:VELM-Studio-Mac/zeta"_s }, &status);
    ASSERT_EQ(status, 0);
    m_cloud.rclone({ u"touch"_s, u"dav:VELM-Studio-Mac/alpha.txt"_s }, &status);
    ASSERT_EQ(status, 0);
    auto *refresh = view->pane(Side::Right)->findChild<QToolButton *>(u"refresh"_s);
    ASSERT_NE(refresh, nullptr);
    ASSERT_TRUE(clickAt(*refresh, refresh->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rightEntries().size() == 2 && !model.rightLoading(); }, kWaitMs))
        << model.rightPath().toStdString() << " " << model.rightEntries().size() << " "
        << model.rightError().value_or(QString()).toStdString() << " refresh at "
        << refresh->mapToGlobal(refresh->rect().center()).x() << " visible " << refresh->isVisible();
    EXPECT_FALSE(model.rightError().has_value()) << model.rightError().value_or(QString()).toStdString();
    QStringList listed;
    for (const FolderEntry &entry : model.rightEntries())
        listed << entry.name;
    EXPECT_EQ(listed, (QStringList { u"zeta"_s, u"alpha.txt"_s }));
    EXPECT_FALSE(model.isPaired());
    tierScreenshot(u"tier-e2e-dav"_s);
}

} // namespace
