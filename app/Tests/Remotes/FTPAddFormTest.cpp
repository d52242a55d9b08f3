// The FTP form in both modes, against Debian's pyftpdlib on 127.0.0.1 and the real rclone,
// vault and metadata store of a test home.
#include "Remotes/Views/FTPAddForm.h"

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Remotes/ConnectionDiagnosis.h"
#include "RemotesFixtures.h"
#include "Support/HomeProcesses.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The upper limit for loading or saving a form; the waits end as soon as their condition holds.
constexpr int kFtpFormWaitMs = 120000;
const QString kFtpPassword = u"Wj9!mQ2 #xL7pR4vT"_s;
// Blanks at both ends belong to the password too.
const QString kFtpPadded = u" Qz8$kLm3#pW7vR2n "_s;

// pyftpdlib on 127.0.0.1 (a port of its choosing) with the one user "me"; stopped by its pid.
class FtpServer final
{
public:
    // Port 0 lets the system pick a free port, which the constructor then reads from the server's
    // log: a line ending in ":40123" makes port() return "40123". If no port is found, port()
    // stays empty, so a test checks it before going on.
    FtpServer(const CloudHome &home, const QString &password)
    {
        m_process.start(u"/usr/bin/python3"_s,
            { u"-m"_s, u"pyftpdlib"_s, u"-i"_s, u"127.0.0.1"_s, u"-p"_s, u"0"_s, u"-w"_s, u"-u"_s, u"me"_s, u"-P"_s,
                password, u"-d"_s, home.folder(u"ftproot"_s) });
        static const QRegularExpression kListening(u"starting FTP server on 127\\.0\\.0\\.1:(\\d+)"_s);
        QByteArray log;
        // The loop ends when a port was found or the process has ended, so a server that fails to
        // start does not keep the test waiting.
        while (m_process.state() != QProcess::NotRunning && m_port.isEmpty()) {
            m_process.waitForReadyRead(1000);
            // The log is collected and searched as a whole, because the line with the port may
            // arrive in two pieces and on either channel.
            log += m_process.readAllStandardError() + m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(log));
            if (match.hasMatch())
                m_port = match.captured(1);
        }
        // ASSERT macros return from the function and can't be used in a constructor, so the
        // failure is only recorded here.
        if (m_port.isEmpty())
            ADD_FAILURE() << "pyftpdlib gave no address: " << log.toStdString();
    }
    ~FtpServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The server runs until it is told to stop. Waiting for its end lets it finish before the
        // QProcess is destroyed.
        HomeProcesses::signalChild(m_process, SIGTERM);
        m_process.waitForFinished(30000);
    }
    QString port() const
    {
        return m_port;
    }

private:
    QProcess m_process;
    QString m_port;
};

class FTPAddFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloudHome::installHelperScript();
    }
    // Shows a new form, for adding or, with an account given, for editing. The form before it is
    // destroyed, so a reference from an earlier call must not be used again. The name is read
    // through a callback, so a later change of m_name reaches the open form.
    FTPAddForm &open(std::optional<Remote> existing = std::nullopt)
    {
        m_completions.clear();
        // The assignment below would build the new form before destroying the old one; the reset
        // makes sure that only one exists at a time.
        m_form.reset();
        m_form = std::make_unique<FTPAddForm>(
            [this] { return m_name; }, existing, [this](bool saved) { m_completions.append(saved); });
        m_form->resize(560, 620);
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // The stored settings arrive after the form is shown. Waiting here lets a test read and
        // change the fields at once.
        if (existing)
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_form->existingLoaded(); }, kFtpFormWaitMs));
        return *m_form;
    }
    // A failed ASSERT leaves only this helper and not the test, so callers check the form's
    // message afterwards. The wait relies on isSaving() being true as soon as the click returns.
    void saveAndWait(FTPAddForm &form)
    {
        auto *button = form.findChild<QPushButton *>(u"saveButton"_s);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.isSaving(); }, kFtpFormWaitMs));
    }
    // A missing account or key gives "<absent>", so a failed comparison says what is wrong instead
    // of throwing.
    std::string setting(const QString &name, const char *key) const
    {
        const nlohmann::json all = m_home.dump();
        const auto account = all.find(name.toStdString());
        if (account == all.end() || !account->contains(key))
            return "<absent>";
        return (*account)[key].get<std::string>();
    }
    // Runs the real connection test and passes its result through the FTP diagnosis, so a good
    // outcome means that rclone got through to the server with the stored settings.
    ConnectionDiagnosis::Outcome tested(const QString &name) const
    {
        const auto [ok, message] = awaitFuture(RemoteManager::shared().testRemote(name));
        return ConnectionDiagnosis::diagnose(u"ftp"_s, { ok, message });
    }

    AccountHome m_home;
    QString m_name = u"Old NAS"_s;
    QList<bool> m_completions;
    // Members are destroyed in reverse order, so the form goes first. Its callbacks use m_name and
    // m_completions, which must therefore be declared above it.
    std::unique_ptr<FTPAddForm> m_form;
};

