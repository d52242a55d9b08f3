// The SFTP form in both modes, against a real rclone SFTP server with its own host key, the
// real ssh-keyscan, and the real rclone, vault and metadata store of a test home.
#include "Remotes/Views/SFTPAddForm.h"

#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Remotes/AccountTexts.h"
#include "Remotes/ConnectionDiagnosis.h"
#include "Remotes/CredentialSaver.h"
#include "Remotes/Views/HostKeyTrustDialog.h"
#include "Remotes/Views/PasswordStrengthMeterView.h"
#include "RemotesFixtures.h"
#include "SftpServer.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSftpFormWaitMs = 120000;
// Strong enough for the form's rule, so that a test using it is not held back at Save. The test
// servers take the same text as their password.
const QString kSftpPassword = u"Wj9!mQ2#xL7pR4vT"_s;

// A save here can stop halfway to ask about the server's host key, so pressing Save and answering
// are two steps: pressSave() returns the dialog or null, and answer() clicks a button in it and
// waits for the save to end. setting(), revealed() and tested() then look at the account from
// outside the form.
class SFTPAddFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloudHome::installHelperScript();
    }
    SFTPAddForm &open(std::optional<Remote> existing = std::nullopt)
    {
        m_completions.clear();
        // The old form is destroyed before the new one is built, so there are never two at once.
        // References from an earlier open() are dead from here on.
        m_form.reset();
        m_form = std::make_unique<SFTPAddForm>(
            [this] { return m_name; }, existing, [this](bool saved) { m_completions.append(saved); });
        m_form->resize(560, 560);
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // When editing, the test gets the form only after the account has been read, so the values
        // it sets come after the loaded ones.
        if (existing)
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_form->existingLoaded(); }, kSftpFormWaitMs));
        return *m_form;
    }
    void fillPassword(SFTPAddForm &form, const QString &port, const QString &password = kSftpPassword)
    {
        form.setHost(u" 127.0.0.1 "_s);
        form.setPort(port);
        form.setUser(u"me"_s);
        form.setPasswordText(password);
    }
    // Presses Save; the trust dialog when one comes up, else none once the save has ended.
    HostKeyTrustDialog *pressSave(SFTPAddForm &form)
    {
        auto *button = form.findChild<QPushButton *>(u"saveButton"_s);
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        HostKeyTrustDialog *dialog = nullptr;
        // Two things can end this wait: the dialog is on screen, or the save is over without one.
        // The dialog is looked up again on each round because it does not exist yet when the
        // button is clicked.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = form.findChild<HostKeyTrustDialog *>();
                return (dialog && dialog->isVisible()) || !form.isSaving();
            },
            kSftpFormWaitMs));
        // A dialog that is found but not on screen counts as none.
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    void answer(SFTPAddForm &form, HostKeyTrustDialog *dialog, const char *button)
    {
        // Callers pass the result of pressSave() straight in, so a missing dialog is caught here
        // before it is used.
        ASSERT_NE(dialog, nullptr);
        // Becomes null once the dialog is deleted, so the failure text below can ask whether it is
        // still open without touching freed memory.
        const QPointer<HostKeyTrustDialog> shown(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.isSaving(); }, kSftpFormWaitMs))
            << "the dialog is " << (shown && shown->isVisible() ? "still open" : "closed") << "; rclone ran:\n"
            << m_home.runs().join(u'\n').toStdString();
    }
    std::string setting(const QString &name, const char *key) const
    {
        const nlohmann::json all = m_home.dump();
        const auto account = all.find(name.toStdString());
        if (account == all.end() || !account->contains(key))
            return "<absent>";
        // Gives a password as rclone stores it, which is obscured; revealed() is the way to the
        // typed text.
        return (*account)[key].get<std::string>();
    }
    QString revealed(const QString &name, const char *key) const
    {
        // The `--` ends the options. An obscured text can begin with a dash and would otherwise be
        // read as a flag.
        return m_home.cloud.rclone({ u"reveal"_s, u"--"_s, QString::fromStdString(setting(name, key)) }).trimmed();
    }
    bool cleared(const QString &name, const char *key) const
    {
        // rclone keeps an emptied secret as the obscured empty text.
        const std::string value = setting(name, key);
        // The order matters: rclone is asked to reveal only a value that is there and not empty,
        // never the `<absent>` marker.
        return value.empty() || value == "<absent>" || revealed(name, key).isEmpty();
    }
    ConnectionDiagnosis::Outcome tested(const QString &name) const
    {
        // Runs the account's real connection test and turns its raw result into the wording for
        // SFTP, so the tests can compare what a user would read.
        const auto [ok, message] = awaitFuture(RemoteManager::shared().testRemote(name));
        return ConnectionDiagnosis::diagnose(u"sftp"_s, { ok, message });
    }
    QString fingerprint(const QString &hostKey) const
    {
        QFile file(hostKey + u".pub"_s);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // A `.pub` file begins with the key type, while the parser expects a host name in front as
        // in known_hosts. The `h ` stands in for that name and has no effect on the fingerprint.
        return SshHostKeys::parseKeyLines("h " + file.readAll()).value(0).fingerprint();
    }

    AccountHome m_home;
    QString m_name = u"Home box"_s;
    QList<bool> m_completions;
    std::unique_ptr<SFTPAddForm> m_form;
};

