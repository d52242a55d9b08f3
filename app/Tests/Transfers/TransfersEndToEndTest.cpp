// The Transfers window as a user meets it in the running application: opened from the
// application menu's "Transfers…", a copy set up in the New Transfer sheet with the source from the
// folder panel and the destination picked in a WebDAV account served by rclone on 127.0.0.1,
// then run by the real rclone to Completed, all with the real pointer on the private display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppShell/AppShellHarness.h"
#include "Cloud/RemoteFolderBrowserModel.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/Views/RemoteFolderBrowser.h"
#include "CloudFixtures.h"
#include "Platform/PlatformTools.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"
#include "Transfers/JobListModel.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/JobDetailView.h"
#include "Transfers/Views/LocationPicker.h"
#include "Transfers/Views/NewTransferSheet.h"
#include "Transfers/Views/TransfersWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

// The limit for one wait, not a delay: each wait ends as soon as its condition holds.
constexpr int kTransfersWaitMs = 60000;

// `local` is in the widget's own coordinates. The click is sent only if the move succeeded; true
// does not mean the widget reacted, which is why the test waits for an effect after its clicks.
bool clickAt(const QWidget &widget, const QPoint &local)
{
    return RealPointer::moveTo(widget, local) && RealPointer::click();
}

// Scrolls the widget into view in the scroll areas around it, as the user scrolls to it, then
// clicks its centre.
bool clickOn(const QWidget &widget)
{
    // Goes on to the top instead of stopping at the first scroll area, so a widget inside nested
    // ones is brought into view in each, the innermost first.
    for (QWidget *up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            scroll->ensureWidgetVisible(const_cast<QWidget *>(&widget));
    }
    // Lets pending scroll and layout events settle before the position is turned into a point on
    // the screen.
    QApplication::processEvents();
    return clickAt(widget, widget.rect().center());
}

void transfersScreenshot(const QWidget &window, const QString &name)
{
    QApplication::processEvents();
    // frameGeometry() includes the window manager's frame, so the picture shows the title bar too.
    WidgetChecks::saveScreenImage(u"transfers-e2e-"_s + name, window.frameGeometry());
}

