// An SFTP account as a user adds it in the running application: "Add Account" in the remotes
// window, SFTP picked in the type list, then a nickname, the form filled with the real pointer and
// keyboard, the server's host key trusted in its dialog, then the account listed and its
// connection tested against a real rclone SFTP server on 127.0.0.1. The same nickname a second
// time, typed before SFTP is picked, is refused and leaves rclone's configuration as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Remotes/Views/AddRemoteSheet.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Remotes/Views/HostKeyTrustDialog.h"
#include "Remotes/Views/SFTPAddForm.h"
#include "SftpServer.h"
#include "RemotesFixtures.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRemotesSftpWaitMs = 120000;
const QString kAccount = u"home box"_s;

QAction *itemNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

bool clickOn(const QWidget &widget)
{
    return RealPointer::moveTo(widget, widget.rect().center()) && RealPointer::click();
}

bool scrolledTo(QWidget &widget)
{
    return WidgetChecks::scrolledIntoItsView(widget, kRemotesSftpWaitMs);
}

// Clicks into the field, selects what it holds and types `text` on the keyboard.
bool typeInto(QLineEdit &field, const QString &text)
{
    // Aim once the field is scrolled to, placed and on screen as it is now. Right after the form
    // comes in a click may find the field moved from under it: one that gave no focus is repeated.
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        if (!scrolledTo(field) || !WidgetChecks::awaitPlaced(field)
            || !WidgetChecks::awaitScreenCaughtUp(*field.window()) || !clickOn(field))
            return false;
        focused = QTest::qWaitFor([&field] { return field.hasFocus(); }, 5000);
    }
    if (!focused)
        return false;
    if (!RealPointer::xdotool({ u"key"_s, u"ctrl+a"_s }))
        return false;
    return RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"15"_s, text })
        && QTest::qWaitFor([&field, &text] { return field.text() == text; }, kRemotesSftpWaitMs);
}

// Waits until the named button of the view is shown and enabled, then clicks it.
bool clickNamed(const QWidget &view, const QString &name)
{
    QPointer<QPushButton> button;
    if (!QTest::qWaitFor(
            [&] {
                button = view.findChild<QPushButton *>(name);
                return button && button->isVisible() && button->isEnabled();
            },
            kRemotesSftpWaitMs))
        return false;
    return WidgetChecks::awaitPlaced(*button) && button && clickOn(*button);
}

QWidget *sheetNamed(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            if (QWidget *content = window->findChild<QWidget *>(name))
                return content;
        }
    }
    return nullptr;
}