TEST_F(SFTPAddFormTest, PortsServerHintAndFix)
{
    SFTPAddForm &form = open();
    fillPassword(form, u"22"_s);
    EXPECT_TRUE(form.canSave());
    struct Port {
        const char *text;
        bool saves;
    };
    // The text has to read as one whole number once the blanks around it are gone, so a sign or a
    // leading zero is accepted and `2 2` or `22a` is not. The last value is one more than a signed
    // 64-bit number can hold.
    const Port ports[] = { { "+22", true }, { " 22 ", true }, { "021", true }, { "-1", true }, { "2 2", false },
        { "22a", false }, { "", false }, { "9223372036854775808", false } };
    for (const Port &port : ports) {
        SCOPED_TRACE(port.text);
        QLineEdit *field = form.findChild<QLineEdit *>(u"portField"_s);
        // Emptied by key and not just typed over: for the row with the empty text no key follows,
        // and the field would keep what the row before left.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(port.text));
        EXPECT_EQ(form.port(), QString::fromUtf8(port.text));
        EXPECT_EQ(form.canSave(), port.saves);
        EXPECT_EQ(form.findChild<QPushButton *>(u"saveButton"_s)->isEnabled(), port.saves);
    }
    // The last row left a port that blocks saving, which would spoil the canSave() checks in the
    // second half.
    form.setPort(u"22"_s);

    // user@host in Server: the hint, Save held back, and Fix.
    struct Fix {
        const char *server;
        const char *userBefore;
        bool hint;
        const char *hostAfter;
        const char *userAfter;
    };
    // A match needs exactly one `@` with text on both sides, so `@nas.lan`, `alice@` and `a@b@c`
    // bring no hint. Fix moves the part before the `@` to Username only if that is empty: `alice`
    // is taken over in the first row, while `bob` stays in the second.
    const Fix fixes[] = { { " alice@nas.lan ", "", true, "nas.lan", "alice" },
        { "alice@nas.lan", "bob", true, "nas.lan", "bob" }, { "@nas.lan", "", false, "", "" },
        { "alice@", "", false, "", "" }, { "a@b@c", "", false, "", "" } };
    for (const Fix &fix : fixes) {
        SCOPED_TRACE(fix.server);
        form.setUser(QString::fromUtf8(fix.userBefore));
        form.setHost(QString::fromUtf8(fix.server));
        QWidget *hint = form.findChild<QWidget *>(u"hostHint"_s);
        EXPECT_EQ(hint->isVisible(), fix.hint);
        if (!fix.hint) {
            // Not a user@host match: it does not block saving by itself.
            form.setUser(u"me"_s);
            EXPECT_TRUE(form.canSave());
            continue;
        }
        // Held back by the hint alone in the row with `bob`, where a user name is already given.
        EXPECT_FALSE(form.canSave());
        EXPECT_EQ(form.findChild<QLabel *>(u"hostHintText"_s)->text(),
            u"Server should be the hostname only — `nas.lan`. The `alice@` part belongs in Username."_s);
        QTest::mouseClick(form.findChild<QPushButton *>(u"fixButton"_s), Qt::LeftButton);
        EXPECT_EQ(form.host(), QString::fromUtf8(fix.hostAfter));
        EXPECT_EQ(form.user(), QString::fromUtf8(fix.userAfter));
        EXPECT_FALSE(hint->isVisible());
        EXPECT_TRUE(form.canSave());
    }
}

