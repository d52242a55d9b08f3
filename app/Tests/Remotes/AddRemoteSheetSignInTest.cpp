// The add-account sheet's browser sign-in with the real rclone and a private configuration,
// against a provider on 127.0.0.1 that rclone's drive backend is pointed at. rclone opens the
// address itself too: a recording xdg-open comes first on its PATH. The sheet's opened
// addresses are read from the workspace's test file, so no browser starts.
#include <csignal>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "Cloud/RemoteManager.h"
#include "Platform/Workspace.h"
#include "RemotesFixtures.h"
#include "Remotes/Views/AddRemoteSheet.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/PrivateLoopback.h"
#include "Support/SignInLoopback.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using namespace SignInLoopback;

namespace
{

using Kind = RcloneAuth::Step::Kind;
// An upper bound in milliseconds for each wait. qWaitFor() returns as soon as its condition holds,
// so a passing test does not spend this time.
constexpr int kAddRemoteSheetSignInWaitMs = 60000;

// The pids of this process's rclone children.
QStringList rcloneChildren()
{
    // Reads the parent of each process from /proc, so that rclone processes started by something
    // else on the machine are not counted.
    QStringList pids;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = FileChecks::contentOf(u"/proc/"_s + pid + u"/stat"_s);
        // "pid (comm) state ppid …"
        const qsizetype close = stat.lastIndexOf(')');
        // Text without a closing parenthesis is no process's stat line and is passed over. The
        // last one is searched for because the name between the parentheses may itself hold
        // parentheses or spaces.
        if (close < 0)
            continue;
        // Skips the parenthesis and the space after it: "42 (rclone) S 7 …" leaves "S", "7" and so
        // on, so index 1 is the parent's pid.
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (stat.contains("(rclone)") && rest.size() > 1 && rest[1] == self)
            pids.append(pid);
    }
    return pids;
}