TEST_F(FTPAddFormTest, SaveWaitsForTheRiskCheckboxAndThePortRules)
{
    FTPAddForm &form = open();
    EXPECT_EQ(form.port(), u"21"_s);
    EXPECT_TRUE(form.findChild<QWidget *>(u"cleartextWarning"_s)->isVisible());
    form.setHost(u"nas"_s);
    form.setUser(u"me"_s);
    form.setPasswordText(kFtpPassword);
    auto *save = form.findChild<QPushButton *>(u"saveButton"_s);
    // Every field is filled in by now, so the unticked checkbox alone holds the button back.
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(form.findChild<QCheckBox *>(u"riskCheckbox"_s), Qt::LeftButton);
    EXPECT_TRUE(form.acceptedRisk());
    EXPECT_TRUE(save->isEnabled());

    // The change is applied to a form that could be saved, and saves tells whether it still can be
    // afterwards.
    struct Rule {
        const char *what;
        std::function<void(FTPAddForm &)> change;
        bool saves;
    };
    // A port is judged as a number: a sign, a leading zero and 0 itself pass, an inner blank does
    // not. 9223372036854775808 is one more than a signed 64-bit number can hold. The weak password
    // shows that being filled in is not enough.
    const Rule rules[] = {
        { "+21", [](FTPAddForm &f) { f.setPort(u"+21"_s); }, true },
        { "021", [](FTPAddForm &f) { f.setPort(u"021"_s); }, true },
        { "empty port", [](FTPAddForm &f) { f.setPort(QString()); }, false },
        { "2 1", [](FTPAddForm &f) { f.setPort(u"2 1"_s); }, false },
        { "too big", [](FTPAddForm &f) { f.setPort(u"9223372036854775808"_s); }, false },
        { "0", [](FTPAddForm &f) { f.setPort(u"0"_s); }, true },
        { "empty password", [](FTPAddForm &f) { f.setPasswordText(QString()); }, false },
        { "weak password", [](FTPAddForm &f) { f.setPasswordText(u"hjklmnbv"_s); }, false },
        { "blank user", [](FTPAddForm &f) { f.setUser(u" \t"_s); }, false },
        { "blank host", [](FTPAddForm &f) { f.setHost(u" "_s); }, false },
        { "blank name",
            [this](FTPAddForm &f) {
                // The form does not own the name, so it has to be told that the name changed.
                m_name = u" \n "_s;
                f.accountNameChanged();
            },
            false },
        { "risk off", [](FTPAddForm &f) { f.setAcceptedRisk(false); }, false },
    };
    auto *risk = form.findChild<QCheckBox *>(u"riskCheckbox"_s);
    for (const Rule &rule : rules) {
        SCOPED_TRACE(rule.what);
        // Every field is set back before each rule, so that the one change alone decides the
        // result.
        m_name = u"Old NAS"_s;
        form.setHost(u"nas"_s);
        form.setUser(u"me"_s);
        form.setPort(u"21"_s);
        form.setPasswordText(kFtpPassword);
        form.setAcceptedRisk(true);
        rule.change(form);
        EXPECT_EQ(form.canSave(), rule.saves);
        EXPECT_EQ(save->isEnabled(), rule.saves);
        EXPECT_EQ(risk->isChecked(), form.acceptedRisk());
    }
}