TEST_F(SFTPAddFormTest, WhenSaveIsPossiblePerSignInAndMode)
{
    // Gives the rows that edit something to open. It has no password and no key.
    m_home.createWithRclone(u"kept"_s, u"sftp"_s, { u"host"_s, u"box"_s, u"user"_s, u"me"_s });
    struct Rule {
        const char *what;
        bool editing;
        SFTPAuthMethod method;
        const char *name;
        const char *password;
        const char *keyFile;
        const char *passphrase;
        bool saves;
    };
    using M = SFTPAuthMethod;
    // In a new account the password or the key file must be given; in an edit an empty one is
    // accepted, as the stored value stays. A passphrase may be empty in both modes. Whatever is
    // typed has to be strong enough, so `abc` is refused even where nothing would pass.
    const Rule rules[] = {
        { "new password", false, M::password, "Box", "Wj9!mQ2#xL7pR4vT", "", "", true },
        { "new, empty password", false, M::password, "Box", "", "", "", false },
        { "new, weak password", false, M::password, "Box", "hjklmnbv", "", "", false },
        { "new, fair password", false, M::password, "Box", "hjklmnbvQ7", "", "", true },
        { "blank name", false, M::password, " \n\t", "Wj9!mQ2#xL7pR4vT", "", "", false },
        { "new key", false, M::privateKey, "Box", "", "/k/id", "", true },
        { "new key, no file", false, M::privateKey, "Box", "", " ", "", false },
        { "new key, weak passphrase", false, M::privateKey, "Box", "", "/k/id", "abc", false },
        { "new key, fair passphrase", false, M::privateKey, "Box", "", "/k/id", "hjklmnbvQ7", true },
        { "edit, empty password", true, M::password, "kept", "", "", "", true },
        { "edit, weak password", true, M::password, "kept", "abc", "", "", false },
        { "edit key, no file", true, M::privateKey, "kept", "", "", "", true },
        { "edit key, weak passphrase", true, M::privateKey, "kept", "", "", "abc", false },
    };
    for (const Rule &rule : rules) {
        SCOPED_TRACE(rule.what);
        m_name = QString::fromUtf8(rule.name);
        // Whether a form creates or edits is settled when it is built, so each row gets its own.
        SFTPAddForm &form = open(rule.editing ? std::optional(Remote { u"kept"_s, u"sftp"_s }) : std::nullopt);
        form.setHost(u"box"_s);
        form.setUser(u"me"_s);
        form.setAuthMethod(rule.method);
        form.setPasswordText(QString::fromUtf8(rule.password));
        form.setKeyFile(QString::fromUtf8(rule.keyFile));
        form.setKeyPassphrase(QString::fromUtf8(rule.passphrase));
        EXPECT_EQ(form.canSave(), rule.saves);
        EXPECT_EQ(form.findChild<QPushButton *>(u"saveButton"_s)->isEnabled(), rule.saves);
    }
}