// Gives each test its own home, a local provider and a sheet. SetUp() prepares the environment
// before show() makes the sheet, and TearDown() waits until the sign-in port is free again for the
// next test.
class AddRemoteSheetSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloudHome &cloud = m_home.cloud;
        CloudHome::installHelperScript();
        // The stub writes to its own file in the home directory, apart from the "opened" file that
        // the sheet's addresses go to. The counts taken from opened() therefore do not include
        // what rclone opened by itself.
        CloudHome::writeProgram(cloud.file(u"stubs/xdg-open"_s), "printf '%s\\n' \"$1\" >> \"$HOME/rclone-opened\"");
        cloud.environment.set("PATH", cloud.file(u"stubs"_s) + u":/usr/bin:/bin"_s);
        cloud.environment.set("VELMORA_TEST_OPENED_ADDRESSES", cloud.file(u"opened"_s));
        // Programs that heed these variables send outside requests to a local port instead of the
        // network. NO_PROXY is cleared below so that no exception from the developer's environment
        // remains.
        for (const char *proxy : { "HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy" })
            cloud.environment.set(proxy, u"http://127.0.0.1:9"_s);
        cloud.environment.unset("NO_PROXY");
        cloud.environment.unset("no_proxy");
        // rclone's sign-in listener uses a fixed port, so a foreign listener would answer in its
        // place. A fatal failure in SetUp() keeps the test body from running.
        ASSERT_FALSE(somethingListensOn(kSignInPort)) << "port " << kSignInPort << " is taken on this machine";
        ASSERT_TRUE(m_provider.isListening());
        // rclone reads backend options from RCLONE_<BACKEND>_<OPTION> variables, so these two send
        // the drive backend's authorization and token requests to m_provider.
        cloud.environment.set("RCLONE_DRIVE_AUTH_URL", m_provider.url(u"/auth"_s).toString());
        cloud.environment.set("RCLONE_DRIVE_TOKEN_URL", m_provider.url(u"/token"_s).toString());
    }
    void TearDown() override
    {
        // The sheet goes first, since a sign-in it still has open may hold the port that the next
        // line waits for.
        m_sheet.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return !somethingListensOn(kSignInPort); }, kAddRemoteSheetSignInWaitMs));
    }

    // Refreshes the account list before the sheet is made, so that the sheet starts from the
    // current configuration. Tests that need a stale list change the configuration after this
    // call.
    AddRemoteSheet &show()
    {
        awaitFuture(m_remotes.refresh());
        m_sheet = std::make_unique<AddRemoteSheet>([this] { ++m_closes; }, m_remotes, &m_workspace);
        m_sheet->resize(AddRemoteSheet::kMinimumSize);
        m_sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sheet.get()));
        // Records the titles of the screens passed through, as some stand too briefly to be polled
        // for. Several state changes on one screen add a single entry. With the sheet as context
        // object, the connection ends with it.
        QObject::connect(m_sheet.get(), &AddRemoteSheet::stateChanged, m_sheet.get(), [this] {
            auto *title = m_sheet->findChild<QLabel *>(u"screenTitle"_s);
            const QString text = title ? title->text() : QString();
            // The form screen has no title of its own.
            if (!text.isEmpty() && (m_titles.isEmpty() || m_titles.last() != text))
                m_titles.append(text);
        });
        return *m_sheet;
    }
    // Types the nickname, presses "Open browser to sign in" and waits for the browser screen;
    // the state the provider will be handed back.
    QString signInStarted(AddRemoteSheet &sheet, const QString &nickname)
    {
        // Goes through the widgets rather than the sheet's setters, so the wiring of the field and
        // the button is covered too.
        auto *field = sheet.findChild<QLineEdit *>(u"accountNameField"_s);
        field->setText(nickname);
        auto *signIn = sheet.findChild<QPushButton *>(u"signInButton"_s);
        EXPECT_TRUE(signIn->isEnabled());
        QTest::mouseClick(signIn, Qt::LeftButton);
        if (!QTest::qWaitFor(
                [&] { return sheet.step().kind == Kind::WaitingForSignIn; }, kAddRemoteSheetSignInWaitMs)) {
            ADD_FAILURE() << sheet.output().toStdString() << sheet.step().message.toStdString();
            // An empty state tells the caller that the sign-in never reached the browser screen.
            // The tests assert on it, since a hand-back without a state would make no sense.
            return {};
        }
        // The opened address is answered with a redirect. Its Location header is read instead of
        // being followed, which gives the provider's address and the state rclone put in it.
        // value(0) gives an empty string when nothing was opened, where first() would be invalid.
        const QUrl toProvider(headerOf(fetchHead(QUrl(opened().value(0))), "Location"));
        EXPECT_EQ(toProvider.port(), m_provider.port()) << toProvider.toString().toStdString();
        return QUrlQuery(toProvider).queryItemValue(u"state"_s);
    }
    QStringList opened() const
    {
        return m_home.cloud.lines(u"opened"_s);
    }
    void screenshot(const QString &name)
    {
        WidgetChecks::awaitScreenCaughtUp(*m_sheet);
        WidgetChecks::saveScreenImage(u"add-account-"_s + name, m_sheet->frameGeometry());
    }
    QString shownText(const QString &name) const
    {
        auto *label = m_sheet->findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    }

    // First: every process and server below lives on the private loopback.
    PrivateLoopback m_loopback;
    // Reads m_loopback in its initializer and so must stay declared after it. It is given true
    // when the private loopback could not be entered.
    SignInPortTurn m_turn { !m_loopback.entered() };
    AccountHome m_home;
    LocalHttpServer m_provider;
    RemoteManager m_remotes;
    // No connection of this name was ever made, so Qt gives a disconnected object and the
    // workspace has no session bus to talk to.
    Workspace m_workspace { QDBusConnection(u"no-bus"_s) };
    // Declared after the manager and the workspace it is given, so it is destroyed before them.
    std::unique_ptr<AddRemoteSheet> m_sheet;
    QStringList m_titles;
    int m_closes = 0;
};

} // namespace