class RemotesSftpEndToEndTest : public ::testing::Test
{
protected:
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
        if (m_harness)
            CloudMountManager::shared().shutdownNow();
        m_harness.reset();
        CloudMountManager::resetSharedForTesting();
        RemoteManager::resetSharedForTesting();
    }
    // A fresh process's stores and delegate.
    void start()
    {
        stop();
        RemoteMetadata::resetSharedForTesting();
        m_harness = std::make_unique<AppShellHarness>();
    }
    RemotesWindowView *openFromDockMenu()
    {
        std::unique_ptr<QMenu> dock(m_harness->delegate().applicationDockMenu());
        QAction *more = itemNamed(dock.get(), u"More…"_s);
        if (!more || !more->menu())
            return nullptr;
        QAction *accounts = itemNamed(more->menu(), u"Cloud Accounts…"_s);
        if (!accounts)
            return nullptr;
        accounts->trigger();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return m_harness->delegate().remotesWindow() != nullptr; }, kRemotesSftpWaitMs));
        QWidget *window = m_harness->delegate().remotesWindow();
        if (!window)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window->findChild<RemotesWindowView *>();
    }
    void screenshot(const QString &name, QWidget &window)
    {
        EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(window));
        WidgetChecks::saveScreenImage(u"remotes-sftp-"_s + name, window.frameGeometry());
    }

    AccountHome m_home;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(RemotesSftpEndToEndTest, AnAccountAddedThroughTheTrustDialogIsListedAndTestsOk)
{
    const QString password = u"Wj9!mQ2#xL7pR4vT"_s;
    SftpServer server(m_home.cloud,
        SftpServer::Options { m_home.cloud.file(u"served_key"_s), { u"--user"_s, u"me"_s, u"--pass"_s, password } });
    ASSERT_FALSE(server.port().isEmpty());
    RemotesWindowView *view = openFromDockMenu();
    ASSERT_NE(view, nullptr);

    // Add Account, SFTP and the nickname in the order given, then the form; `sheet` is the sheet
    // shown.
    enum class Order { TypeFirst, NicknameFirst };
    const auto fillIn = [&](QWidget *&sheet, SFTPAddForm *&form, Order order, const QString &shotPrefix) {
        auto *add = view->findChild<QPushButton *>(u"addAccountButton"_s);
        ASSERT_TRUE(QTest::qWaitFor([add] { return add->isEnabled(); }, kRemotesSftpWaitMs));
        ASSERT_TRUE(clickOn(*add));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (sheet = sheetNamed(u"addAccountSheet"_s)) != nullptr; }, kRemotesSftpWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->window()));
        screenshot(shotPrefix + u"form"_s, *sheet->window());
        const auto field = [&](const QString &name) {
            return sheet->findChild<QLineEdit *>(name);
        };
        const auto typeNickname = [&] {
            ASSERT_TRUE(typeInto(*field(u"accountNameField"_s), kAccount))
                << field(u"accountNameField"_s)->text().toStdString();
        };
        if (order == Order::NicknameFirst)
            typeNickname();
        ASSERT_FALSE(HasFatalFailure());
        // One click, aimed once the row is shown: a shown row keeps its place while the
        // script's types come in.
        auto *sftpRow = sheet->findChild<QPushButton *>(u"typeRow.sftp"_s);
        ASSERT_NE(sftpRow, nullptr);
        ASSERT_TRUE(scrolledTo(*sftpRow));
        ASSERT_TRUE(WidgetChecks::awaitPlaced(*sftpRow));
        ASSERT_TRUE(WidgetChecks::awaitScreenCaughtUp(*sheet->window()));
        if (order == Order::TypeFirst)
            screenshot(shotPrefix + u"types"_s, *sheet->window());
        ASSERT_TRUE(clickOn(*sftpRow));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (form = sheet->findChild<SFTPAddForm *>()) != nullptr; }, kRemotesSftpWaitMs))
            << "chosen: " << static_cast<AddRemoteSheet *>(sheet)->selectedType().toStdString();
        const QPointer<SFTPAddForm> chosen = form;
        if (order == Order::TypeFirst)
            typeNickname();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(chosen) << "the SFTP form went while the nickname was typed";
        EXPECT_EQ(static_cast<AddRemoteSheet *>(sheet)->selectedType(), u"sftp"_s);
        screenshot(shotPrefix + u"named"_s, *sheet->window());
        ASSERT_TRUE(typeInto(*field(u"hostField"_s), u"127.0.0.1"_s));
        ASSERT_TRUE(typeInto(*field(u"portField"_s), server.port()));
        ASSERT_TRUE(typeInto(*field(u"userField"_s), u"me"_s));
        ASSERT_TRUE(typeInto(*field(u"passwordField"_s), password));
    };

    QWidget *sheet = nullptr;
    SFTPAddForm *form = nullptr;
    fillIn(sheet, form, Order::TypeFirst, QString());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"nicknameNote"_s)->isVisible());
    auto *save = sheet->findChild<QPushButton *>(u"saveButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([save] { return save->isEnabled(); }, kRemotesSftpWaitMs));
    ASSERT_TRUE(scrolledTo(*save));
    screenshot(u"add-sheet"_s, *sheet->window());
    QPointer<QWidget> sheetWindow = sheet->window();
    ASSERT_TRUE(clickOn(*save));
    HostKeyTrustDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = form->findChild<HostKeyTrustDialog *>()) != nullptr && dialog->isVisible(); },
        kRemotesSftpWaitMs))
        << form->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->findChild<QLabel *>(u"trustMessage"_s)->text().startsWith(
        u"Velmora hasn't connected to 127.0.0.1:"_s + server.port() + u" before."_s));
    screenshot(u"trust-dialog"_s, *dialog);
    auto *trust = dialog->findChild<QPushButton *>(u"trustButton"_s);
    ASSERT_TRUE(WidgetChecks::awaitPlaced(*trust));
    ASSERT_TRUE(clickOn(*trust));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetWindow || !sheetWindow->isVisible(); }, kRemotesSftpWaitMs))
        << form->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(m_home.dump()[kAccount.toStdString()].value("known_hosts_file", ""),
        SshHostKeys::knownHostsPath().toStdString());

    ASSERT_TRUE(clickNamed(*view, u"accountRow."_s + kAccount));
    ASSERT_TRUE(clickNamed(*view, u"testConnectionButton"_s));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->testResult().has_value() && !view->isTesting(); }, kRemotesSftpWaitMs));
    EXPECT_TRUE(view->testResult()->ok) << view->testResult()->message.toStdString();
    // The window draws the result once its details are rebuilt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *box = view->findChild<QWidget *>(u"testResultBox"_s);
            return box && box->isVisible();
        },
        kRemotesSftpWaitMs));
    screenshot(u"tested"_s, *view->window());

    // The same nickname again: the note under the field, and the form's save refused by the
    // saver with the same words, rclone's configuration untouched.
    const QByteArray before = m_home.configBytes();
    const QString taken = u"An account named “home box” already exists. Choose another nickname."_s;
    fillIn(sheet, form, Order::NicknameFirst, u"again-"_s);
    ASSERT_FALSE(HasFatalFailure());
    auto *note = sheet->findChild<QLabel *>(u"nicknameNote"_s);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), taken);
    save = sheet->findChild<QPushButton *>(u"saveButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([save] { return save->isEnabled(); }, kRemotesSftpWaitMs));
    ASSERT_TRUE(scrolledTo(*save));
    ASSERT_TRUE(clickOn(*save));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->errorMessage().has_value() && !form->isSaving(); }, kRemotesSftpWaitMs));
    EXPECT_EQ(form->errorMessage(), taken);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(form->findChild<HostKeyTrustDialog *>(), nullptr);
    screenshot(u"name-taken"_s, *sheet->window());
    EXPECT_EQ(m_home.configBytes(), before);
    QPointer<QWidget> second = sheet->window();
    auto *closeButton = sheet->findChild<QAbstractButton *>(u"closeButton"_s);
    ASSERT_TRUE(scrolledTo(*closeButton) && clickOn(*closeButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second || !second->isVisible(); }, kRemotesSftpWaitMs));
    EXPECT_EQ(m_home.configBytes(), before);
}

} // namespace