TEST_F(SFTPAddFormTest, ThePassphraseMeterShowsOnlyOnceSomethingIsTyped)
{
    SFTPAddForm &form = open();
    // Clicked as a user would, so the button's link to the sign-in method is tested along with the
    // rows it shows and hides.
    QTest::mouseClick(form.findChild<QPushButton *>(u"privateKeyMethod"_s), Qt::LeftButton);
    EXPECT_EQ(form.authMethod(), SFTPAuthMethod::privateKey);
    auto *meter = form.findChild<PasswordStrengthMeterView *>(u"passphraseMeter"_s);
    EXPECT_FALSE(meter->isVisible());
    EXPECT_FALSE(form.findChild<QLineEdit *>(u"passwordField"_s)->isVisible());
    QTest::keyClicks(form.findChild<QLineEdit *>(u"passphraseField"_s), u"a"_s);
    EXPECT_TRUE(meter->isVisible());
    EXPECT_EQ(meter->password(), u"a"_s);
    QTest::keyClick(form.findChild<QLineEdit *>(u"passphraseField"_s), Qt::Key_Backspace);
    EXPECT_FALSE(meter->isVisible());
    // With the user name left in Server the hint comes up, so that the picture shows it together
    // with the key fields.
    form.setHost(u"me@nas.lan"_s);
    form.setKeyFile(u"/Users/you/.ssh/id_ed25519"_s);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(form));
    WidgetChecks::saveScreenImage(u"sftp-form-key"_s, form.frameGeometry());
}

