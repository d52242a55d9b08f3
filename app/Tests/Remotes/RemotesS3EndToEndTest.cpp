// An S3 account as a user adds it in the running application: "Add Account" in the remotes
// window, the S3 form filled with the real pointer and keyboard, saved through the real rclone,
// vault and metadata store; after a restart the account is listed with its bucket, and an edit
// of its access key leaves the stored secret as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Remotes/Views/S3AddForm.h"
#include "RemotesDockMenu.h"
#include "RemotesFixtures.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Two minutes is the upper bound for a single wait, not a delay: qWaitFor returns as soon as its
// condition holds.
constexpr int kRemotesS3WaitMs = 120000;
const QString kAccount = u"team bucket"_s;
// Mixed case, punctuation and a space have to come through the keyboard, rclone's configuration
// and the vault unchanged; the test compares the value at each of these.
const QString kSecret = u"Wj9!mQ2#xL7pR4vT e2e"_s;

// Clicks into the field, selects what it holds and types `text` on the keyboard.
bool typeInto(QLineEdit &field, const QString &text)
{
    if (!WidgetChecks::scrolledIntoItsView(field, kRemotesS3WaitMs))
        return false;
    // The sheet follows the form's height: aim once it is placed and on screen as it is now.
    if (!WidgetChecks::awaitPlaced(field) || !WidgetChecks::awaitScreenCaughtUp(*field.window()))
        return false;
    // Keys go to whichever widget has the focus, so nothing is typed before the field reports it.
    if (!clickOn(field) || !QTest::qWaitFor([&field] { return field.hasFocus(); }, kRemotesS3WaitMs))
        return false;
    // With the old text selected, typing replaces it. In the edit sheet the new key would
    // otherwise be mixed with the loaded one, and the comparison below would run out its time.
    if (!RealPointer::xdotool({ u"key"_s, u"ctrl+a"_s }))
        return false;
    // xdotool sends the keys through the X server, so they reach the field only as the event loop
    // runs. Waiting for the exact text also catches a lost or altered character.
    return RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"15"_s, text })
        && QTest::qWaitFor([&field, &text] { return field.text() == text; }, kRemotesS3WaitMs);
}

QWidget *sheetNamed(const QString &name)
{
    // Hidden windows are passed over, so a sheet that was closed but not yet deleted is not
    // returned in place of a new one. The name is looked for among a window's descendants, not on
    // the window itself.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            if (QWidget *content = window->findChild<QWidget *>(name))
                return content;
        }
    }
    return nullptr;
}