TEST_F(AddRemoteSheetSignInTest, ASignInOpensTheAddressOnceAndEndsWithTheAccountListedAndCounted)
{
    // Queued before the sign-in starts, because rclone asks for the token as soon as the code is
    // handed back.
    m_provider.enqueue({ .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = R"({"access_token":"at-sheet-1","token_type":"Bearer","refresh_token":"rt-sheet-2","expires_in":3600})",
        .path = u"/token"_s });
    AddRemoteSheet &sheet = show();
    const QString state = signInStarted(sheet, u"  gs "_s);
    ASSERT_FALSE(state.isEmpty());
    ASSERT_EQ(opened().size(), 1);
    // The sheet's own addition to the address must appear once, not be repeated.
    EXPECT_EQ(opened().first().count(u"prompt=select_account"_s), 1) << opened().first().toStdString();
    EXPECT_EQ(sheet.auth().remoteName(), u"gs"_s);
    EXPECT_EQ(shownText(u"browserInstructions"_s), sheet.browserInstructions());
    // The instructions quote the nickname as typed, with its spaces, while the account name given
    // to rclone above is trimmed.
    EXPECT_TRUE(sheet.browserInstructions().contains(u"as `  gs `"_s));
    screenshot(u"browser"_s);

    handBack(u"state="_s + state + u"&code=sheet-code"_s);
    // The saving screen stands for a moment only: its picture is taken while it does.
    if (QTest::qWaitFor([&] { return sheet.step().kind == Kind::Saving; }, kAddRemoteSheetSignInWaitMs)
        && WidgetChecks::awaitScreenCaughtUp(*m_sheet, 300) && sheet.step().kind == Kind::Saving)
        WidgetChecks::saveScreenImage(u"add-account-saving"_s, m_sheet->frameGeometry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step().kind == Kind::Succeeded; }, kAddRemoteSheetSignInWaitMs))
        << sheet.step().message.toStdString() << sheet.output().toStdString();
    // The whole path through the screens, in order. A screen skipped or shown twice would change
    // this list.
    EXPECT_EQ(m_titles,
        (QStringList { u"Starting authentication…"_s, u"Opening browser…"_s, u"Sign in in your browser"_s,
            u"Saving account…"_s, u"Account added"_s }));
    EXPECT_EQ(shownText(u"addedText"_s),
        u"`gs` is now available as a transfer source or destination. The OAuth token is saved — this account stays "
        u"signed in until you remove it from the Remotes window."_s);
    // The output can be shown to the user, so the token must not be in it. That it was saved is
    // checked below in rclone's configuration.
    EXPECT_FALSE(sheet.output().contains(u"at-sheet-1"_s));
    screenshot(u"added"_s);
    // The added screen refreshed the list: the new account counts against its type.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet.accountUsage(u"drive"_s).first == 1; }, kAddRemoteSheetSignInWaitMs));
    EXPECT_NE(m_home.dump()["gs"].value("token", "").find("at-sheet-1"), std::string::npos);
    // Starting over from the added screen clears the nickname but keeps the type, unlike Try Again
    // after a failure, which keeps the nickname.
    QTest::mouseClick(sheet.findChild<QPushButton *>(u"addAnotherButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.step().kind, Kind::Idle);
    EXPECT_TRUE(sheet.nickname().isEmpty());
    EXPECT_EQ(sheet.selectedType(), u"drive"_s);
    // The badge is looked up again after the return to the form, and now counts "gs" as 1 of 5.
    auto *badge = sheet.findChild<QPushButton *>(u"typeRow.drive"_s)->findChild<QLabel *>(u"usageBadge"_s);
    EXPECT_EQ(badge->text(), u"1 / 5"_s);
    EXPECT_EQ(opened().size(), 1);
    EXPECT_EQ(m_closes, 0);
}

TEST_F(AddRemoteSheetSignInTest, AProviderThatRefusesTheTokenEndsInRclonesExitAndItsLastOutput)
{
    m_provider.enqueue({ .status = 400,
        .headers = { { "Content-Type", "application/json" } },
        .body = R"({"error":"invalid_grant","error_description":"refused by the test"})",
        .path = u"/token"_s });
    AddRemoteSheet &sheet = show();
    const QString state = signInStarted(sheet, u"gr"_s);
    ASSERT_FALSE(state.isEmpty());
    handBack(u"state="_s + state + u"&code=bad-code"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step().kind == Kind::Failed; }, kAddRemoteSheetSignInWaitMs))
        << sheet.output().toStdString();
    const QString message = sheet.step().message;
    // The exit code itself is left open here; the wording around it and the output after it are
    // fixed.
    EXPECT_TRUE(message.startsWith(u"rclone exited with code "_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(u".\n\nLast output:\n"_s)) << message.toStdString();
    EXPECT_EQ(shownText(u"failureBoxText"_s), message);
    EXPECT_EQ(shownText(u"screenTitle"_s), u"Could not add account"_s);
    screenshot(u"failed"_s);
    // A refused token must leave no half-made account behind in the configuration.
    EXPECT_FALSE(m_home.dump().contains("gr"));
    QTest::mouseClick(sheet.findChild<QPushButton *>(u"tryAgainButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.step().kind, Kind::Idle);
    EXPECT_TRUE(sheet.output().isEmpty());
    EXPECT_EQ(sheet.nickname(), u"gr"_s);
}

TEST_F(AddRemoteSheetSignInTest, RcloneStoppedFromOutsideShowsCancelledAndTryAgainKeepsTheNickname)
{
    AddRemoteSheet &sheet = show();
    ASSERT_FALSE(signInStarted(sheet, u"gk"_s).isEmpty());
    const QStringList children = rcloneChildren();
    // The signal goes to the first pid, so there must be one child and no other.
    ASSERT_EQ(children.size(), 1);
    ASSERT_EQ(::kill(children.first().toInt(), SIGTERM), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet.step().kind != Kind::WaitingForSignIn; }, kAddRemoteSheetSignInWaitMs));
    // rclone ended by a signal counts as a cancelled sign-in, whereas an exit with an error code,
    // as in the test before, counts as failed.
    EXPECT_EQ(sheet.step().kind, Kind::Cancelled) << sheet.step().message.toStdString();
    EXPECT_EQ(shownText(u"screenTitle"_s), u"Authentication canceled"_s);
    EXPECT_EQ(shownText(u"cancelledText"_s), u"The sign-in was canceled. No account was added."_s);
    screenshot(u"cancelled"_s);
    QTest::mouseClick(sheet.findChild<QPushButton *>(u"tryAgainButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.step().kind, Kind::Idle);
    EXPECT_EQ(sheet.findChild<QLineEdit *>(u"accountNameField"_s)->text(), u"gk"_s);
    EXPECT_EQ(m_closes, 0);
}

TEST_F(AddRemoteSheetSignInTest, ClosingFromTheBrowserScreenLeavesNoRcloneAndNoListener)
{
    AddRemoteSheet &sheet = show();
    ASSERT_FALSE(signInStarted(sheet, u"gc"_s).isEmpty());
    ASSERT_EQ(rcloneChildren().size(), 1);
    // Closing must report to the presenter once and set the step to Cancelled before close()
    // returns, so neither is waited for.
    sheet.close();
    EXPECT_EQ(m_closes, 1);
    EXPECT_EQ(sheet.step().kind, Kind::Cancelled);
    // The presenter deletes the sheet as it closes.
    m_sheet.reset();
    // The child process ends on its own time after the sheet is gone, so its end and the release
    // of the port are waited for.
    EXPECT_TRUE(QTest::qWaitFor([] { return rcloneChildren().isEmpty(); }, kAddRemoteSheetSignInWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return !somethingListensOn(kSignInPort); }, kAddRemoteSheetSignInWaitMs));
    EXPECT_FALSE(m_home.dump().contains("gc"));
}

// The listing the sheet holds can be stale: rclone's configuration decides before rclone runs.
TEST_F(AddRemoteSheetSignInTest, ANameThatAppearedMeanwhileStartsNoRcloneAndChangesNothing)
{
    AddRemoteSheet &sheet = show();
    // Made without a refresh of m_remotes, so the sheet does not know of the account yet.
    m_home.createWithRclone(u"work"_s, u"local"_s, {});
    const QByteArray before = m_home.configBytes();
    // Drops the runs recorded so far, including the one that made "work", so that runs() below
    // shows what the sign-in itself started.
    m_home.forgetRuns();
    sheet.setNickname(u"work"_s);
    ASSERT_TRUE(sheet.findChild<QPushButton *>(u"signInButton"_s)->isEnabled()) << "the list was not stale";
    QTest::mouseClick(sheet.findChild<QPushButton *>(u"signInButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step().kind == Kind::Failed; }, kAddRemoteSheetSignInWaitMs));
    EXPECT_EQ(sheet.step().message, u"An account named “work” already exists. Choose another nickname."_s);
    // The one run is the look at the configuration. No create run follows, so the existing account
    // cannot be overwritten.
    EXPECT_EQ(m_home.runs(), QStringList { u"config | dump"_s });
    EXPECT_EQ(m_home.configBytes(), before);
    EXPECT_TRUE(opened().isEmpty());
}

// Odd nicknames go to rclone as typed, trimmed; what rclone refuses fails in its own words.
TEST_F(AddRemoteSheetSignInTest, ANicknameGoesToRcloneAsTypedAndARefusalShowsRclonesWords)
{
    AddRemoteSheet &sheet = show();
    for (const QString &refused : { u"bad:name"_s, u"it's \"$HOME\""_s }) {
        SCOPED_TRACE(refused.toStdString());
        // Leading space and trailing newline are to be trimmed, while quotes, dollar sign and
        // colon must reach rclone untouched. A shell in between would expand "$HOME" and break the
        // comparison of remoteName() below.
        sheet.setNickname(u" "_s + refused + u"\n"_s);
        QTest::mouseClick(sheet.findChild<QPushButton *>(u"signInButton"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step().kind == Kind::Failed; }, kAddRemoteSheetSignInWaitMs));
        EXPECT_TRUE(sheet.step().message.contains(u"invalid characters"_s)) << sheet.step().message.toStdString();
        EXPECT_EQ(sheet.auth().remoteName(), refused);
        // Brings the form back for the next name; the sign-in button belongs to the form screen.
        QTest::mouseClick(sheet.findChild<QPushButton *>(u"tryAgainButton"_s), Qt::LeftButton);
    }
    const nlohmann::json all = m_home.dump();
    // rclone's dump of a configuration without accounts is an empty object, so neither refused
    // name left an entry.
    EXPECT_TRUE(all.is_object() && all.empty()) << all.dump();
    EXPECT_TRUE(opened().isEmpty());

    sheet.setNickname(u"Jürgen’s drive"_s);
    QTest::mouseClick(sheet.findChild<QPushButton *>(u"signInButton"_s), Qt::LeftButton);
    // Waits for any step after Starting, since leaving it shows that the spaces, the curly
    // apostrophe and the umlaut were not held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step().kind != Kind::Starting; }, kAddRemoteSheetSignInWaitMs));
    EXPECT_EQ(sheet.auth().remoteName(), u"Jürgen’s drive"_s);
    // Cancelling closes the sheet through the same callback as a close, which makes the count 1.
    sheet.cancelSignIn();
    EXPECT_EQ(m_closes, 1);
}