TEST_F(SFTPAddFormTest, APasswordAccountIsBoundToTheTrustedHostKey)
{
    const QString hostKey = m_home.cloud.file(u"served_key"_s);
    // The server accepts only this user with this password, so a connection that works proves the
    // saved credentials.
    const QStringList signIn { u"--user"_s, u"me"_s, u"--pass"_s, kSftpPassword };
    // Held by pointer so that the test can stop it and start another in its place.
    auto server = std::make_unique<SftpServer>(m_home.cloud, SftpServer::Options { hostKey, signIn });
    const QString port = server->port();
    // An empty port means that the server did not come up, and nothing below could work.
    ASSERT_FALSE(port.isEmpty());
    const QByteArray vaultBefore = m_home.vaultBytes();

    // Cancel saves nothing and shows nothing.
    SFTPAddForm &form = open();
    fillPassword(form, u" "_s + port + u" "_s);
    HostKeyTrustDialog *dialog = pressSave(form);
    ASSERT_NE(dialog, nullptr);
    const QString message = dialog->findChild<QLabel *>(u"trustMessage"_s)->text();
    // The expected fingerprint is worked out from the server's own key file, not taken from the
    // form. A match therefore shows that the scan reached this very server.
    EXPECT_EQ(message,
        u"Velmora hasn't connected to 127.0.0.1:"_s + port + u" before. The server identifies itself with:\n\n"
            "    ssh-ed25519  "_s + fingerprint(hostKey)
            + u"\n\nCompare these with what the server's administrator gives you, and trust them only if they match."_s);
    EXPECT_EQ(dialog->windowTitle(), u"Trust this server?"_s);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(*dialog));
    WidgetChecks::saveScreenImage(u"sftp-trust-dialog"_s, dialog->frameGeometry());
    answer(form, dialog, "cancelTrustButton");
    EXPECT_FALSE(form.errorMessage());
    EXPECT_TRUE(m_completions.isEmpty());
    EXPECT_EQ(setting(u"Home box"_s, "host"), "<absent>");
    // The scanned keys are written only after the user trusts them, so a cancelled first save
    // leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(SshHostKeys::knownHostsPath()));
    EXPECT_EQ(m_home.vaultBytes(), vaultBefore);

    // Trust: the keys are stored and the account points at them.
    answer(form, pressSave(form), "trustButton");
    ASSERT_FALSE(form.errorMessage()) << form.errorMessage()->toStdString();
    EXPECT_EQ(m_completions, QList<bool> { true });
    EXPECT_EQ(setting(u"Home box"_s, "host"), "127.0.0.1");
    EXPECT_EQ(setting(u"Home box"_s, "port"), port.toStdString());
    EXPECT_EQ(setting(u"Home box"_s, "user"), "me");
    // This setting ties the account to the trusted keys: rclone compares the server's key with
    // that file each time it connects.
    EXPECT_EQ(setting(u"Home box"_s, "known_hosts_file"), SshHostKeys::knownHostsPath().toStdString());
    // rclone's config holds the password obscured, while the vault entry checked next holds it as
    // typed.
    EXPECT_EQ(revealed(u"Home box"_s, "pass"), kSftpPassword);
    const SecretVault::Entries vault = m_home.vault();
    EXPECT_EQ(vault.value(u"remote.Home box"_s).value(u"password"_s), kSftpPassword);
    EXPECT_EQ(vault.value(u"remote.Home box"_s).value(u"username"_s), u"me"_s);
    EXPECT_TRUE(RemoteMetadata::shared().records().value(u"Home box"_s).acknowledgedWarnings.isEmpty());
    // The first real connection with the account, through the trusted key and the stored password.
    EXPECT_TRUE(tested(u"Home box"_s).ok) << tested(u"Home box"_s).message.toStdString();

    // Another account on the same server: its keys are trusted already, so no dialog.
    m_name = u"Second"_s;
    SFTPAddForm &again = open();
    fillPassword(again, port);
    EXPECT_EQ(pressSave(again), nullptr);
    EXPECT_EQ(m_completions, QList<bool> { true });

    // The server comes back with another key: the account's test refuses it.
    server.reset();
    const QString otherKey = m_home.cloud.file(u"other_key"_s);
    SftpServer::Options moved { otherKey, signIn };
    // The same port on purpose. Trust belongs to host and port together, so on another port this
    // would be an unknown server and not a changed one.
    moved.port = port;
    server = std::make_unique<SftpServer>(m_home.cloud, moved);
    ASSERT_EQ(server->port(), port);
    // The form has no part in this: the refusal comes from the account's own link to the trusted
    // keys.
    const ConnectionDiagnosis::Outcome refused = tested(u"Home box"_s);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.startsWith(AccountTexts::hostKeyChanged())) << refused.message.toStdString();

    // A new account there is asked about the changed key.
    m_name = u"Third"_s;
    SFTPAddForm &third = open();
    fillPassword(third, port);
    // The address is known but its key is not the stored one, so the dialog comes up again, this
    // time with the warning about a change.
    HostKeyTrustDialog *changed = pressSave(third);
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->findChild<QLabel *>(u"trustMessage"_s)->text().startsWith(
        u"The key of 127.0.0.1:"_s + port + u" has changed since you last trusted it — the server may have been "
            "reinstalled, or someone may be intercepting the connection. The server identifies itself with:"_s));
    answer(third, changed, "cancelTrustButton");

    // A server that does not answer: nothing is saved.
    server.reset();
    // The port is still the old one, but nothing listens there any more, so the scan has no key to
    // show.
    m_name = u"Fourth"_s;
    SFTPAddForm &fourth = open();
    fillPassword(fourth, port);
    EXPECT_EQ(pressSave(fourth), nullptr);
    ASSERT_TRUE(fourth.errorMessage());
    EXPECT_TRUE(fourth.errorMessage()->startsWith(u"Couldn't read the SSH host key of 127.0.0.1:"_s + port + u": "_s))
        << fourth.errorMessage()->toStdString();
    // Longer than the fixed beginning means that a reason follows the colon.
    EXPECT_GT(fourth.errorMessage()->size(), (u"Couldn't read the SSH host key of 127.0.0.1:"_s + port + u": "_s).size());
    EXPECT_EQ(setting(u"Fourth"_s, "host"), "<absent>");
    EXPECT_TRUE(fourth.findChild<QWidget *>(u"errorNotice"_s)->isVisible());
}