class RemotesS3EndToEndTest : public ::testing::Test
{
protected:
    // A skip leaves SetUp at once and the test body does not run, but TearDown still does, so
    // stop() has to cope with a harness that was never made. The service redirection comes before
    // start() so that it is in place when the harness is built.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        pointServicesAtClosedPort(m_home.cloud.environment);
        CloudHome::installHelperScript();
        start();
    }
    void TearDown() override
    {
        stop();
    }
    void stop()
    {
        stopRemotesHarness(m_harness);
    }
    // A fresh process's stores and delegate.
    void start()
    {
        // The old harness goes first, so that it is not still running while the metadata store is
        // reset and its successor is built. m_home is left alone: what the accounts have on disk
        // is all that carries over.
        stop();
        RemoteMetadata::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    RemotesWindowView *openFromDockMenu()
    {
        return openRemotesFromDockMenu(m_harness->delegate(), kRemotesS3WaitMs);
    }
    void screenshot(const QString &name, QWidget &window)
    {
        EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(window));
        WidgetChecks::saveScreenImage(u"remotes-s3-"_s + name, window.frameGeometry());
    }

    // Declared before the harness and so destroyed after it: the home's files and environment
    // outlast the application that uses them.
    AccountHome m_home;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(RemotesS3EndToEndTest, AnAccountAddedInTheFormOutlivesARestartAndAnEditKeepsItsSecret)
{
    RemotesWindowView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    auto *add = view->findChild<QPushButton *>(u"addAccountButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([add] { return add->isEnabled(); }, kRemotesS3WaitMs));
    ASSERT_TRUE(clickOn(*add));
    QWidget *sheet = nullptr;
    // The lambda stores what it finds in `sheet`, so a successful wait also leaves the pointer
    // ready for use.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = sheetNamed(u"addAccountSheet"_s)) != nullptr; }, kRemotesS3WaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->window()));
    // S3 in the type list brings its form.
    auto *s3Row = sheet->findChild<QPushButton *>(u"typeRow.s3"_s);
    ASSERT_NE(s3Row, nullptr);
    ASSERT_TRUE(WidgetChecks::scrolledIntoItsView(*s3Row, kRemotesS3WaitMs));
    ASSERT_TRUE(WidgetChecks::awaitPlaced(*s3Row));
    // Scrolled on screen too, before the pointer goes there.
    ASSERT_TRUE(WidgetChecks::awaitScreenCaughtUp(*sheet->window()));
    ASSERT_TRUE(clickOn(*s3Row));
    S3AddForm *form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = sheet->findChild<S3AddForm *>()) != nullptr; }, kRemotesS3WaitMs));
    // Looks the name up at each call, so it finds the fields that came in with the form after the
    // row was clicked.
    const auto field = [&](const QString &name) {
        return sheet->findChild<QLineEdit *>(name);
    };
    ASSERT_TRUE(typeInto(*field(u"accountNameField"_s), kAccount));
    ASSERT_TRUE(typeInto(*field(u"accessKeyField"_s), u"AKIAFIRSTKEY"_s));
    ASSERT_TRUE(typeInto(*field(u"secretField"_s), kSecret));
    ASSERT_TRUE(typeInto(*field(u"bucketField"_s), u"team-photos"_s));
    EXPECT_EQ(form->secretAccessKey(), kSecret);
    auto *save = sheet->findChild<QPushButton *>(u"saveButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([save] { return save->isEnabled(); }, kRemotesS3WaitMs));
    screenshot(u"add-sheet"_s, *sheet->window());
    // Closing may delete the window, which would leave a plain pointer dangling. QPointer turns
    // null instead, and the wait below takes either a null or a hidden window as closed.
    QPointer<QWidget> sheetWindow = sheet->window();
    ASSERT_TRUE(WidgetChecks::scrolledIntoItsView(*save, kRemotesS3WaitMs));
    ASSERT_TRUE(clickOn(*save));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetWindow || !sheetWindow->isVisible(); }, kRemotesS3WaitMs))
        << form->errorMessage().value_or(QString()).toStdString();
    // Indexing an object with a missing name gives null rather than throwing, so an unsaved
    // account fails the is_object check and the whole dump is printed.
    const nlohmann::json saved = m_home.dump()[kAccount.toStdString()];
    ASSERT_TRUE(saved.is_object()) << m_home.dump().dump();
    EXPECT_EQ(saved.value("access_key_id", ""), "AKIAFIRSTKEY");
    EXPECT_EQ(saved.value("secret_access_key", ""), kSecret.toStdString());
    // The vault files the secret under "remote." and the nickname, here "remote.team bucket".
    EXPECT_EQ(m_home.vault().value(u"remote."_s + kAccount).value(u"secret_access_key"_s), kSecret);

    // A new process: the account comes back from rclone, its bucket from the metadata file.
    start();
    // The earlier view belonged to the harness that start() destroyed, so the window has to be
    // opened again.
    view = openFromDockMenu();
    ASSERT_NE(view, nullptr);
    // The list may still be empty just after the start, hence the wait. The size is tested first,
    // as front() needs an element.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const QList<Remote> listed = RemoteManager::shared().userRemotes();
            return listed.size() == 1 && listed.front().name == kAccount && listed.front().type == u"s3"_s;
        },
        kRemotesS3WaitMs));
    EXPECT_EQ(RemoteMetadata::shared().defaultBucket(kAccount), u"team-photos"_s);
    screenshot(u"after-restart"_s, *view->window());

    // Taken before the sheet opens, to be compared with what the second save leaves behind.
    const std::string secretBefore = m_home.dump()[kAccount.toStdString()].value("secret_access_key", "");
    view->editAccount(RemoteManager::shared().userRemotes().front());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = sheetNamed(u"editAccountSheet"_s)) != nullptr; }, kRemotesS3WaitMs));
    form = sheet->findChild<S3AddForm *>();
    ASSERT_NE(form, nullptr);
    // The form fills in the stored account after it is shown; reading or typing earlier would race
    // with that loading.
    ASSERT_TRUE(QTest::qWaitFor([form] { return form->existingLoaded(); }, kRemotesS3WaitMs));
    EXPECT_EQ(form->bucket(), u"team-photos"_s);
    EXPECT_TRUE(form->existingSecretLoaded());
    ASSERT_TRUE(typeInto(*sheet->findChild<QLineEdit *>(u"accessKeyField"_s), u"AKIASECONDKEY"_s));
    screenshot(u"edit-sheet"_s, *sheet->window());
    // Now follows the edit sheet; the pointer to the add sheet's window would already count as
    // closed and end the wait below at once.
    sheetWindow = sheet->window();
    auto *editSave = sheet->findChild<QPushButton *>(u"saveButton"_s);
    ASSERT_TRUE(WidgetChecks::scrolledIntoItsView(*editSave, kRemotesS3WaitMs));
    ASSERT_TRUE(clickOn(*editSave));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetWindow || !sheetWindow->isVisible(); }, kRemotesS3WaitMs))
        << form->errorMessage().value_or(QString()).toStdString();
    const nlohmann::json edited = m_home.dump()[kAccount.toStdString()];
    EXPECT_EQ(edited.value("access_key_id", ""), "AKIASECONDKEY");
    EXPECT_EQ(edited.value("secret_access_key", ""), secretBefore);
    // A missing secret reads as "" on both sides and would satisfy the comparison above, so this
    // one pins the value to the secret that was typed.
    EXPECT_EQ(secretBefore, kSecret.toStdString());
}

} // namespace