// Gives each test its own home, rclone choice and shared managers, with the application harness on
// top. The managers are process-wide, so they are reset on both sides of a test to keep jobs and
// accounts from passing to the next.
class TransfersEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown still runs after a skip here; m_harness is then empty, and resetting it does
        // nothing.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        // Environment, rclone path and manager resets come before the harness, so that whatever
        // the application creates starts from this test's settings.
        pointServicesAtClosedPort(m_cloud.environment);
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        RemoteManager::resetSharedForTesting();
        SyncManager::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    void TearDown() override
    {
        // The interface goes first, while the managers its views use still exist. Jobs are stopped
        // next, and only then are the managers dropped.
        m_harness.reset();
        SyncManager::shared().stopAllForQuit();
        SyncManager::resetSharedForTesting();
        RemoteManager::resetSharedForTesting();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // "Transfers…" of the application menu's "More…"; the window's view once it shows.
    TransfersWindowView *openFromMenu()
    {
        // The menu is owned here and must stay alive until the action found in it has been
        // triggered.
        std::unique_ptr<QMenu> menu(m_harness->delegate().applicationDockMenu());
        QAction *more = nullptr;
        for (QAction *action : menu->actions())
            more = action->text() == u"More…"_s ? action : more;
        // googletest's ASSERT macros work only in functions returning void, so a failure is
        // recorded with EXPECT and null is returned for the caller to assert on.
        EXPECT_TRUE(more && more->menu());
        if (!more || !more->menu())
            return nullptr;
        QAction *transfers = nullptr;
        for (QAction *action : more->menu()->actions())
            transfers = action->text() == u"Transfers…"_s ? action : transfers;
        EXPECT_NE(transfers, nullptr);
        if (!transfers)
            return nullptr;
        transfers->trigger();
        // Looked up again on each pass, because the window may appear some time after the trigger;
        // stays null if the wait runs out.
        TransfersWindowView *view = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    if (window->isVisible() && window->windowTitle() == u"Velmora — Transfers"_s)
                        view = window->findChild<TransfersWindowView *>();
                }
                return view != nullptr;
            },
            kTransfersWaitMs);
        if (view)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        return view;
    }

    // Clicks the folder button and, in the folder panel's own loop, opens `folder` and
    // presses Choose.
    static bool chooseFolder(QToolButton &button, const QString &folder)
    {
        // Guards against a second pass: waiting and clicking both process events, so the timer can
        // fire again while its handler is still running.
        bool chosen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *panel = qobject_cast<QFileDialog *>(window);
                if (!panel || !panel->isVisible() || chosen)
                    continue;
                auto *buttons = panel->findChild<QDialogButtonBox *>();
                QPushButton *choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
                // A panel not yet exposed is left for the next tick, 50 ms later, since a real
                // click would miss it.
                if (!choose || !QTest::qWaitForWindowExposed(panel, 1))
                    continue;
                panel->setDirectory(folder);
                chosen = true;
                // Stopped before the click, whose event processing could otherwise run the handler
                // again.
                poll.stop();
                clickOn(*choose);
                return;
            }
        });
        // Must be running before the click: the panel's loop may keep control until it closes, and
        // only the timer gets to act inside it.
        poll.start();
        if (!clickOn(button))
            return false;
        // True means that Choose was pressed, not that the form has taken the folder; the caller
        // waits for that itself.
        const bool done = QTest::qWaitFor([&] { return chosen; }, kTransfersWaitMs);
        if (!done) {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    ADD_FAILURE() << "shown: " << window->metaObject()->className() << " " << window->windowTitle().toStdString();
        }
        return done;
    }

    // Declared before the harness and so destroyed after it: the home outlasts the application
    // using it.
    CloudHome m_cloud;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(TransfersEndToEndTest, ACopyFromAFolderToAWebDavAccountRunsToCompleted)
{
    const QString source = m_cloud.folder(u"Pictures/Trip"_s);
    // The & and <i> would be changed by code that reads a name as a shortcut or as markup; the
    // final listing expects them untouched.
    for (const QString &name : { u"a.jpg"_s, u"b.jpg"_s, u"notes & <i>draft.txt"_s })
        ASSERT_TRUE(CloudHome::writeFile(source + u'/' + name, name.toUtf8().repeated(200)));
    const QString served = m_cloud.folder(u"served"_s);
    // Has to exist beforehand, because the test picks it from the browser's list.
    ASSERT_TRUE(QDir().mkpath(served + u"/Backup"_s));
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    // The account is configured before the window opens, so the sheet's refresh can find it; its
    // name gives the "dav:" prefix of the destination.
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    CloudHome::installHelperScript();

    TransfersWindowView *view = openFromMenu();
    ASSERT_NE(view, nullptr);
    QWidget *window = view->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->body() == TransfersWindowView::Body::Empty; }, kTransfersWaitMs));
    transfersScreenshot(*window, u"empty"_s);

    auto *start = view->findChild<QPushButton *>(u"headerNewTransfer"_s);
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(clickOn(*start));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->newTransferSheet() && view->newTransferSheet()->isVisible(); }, kTransfersWaitMs));
    NewTransferSheet &sheet = *view->newTransferSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Switches to Move and back, since a click on a mode that was already set would pass even if
    // it were lost.
    ASSERT_TRUE(clickOn(*sheet.findChild<QPushButton *>(u"mode.move"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.form().mode == JobMode::Move; }, kTransfersWaitMs))
        << "the click did not land";
    ASSERT_TRUE(clickOn(*sheet.findChild<QPushButton *>(u"mode.copy"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.form().mode == JobMode::Copy; }, kTransfersWaitMs));
    ASSERT_TRUE(chooseFolder(*sheet.picker(NewTransferForm::BrowseField::Source)->folderButton(), source));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.form().source == source; }, kTransfersWaitMs))
        << sheet.form().source.toStdString();

    // The account list comes from the refresh the sheet started when it showed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !RemoteManager::shared().userRemotes().isEmpty(); }, kTransfersWaitMs));
    // The menu entry carries the account's name, so it is opened only once the account is known.
    ASSERT_TRUE(RealPointer::chooseMenuItem(
        *sheet.picker(NewTransferForm::BrowseField::Destination)->menuButton(), u"Browse dav"_s, kTransfersWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.browser() != nullptr; }, kTransfersWaitMs));
    RemoteFolderBrowser &browser = *sheet.browser();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    auto *folders = browser.findChild<QListWidget *>();
    ASSERT_NE(folders, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !folders->findItems(u"Backup"_s, Qt::MatchExactly).isEmpty(); }, kTransfersWaitMs));
    QListWidgetItem *backup = folders->findItems(u"Backup"_s, Qt::MatchExactly).first();
    // visualItemRect() is relative to the viewport, so the click must go there and not to the list
    // widget, whose frame would shift it.
    ASSERT_TRUE(clickAt(*folders->viewport(), folders->visualItemRect(backup).center()));
    // The path alone is not enough, as it may change before the folder's listing has arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return browser.model()->path() == u"Backup"_s && !browser.model()->loading(); }, kTransfersWaitMs));
    QPushButton *use = nullptr;
    for (QPushButton *candidate : browser.findChildren<QPushButton *>())
        use = candidate->text() == u"Use This Folder"_s ? candidate : use;
    ASSERT_NE(use, nullptr);
    ASSERT_TRUE(clickOn(*use));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.browser() == nullptr; }, kTransfersWaitMs));
    // Account name, colon and chosen path: "dav" and "Backup" give "dav:Backup".
    EXPECT_EQ(sheet.form().destination, u"dav:Backup"_s);
    EXPECT_EQ(sheet.form().source, source);
    transfersScreenshot(sheet, u"sheet"_s);

    // The sheet may be deleted when it closes. The QPointer then turns null, while the reference
    // would dangle, so `sheet` is not used after this click.
    QPointer<NewTransferSheet> open(&sheet);
    ASSERT_TRUE(clickOn(*sheet.startButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kTransfersWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->body() == TransfersWindowView::Body::List; }, kTransfersWaitMs));
    SyncManager &manager = SyncManager::shared();
    ASSERT_EQ(manager.jobs().size(), 1);
    // A shared pointer keeps the job readable whatever the list does while it runs.
    const std::shared_ptr<SyncJob> job = manager.jobs().first();
    EXPECT_EQ(job->mode, JobMode::Copy);
    const QModelIndex row = view->list()->model()->index(0, 0);
    ASSERT_TRUE(clickAt(*view->list()->viewport(), view->list()->visualRect(row).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail() != nullptr; }, kTransfersWaitMs));
    // Waiting for either ending lets a failed job report its error and log at once instead of
    // using up the whole wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return job->state() == JobState::Completed || job->state() == JobState::Failed; }, kTransfersWaitMs));
    ASSERT_EQ(job->state(), JobState::Completed) << job->errorMessage.value_or(QString()).toStdString() << "\n"
                                                 << job->log().join(u'\n').toStdString();
    JobDetailView *detail = view->detail();
    ASSERT_NE(detail, nullptr);
    auto *transfers = detail->findChild<QLabel *>(u"field.Transfers"_s);
    ASSERT_NE(transfers, nullptr);
    EXPECT_EQ(transfers->text(), u"8 parallel"_s);
    EXPECT_EQ(detail->commands(), QStringList { u"Remove"_s });
    // isVisibleTo() asks whether the section is shown within the detail view, whatever the state
    // of the windows around it.
    EXPECT_TRUE(detail->findChild<QWidget *>(u"progressSection"_s)->isVisibleTo(detail));
    transfersScreenshot(*window, u"completed"_s);
    // Asks the account through rclone instead of the application. The files lie directly in
    // Backup: the contents of Trip were copied, not the folder itself.
    EXPECT_EQ(m_cloud.listSorted(u"dav:Backup"_s),
        (QStringList { u"a.jpg"_s, u"b.jpg"_s, u"notes & <i>draft.txt"_s }));
}

} // namespace