TEST_F(FTPAddFormTest, CreatesAPlainFtpAccountThatSignsInAndEditsKeepThePassword)
{
    // Started before the account is made, because its port goes into the form, and kept running to
    // the end of the test for the sign-ins.
    FtpServer server(m_home.cloud, kFtpPassword);
    ASSERT_FALSE(server.port().isEmpty());
    FTPAddForm &form = open();
    // The blanks around host, port and user are dropped on the way to rclone, as the settings read
    // back below show.
    form.setHost(u"\t127.0.0.1 "_s);
    form.setPort(u" "_s + server.port() + u" "_s);
    form.setUser(u" me"_s);
    form.setPasswordText(kFtpPassword);
    form.setAcceptedRisk(true);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(form));
    WidgetChecks::saveScreenImage(u"ftp-form"_s, form.frameGeometry());
    saveAndWait(form);
    ASSERT_FALSE(form.errorMessage()) << form.errorMessage()->toStdString();
    EXPECT_EQ(m_completions, QList<bool> { true });
    EXPECT_EQ(setting(u"Old NAS"_s, "host"), "127.0.0.1");
    EXPECT_EQ(setting(u"Old NAS"_s, "port"), server.port().toStdString());
    EXPECT_EQ(setting(u"Old NAS"_s, "user"), "me");
    // reveal turns the obscured password back and prints it with a line feed. The "--" is needed
    // because an obscured value may begin with a dash.
    EXPECT_EQ(m_home.cloud.rclone({ u"reveal"_s, u"--"_s, QString::fromStdString(setting(u"Old NAS"_s, "pass")) }),
        kFtpPassword + u"\n"_s);
    EXPECT_EQ(m_home.vault().value(u"remote.Old NAS"_s).value(u"password"_s), kFtpPassword);
    EXPECT_EQ(RemoteMetadata::shared().records().value(u"Old NAS"_s).acknowledgedWarnings,
        QStringList { u"ftp-plaintext"_s });
    ConnectionDiagnosis::Outcome outcome = tested(u"Old NAS"_s);
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();

    // A signed port goes on as typed, a padded password with its blanks.
    m_name = u" Padded\n"_s;
    FTPAddForm &padded = open();
    padded.setHost(u"127.0.0.1"_s);
    // The sign and the zero are stored unchanged. This account is not signed in to, since its port
    // is not the server's.
    padded.setPort(u"+021"_s);
    padded.setUser(u"me"_s);
    padded.setPasswordText(kFtpPadded);
    padded.setAcceptedRisk(true);
    saveAndWait(padded);
    ASSERT_FALSE(padded.errorMessage()) << padded.errorMessage()->toStdString();
    EXPECT_EQ(setting(u"Padded"_s, "port"), "+021");
    EXPECT_EQ(m_home.cloud.rclone({ u"reveal"_s, u"--"_s, QString::fromStdString(setting(u"Padded"_s, "pass")) }),
        kFtpPadded + u"\n"_s);
    EXPECT_EQ(m_home.vault().value(u"remote.Padded"_s).value(u"password"_s), kFtpPadded);
    m_name = u"Old NAS"_s;

    // The edit moves the account to localhost with Password left empty: the stored one stays.
    const QByteArray vault = m_home.vaultBytes();
    // Compared after the edit: with no new password typed, neither the vault nor the metadata file
    // may be written.
    const QByteArray metadata = m_home.metadataBytes();
    FTPAddForm &edit = open(Remote { u"Old NAS"_s, u"ftp"_s });
    EXPECT_FALSE(edit.findChild<QWidget *>(u"cleartextWarning"_s)->isVisible());
    EXPECT_FALSE(edit.findChild<QWidget *>(u"riskCheckbox"_s)->isVisible());
    EXPECT_EQ(edit.host(), u"127.0.0.1"_s);
    // The stored password is not shown in the field; an empty field stands for "unchanged".
    EXPECT_TRUE(edit.passwordText().isEmpty());
    edit.setHost(u"localhost"_s);
    m_home.forgetRuns();
    saveAndWait(edit);
    ASSERT_FALSE(edit.errorMessage()) << edit.errorMessage()->toStdString();
    EXPECT_EQ(m_completions, QList<bool> { true });
    EXPECT_EQ(setting(u"Old NAS"_s, "host"), "localhost");
    // localhost leads to the same server, so a good sign-in shows that the password in rclone's
    // configuration survived the edit.
    outcome = tested(u"Old NAS"_s);
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(m_home.vaultBytes(), vault);
    EXPECT_EQ(m_home.metadataBytes(), metadata);

    // The first failing update stops the walk with its key and rclone's words.
    FTPAddForm &failing = open(Remote { u"Old NAS"_s, u"ftp"_s });
    // The settings are updated one after another. The host goes through, the user is refused for
    // its line break, and the new password after it is not reached. That is why the host has
    // changed below while the password and the vault have not.
    failing.setHost(u"127.0.0.1"_s);
    failing.setUser(u"me\npass = x"_s);
    failing.setPasswordText(u"Qz8$kLm3#pW7vR2n"_s);
    saveAndWait(failing);
    ASSERT_TRUE(failing.errorMessage());
    EXPECT_TRUE(failing.errorMessage()->startsWith(u"Couldn't update user: "_s)) << failing.errorMessage()->toStdString();
    EXPECT_EQ(failing.findChild<QLabel *>(u"errorText"_s)->text(), *failing.errorMessage());
    // A failed save does not call the completion callback, not even with false.
    EXPECT_TRUE(m_completions.isEmpty());
    EXPECT_EQ(setting(u"Old NAS"_s, "host"), "127.0.0.1");
    EXPECT_EQ(m_home.cloud.rclone({ u"reveal"_s, u"--"_s, QString::fromStdString(setting(u"Old NAS"_s, "pass")) }),
        kFtpPassword + u"\n"_s);
    EXPECT_EQ(m_home.vaultBytes(), vault);
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(failing));
    WidgetChecks::saveScreenImage(u"ftp-form-edit-notice"_s, failing.frameGeometry());
}

} // namespace