TEST_F(SFTPAddFormTest, KeyAccountsSignInToAServerThatTakesOnlyThatKey)
{
    struct Case {
        const char *name;
        const char *passphrase;
    };
    // The same path with an unencrypted key and with one that needs its passphrase.
    const Case cases[] = { { "Plain key", "" }, { "Locked key", "Wj9!mQ2#xL7pR4vT" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder with a blank and a quote: the path stays one argument.
        const QString folder = m_home.cloud.folder(u"my keys/it's "_s + QString::fromUtf8(c.name));
        const QString key = folder + u"/id_ed25519"_s;
        ASSERT_TRUE(SftpServer::makeKey(key, QString::fromUtf8(c.passphrase)));
        // The server knows one public key and no password, so the connection test can pass only
        // through this key. Each round has a host key file of its own, named after the case with
        // the blanks replaced.
        SftpServer server(m_home.cloud,
            SftpServer::Options { m_home.cloud.file(u"host_"_s + QString::fromUtf8(c.name).replace(u' ', u'_')),
                { u"--authorized-keys"_s, key + u".pub"_s } });
        ASSERT_FALSE(server.port().isEmpty());
        m_name = QString::fromUtf8(c.name);
        SFTPAddForm &form = open();
        form.setHost(u"127.0.0.1"_s);
        form.setPort(server.port());
        form.setUser(u"me"_s);
        form.setAuthMethod(SFTPAuthMethod::privateKey);
        // The blanks around the path are trimmed, while those inside it belong to the folder name
        // and must stay.
        form.setKeyFile(u" "_s + key + u" "_s);
        form.setKeyPassphrase(QString::fromUtf8(c.passphrase));
        // A dialog is expected in both rounds: the second server has a new host key, so it is
        // either unknown or changed.
        answer(form, pressSave(form), "trustButton");
        ASSERT_FALSE(form.errorMessage()) << form.errorMessage()->toStdString();
        EXPECT_EQ(setting(m_name, "key_file"), key.toStdString());
        EXPECT_EQ(setting(m_name, "pass"), "<absent>");
        const QMap<QString, QString> entries = m_home.vault().value(u"remote."_s + m_name);
        // Looks at the first character, which is the closing zero when there is no passphrase.
        if (*c.passphrase) {
            EXPECT_EQ(revealed(m_name, "key_file_pass"), QString::fromUtf8(c.passphrase));
            // A QMap returns its keys sorted, so the expected list is in alphabetical order. The
            // path of the key file is not a secret and is not in the vault entry.
            EXPECT_EQ(entries.keys(), (QStringList { u"key_file_passphrase"_s, u"username"_s }));
        } else {
            EXPECT_EQ(setting(m_name, "key_file_pass"), "<absent>");
            EXPECT_EQ(entries.keys(), QStringList { u"username"_s });
        }
        // Signing in by key leaves this mark in the account's record; an account with a password
        // has an empty list there.
        EXPECT_EQ(RemoteMetadata::shared().records().value(m_name).acknowledgedWarnings, QStringList { u"sftp-key-auth"_s });
        const ConnectionDiagnosis::Outcome outcome = tested(m_name);
        EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    }
}

TEST_F(SFTPAddFormTest, EditsSwitchSignInKeepTheVaultAndObscureTypedPasswords)
{
    const QString key = m_home.cloud.file(u"id_ed25519"_s);
    ASSERT_TRUE(SftpServer::makeKey(key, QString()));
    const QString longPassword = u"Abcdefghij0123456789KLMNOPqrstu"_s;
    ASSERT_EQ(longPassword.size(), 31);
    SftpServer server(m_home.cloud,
        SftpServer::Options { m_home.cloud.file(u"host_key"_s), { u"--user"_s, u"me"_s, u"--pass"_s, longPassword } });
    ASSERT_FALSE(server.port().isEmpty());
    // A key account rclone made, with no known_hosts file yet.
    m_home.createWithRclone(u"box"_s, u"sftp"_s,
        { u"host"_s, u"127.0.0.1"_s, u"port"_s, server.port(), u"user"_s, u"me"_s, u"key_file"_s, key,
            u"key_file_pass"_s, m_home.cloud.rclone({ u"obscure"_s, u"old"_s }).trimmed() });
    // Taken after rclone has made the account, to show later that an edit changes neither store,
    // even when it replaces the password.
    const QByteArray vault = m_home.vaultBytes();
    const QByteArray metadata = m_home.metadataBytes();

    SFTPAddForm &form = open(Remote { u"box"_s, u"sftp"_s });
    // The form works out the sign-in method from the stored settings: a key_file means a key. Once
    // the edit below has emptied it, the next form opens with the password method.
    EXPECT_EQ(form.authMethod(), SFTPAuthMethod::privateKey);
    EXPECT_EQ(form.keyFile(), key);
    EXPECT_EQ(form.port(), server.port());
    form.setAuthMethod(SFTPAuthMethod::password);
    form.setPasswordText(longPassword);
    // Leaves only this save's runs in the list that answer() prints when the wait fails.
    m_home.forgetRuns();
    // No known_hosts file: the edit scans, asks, and writes the file's path last.
    answer(form, pressSave(form), "trustButton");
    ASSERT_FALSE(form.errorMessage()) << form.errorMessage()->toStdString();
    EXPECT_EQ(m_completions, QList<bool> { true });
    // Changing the method has to empty the settings of the old one as well, or the account would
    // still name a key.
    EXPECT_TRUE(cleared(u"box"_s, "key_file"));
    EXPECT_TRUE(cleared(u"box"_s, "key_file_pass"));
    // Together with the next line this shows that the typed password was obscured once: it is not
    // stored as it is, and one reveal brings it back.
    EXPECT_NE(setting(u"box"_s, "pass"), longPassword.toStdString());
    EXPECT_EQ(revealed(u"box"_s, "pass"), longPassword);
    EXPECT_EQ(setting(u"box"_s, "known_hosts_file"), SshHostKeys::knownHostsPath().toStdString());
    // The server takes only the password, so this passes only if the change of method took effect.
    const ConnectionDiagnosis::Outcome outcome = tested(u"box"_s);
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(m_home.vaultBytes(), vault);
    EXPECT_EQ(m_home.metadataBytes(), metadata);

    // Same server, file set: no scan, no dialog; an empty Password keeps the stored one.
    SFTPAddForm &again = open(Remote { u"box"_s, u"sftp"_s });
    EXPECT_EQ(again.authMethod(), SFTPAuthMethod::password);
    // The account names a known_hosts file by now and its server is the same, so the save goes
    // through without a question.
    EXPECT_EQ(pressSave(again), nullptr);
    EXPECT_EQ(m_completions, QList<bool> { true });
    EXPECT_EQ(revealed(u"box"_s, "pass"), longPassword);

    // The first failing update stops the walk: the user is refused, the host stays changed.
    SFTPAddForm &failing = open(Remote { u"box"_s, u"sftp"_s });
    // A user name with a line break whose second line reads like a setting of its own. The update
    // is refused, and the check on key_file below shows that no such setting has reached the
    // account.
    failing.setUser(u"me\nkey_file = /etc/x"_s);
    EXPECT_EQ(pressSave(failing), nullptr);
    ASSERT_TRUE(failing.errorMessage());
    EXPECT_TRUE(failing.errorMessage()->startsWith(u"Couldn't update user: "_s)) << failing.errorMessage()->toStdString();
    EXPECT_TRUE(m_completions.isEmpty());
    EXPECT_TRUE(cleared(u"box"_s, "key_file"));
    EXPECT_EQ(m_home.vaultBytes(), vault);
}

} // namespace
