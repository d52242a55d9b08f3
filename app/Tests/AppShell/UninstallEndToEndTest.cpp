// A user's whole stay: a folder moved to the drive with the app's mover and back, then the
// uninstall wizard opened from the application and run with every option on.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../Inspector/InspectorMoveFixture.h"
#include "AppShell/AppShellHarness.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Trash.h"
#include "Inspector/MoveBackProgress.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Relocation/TreeDigest.h"
#include "Setup/Views/UninstallWizardView.h"
#include "Support/AwaitCompletion.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kUninstallWaitMs = 120000;

QStringList entriesUnder(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}

bool isLinkAt(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

class UninstallEndToEndTest : public InspectorMoveFixture
{
protected:
    void SetUp() override
    {
        InspectorMoveFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        PlatformPaths::setSystemRootForTesting(m_system.path());
        // A bundle of its own with the build's resources, so the Trash gets nothing of the build.
        m_bundle = h(u"Apps/Velmora.app"_s);
        ASSERT_TRUE(writeText(m_bundle + u"/Contents/Info.plist"_s, "<plist/>"));
        ASSERT_TRUE(QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources"_s,
            m_bundle + u"/Contents/Resources"_s));
        PlatformPaths::setBundlePath(m_bundle);
        m_harness.emplace();
    }
    void TearDown() override
    {
        m_harness.reset();
        PlatformPaths::setSystemRootForTesting(std::nullopt);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    QTemporaryDir m_system;
    QString m_bundle;
    std::optional<AppShellHarness> m_harness;
};

TEST_F(UninstallEndToEndTest, AfterAMoveAndBackEveryOptionLeavesNothingOfTheAppBehind)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the private X display";
    // The service as set-up leaves it: its scripts, its agent loaded, the command-line shim.
    const QString pidFile = installReturningUsersService(homePath);
    reportDrive(drive.path());
    const QString agent = h(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    ASSERT_EQ(awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlReload(agent, c, done); }).status, 0);
    ASSERT_TRUE(awaitLaunchctlList(u"com.velmora.service"_s));
    ASSERT_TRUE(writeText(h(u".local/bin/vmra"_s), "#!/bin/sh\n"));

    // A folder to the drive and back with the app's mover.
    const QString source = h(u"Documents/Projects"_s);
    ASSERT_TRUE(writeNoise(source, 20, 64 * 1024));
    ASSERT_TRUE(writeText(source + u"/notes.txt"_s, "mine\n"));
    const std::optional<QString> before = treeDigest(source);
    ASSERT_TRUE(before);
    LocalFolderMover &mover = LocalFolderMover::shared();
    const QString parent = perMac() + u"/Home/Documents"_s;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done));
    // Each file of the folder is now a link to its copy on the drive.
    ASSERT_TRUE(isLinkAt(source + u"/notes.txt"_s));
    // Back as the inspector's Move back does it, from the listed item.
    RelocatedItemsStore &store = RelocatedItemsStore::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kUninstallWaitMs));
    store.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kUninstallWaitMs));
    std::optional<RelocatedItem> item;
    for (const RelocatedItem &each : store.items()) {
        if (each.manifest.src == source)
            item = each;
    }
    ASSERT_TRUE(item) << "the moved folder is not listed";
    const auto back = std::make_shared<MoveBackProgress>(*item, false);
    back->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return back->finishedExitCode().has_value(); }, kUninstallWaitMs));
    ASSERT_EQ(back->finishedExitCode(), 0) << back->output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mover.hasActiveJobs(); }, kUninstallWaitMs));
    EXPECT_FALSE(isLinkAt(source + u"/notes.txt"_s));
    EXPECT_EQ(treeDigest(source), before);

    // The wizard from the application, every option on.
    AppDelegate &app = m_harness->delegate();
    app.openUninstallWizard();
    UninstallWizardView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == u"Uninstall Velmora"_s)
                    view = window->findChild<UninstallWizardView *>();
            }
            return view != nullptr;
        },
        kUninstallWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(view); }, kUninstallWaitMs));
    for (const char *option : { "revert", "config", "trash" }) {
        QWidget *row = view->findChild<QWidget *>(u"option."_s + QLatin1StringView(option));
        ASSERT_NE(row, nullptr) << option;
        auto *box = row->findChild<QCheckBox *>(u"box"_s);
        ASSERT_NE(box, nullptr) << option;
        if (box->isEnabled() && !box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::sameAsPainted(view->window()) > 0.95; }, kUninstallWaitMs));
    WidgetChecks::saveScreenImage(u"uninstall-e2e-1-choose"_s);
    QTest::mouseClick(view->findChild<QPushButton *>(u"uninstall"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().step() != UninstallWizardModel::Step::Choose; }, 5000));
    WidgetChecks::saveScreenImage(u"uninstall-e2e-2-working"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->model().step() == UninstallWizardModel::Step::Done; }, kUninstallWaitMs))
        << view->model().uninstaller().log().join(u'\n').toStdString();
    // The screen has caught up with the Done page before it is photographed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *caption = view->findChild<QLabel *>(u"caption"_s);
            return caption && caption->text() == u"3 of 3 — Done"_s && XServerFacts::shownPainted(view)
                && XServerFacts::sameAsPainted(view->window()) > 0.95;
        },
        kUninstallWaitMs));
    WidgetChecks::saveScreenImage(u"uninstall-e2e-3-done"_s);
    const QStringList log = view->model().uninstaller().log();
    EXPECT_EQ(log.value(log.size() - 1), u"✓ Uninstall complete."_s) << log.join(u'\n').toStdString();

    // The service, the state folder, the shim and the bundle are gone; the user's folder and
    // this computer's folder on the drive stay.
    EXPECT_FALSE(awaitLaunchctlList(u"com.velmora.service"_s, 5000));
    EXPECT_FALSE(processAlive(readPid(pidFile)));
    EXPECT_FALSE(QFileInfo::exists(agent));
    // Whatever the still-running application had yet to save is saved now: none of it may
    // bring the state folder back.
    BackgroundJobsStore::flushSharedNow();
    EXPECT_FALSE(QFileInfo::exists(h(u".velmora"_s))) << entriesUnder(h(u".velmora"_s)).join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(h(u".local/bin/vmra"_s)));
    EXPECT_FALSE(QFileInfo::exists(m_bundle));
    EXPECT_TRUE(QFileInfo::exists(Trash::homeTrashFolder() + u"/files/Velmora.app/Contents/Info.plist"_s));
    EXPECT_TRUE(QFileInfo::exists(Trash::homeTrashFolder() + u"/info/Velmora.app.trashinfo"_s));
    EXPECT_EQ(treeDigest(source), before);
    EXPECT_TRUE(QFileInfo(perMac()).isDir());
    QStringList notes;
    for (QLabel *note : view->findChildren<QLabel *>(u"note"_s))
        notes << note->text();
    EXPECT_TRUE(notes.join(u'\n').contains(perMacFolder(drive.path()))) << notes.join(u'\n').toStdString();
}

} // namespace
