// The setup wizard's install and All Set pages, with the real installer on a fresh home and
// the launchctl stand-in.
#include "Setup/Views/InstallStep.h"

#include <memory>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/Launchctl.h"
#include "Platform/PlatformPaths.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Setup/Views/DoneStep.h"
#include "Setup/Views/SetupWizardView.h"
#include "Support/AwaitCompletion.h"
#include "Support/FileChecks.h"
#include "SourcedConfig.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using Kind = Installer::Phase::Kind;
using Step = WizardModel::Step;

namespace
{

using WidgetChecks::child;
using WidgetChecks::saveScreenshot;

// An upper limit, not a delay: the waits return as soon as their condition holds.
constexpr int kInstallStepWaitMs = 30000;

// Returns the permission bits with setuid, setgid and sticky, but without the file type: a regular
// file's 0100600 becomes 0600. A file that can't be read by stat gives 0, so a missing file fails
// a comparison with 0700 instead of going unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}


// Runs the whole wizard window on a model of its own. Tests put their choices into the model
// first, then open the window on the install page, press its buttons and wait for the installer's
// phase.
class InstallStepTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, and while the members still exist. The view goes first,
    // so no page reacts to the unload; the model has to stay, because it knows the plist path of
    // the service to unload.
    void TearDown() override
    {
        m_view.reset();
        awaitCompletion([&](QObject *c, ProcessCompletion done) {
            launchctlUnload(m_model->installer().plistPath(), c, done);
        });
    }

    // Moves the model on before the view exists, so the window opens directly on the install page
    // and the earlier pages are never operated. Whatever they would have chosen has to be set in
    // the model before this call.
    void openWizardOnInstall()
    {
        m_model->advance();
        m_model->advance();
        m_view = std::make_unique<SetupWizardView>(m_model.get(), [this] { ++m_finished; });
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        ASSERT_EQ(m_model->step(), Step::Install);
    }

    // Looked up on each call rather than stored, because leaving the page and coming back builds a
    // new one.
    InstallStep *page() const
    {
        return m_view->findChild<InstallStep *>();
    }

    QWidget *part(const QString &name) const
    {
        return child<QWidget>(*m_view, name);
    }

    // Asks for the wanted phase and for installing() to be over, so that the checks after it see a
    // finished run. A run that ends in another phase uses up the full wait and returns false,
    // which is why several callers print the installer's log.
    bool waitForPhase(Kind kind)
    {
        return QTest::qWaitFor(
            [&] { return m_model->installer().phase().kind() == kind && !m_model->installing(); }, kInstallStepWaitMs);
    }

    // The order of these members matters. Home and bundle are set up before the model is created,
    // and the view, which holds a plain pointer to the model, is destroyed before it.
    TempHome m_home;
    InstallerBundle m_bundle;
    std::unique_ptr<WizardModel> m_model = std::make_unique<WizardModel>();
    std::unique_ptr<SetupWizardView> m_view;
    // Counts calls of the wizard's finish callback, so a test can tell one call from two.
    int m_finished = 0;
};

TEST_F(InstallStepTest, InstallingShowsProgressThenSuccessAndOpensContinue)
{
    m_model->setSkipDrive(true);
    openWizardOnInstall();
    EXPECT_EQ(child<QLabel>(*m_view, u"heading"_s)->text(), u"Install the background service"_s);
    EXPECT_TRUE(part(u"idleControls"_s)->isVisible());
    EXPECT_FALSE(part(u"errorBox"_s)->isVisible());
    EXPECT_FALSE(child<QPushButton>(*m_view, u"continue"_s)->isEnabled());
    saveScreenshot(*m_view, u"SetupWizardView-install"_s);

    QStringList texts;
    // Phases can pass faster than a polling test would see them, so the text is noted at every
    // change. The connection is made once the page exists, as Qt calls slots in the order they
    // were connected. With the view as its context it ends when TearDown destroys the view, before
    // the unload.
    QObject::connect(&m_model->installer(), &Installer::phaseChanged, m_view.get(), [&] {
        if (part(u"progressControls"_s)->isVisibleTo(m_view.get()))
            texts.append(child<QLabel>(*m_view, u"progressText"_s)->text());
    });
    QTest::mouseClick(child<QPushButton>(*m_view, u"install"_s), Qt::LeftButton);
    // Checked without running the event loop: the click itself has to mark the run as started and
    // lock the way back.
    EXPECT_TRUE(m_model->installing());
    EXPECT_FALSE(child<QPushButton>(*m_view, u"back"_s)->isEnabled());
    // A second press while installing starts nothing.
    QSignalSpy logCleared(&m_model->installer(), &Installer::logChanged);
    page()->startInstallation();
    ASSERT_TRUE(waitForPhase(Kind::Done)) << m_model->installer().log().join(u'\n').toStdString();
    // Only these two texts are required; other phases may add their own before, between or after
    // them.
    EXPECT_TRUE(texts.contains(u"Copying velmora.sh…"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"Starting service…"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(part(u"doneControls"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(*m_view, u"doneText"_s)->text(), u"Service installed."_s);
    EXPECT_FALSE(part(u"retry"_s)->isVisible());
    EXPECT_TRUE(child<QPushButton>(*m_view, u"continue"_s)->isEnabled());

    // Exact comparisons, so any right for group or others fails: the two scripts are for the owner
    // to run, the configuration for the owner to read and write.
    EXPECT_EQ(modeOf(m_home.file(u".velmora/velmora.sh"_s)), 0700u);
    EXPECT_EQ(modeOf(m_home.file(u".velmora/velmora.conf"_s)), 0600u);
    EXPECT_EQ(modeOf(m_home.file(u".local/bin/vmra"_s)), 0700u);
    saveScreenshot(*m_view, u"SetupWizardView-installed"_s);

    // Back and forward again: the same installer in the same phase, no new run.
    QTest::mouseClick(child<QPushButton>(*m_view, u"back"_s), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(*m_view, u"continue"_s), Qt::LeftButton);
    ASSERT_EQ(m_model->step(), Step::Install);
    // The pages left behind go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // As long as an old page was still a child of the view, a lookup by name could return that
    // page's widgets instead of the new one's.
    ASSERT_EQ(m_view->findChildren<InstallStep *>().size(), 1);
    // The new page never saw the run, so it has to take its state from the installer's current
    // phase.
    EXPECT_TRUE(part(u"doneControls"_s)->isVisible());
    EXPECT_TRUE(child<QPushButton>(*m_view, u"continue"_s)->isEnabled());
}

TEST_F(InstallStepTest, AMissingServiceScriptOffersTryAgainWhichCanSucceed)
{
    // Read before the script is removed, so that exactly the same content can be put back for the
    // second attempt.
    const QByteArray script = FileChecks::contentOf(m_bundle.scripts() + u"/velmora.sh"_s);
    m_bundle.removeScript(u"velmora.sh"_s);
    openWizardOnInstall();
    QTest::mouseClick(child<QPushButton>(*m_view, u"install"_s), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(Kind::Failed));
    EXPECT_TRUE(part(u"retry"_s)->isVisible());
    EXPECT_TRUE(part(u"errorBox"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(*m_view, u"errorText"_s)->text(),
        u"The app bundle is missing its Scripts folder. Reinstall the app from a fresh build."_s);
    // A failure closes the way forward but not the way back, so the user can still change earlier
    // choices.
    EXPECT_FALSE(child<QPushButton>(*m_view, u"continue"_s)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*m_view, u"back"_s)->isEnabled());
    saveScreenshot(*m_view, u"SetupWizardView-install-failed"_s);

    // Only the bundle changes between the attempts; model, installer and page stay the same, so
    // the retry has to recover from the failed phase by itself.
    m_bundle.writeScript(u"velmora.sh"_s, script);
    QTest::mouseClick(child<QPushButton>(*m_view, u"retry"_s), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(Kind::Done)) << m_model->installer().log().join(u'\n').toStdString();
    EXPECT_FALSE(part(u"errorBox"_s)->isVisible());
    EXPECT_TRUE(child<QPushButton>(*m_view, u"continue"_s)->isEnabled());
}

TEST_F(InstallStepTest, TheRcloneHintShowsOnlyWhenNoRcloneIsFound)
{
    ScopedEnvironment environment;
    QTemporaryDir bin;
    // No rclone anywhere the lookup tries, unless the machine has one in a fixed place.
    environment.set("PATH", bin.path());
    // Changing PATH can't hide these fixed places, so the expected result depends on the machine:
    // with an rclone in one of them the hint has to stay away.
    const bool systemRclone = QFileInfo(u"/usr/bin/rclone"_s).isExecutable()
        || QFileInfo(u"/usr/local/bin/rclone"_s).isExecutable() || QFileInfo(u"/opt/homebrew/bin/rclone"_s).isExecutable();
    openWizardOnInstall();
    QSignalSpy checked(page(), &InstallStep::rcloneChecked);
    page()->checkRclone();
    // QSignalSpy::wait counts only a signal that arrives while it is waiting, so this relies on
    // the check answering from the event loop and not inside the call.
    ASSERT_TRUE(checked.wait(kInstallStepWaitMs));
    EXPECT_EQ(part(u"rcloneHint"_s)->isVisible(), !systemRclone);
    if (!systemRclone) {
        EXPECT_EQ(child<QLabel>(*m_view, u"hintWhy"_s)->text(),
            u"Velmora's cloud sync (Google Drive, Google Photos) needs rclone. Install it with apt:"_s);
        EXPECT_EQ(child<QLabel>(*m_view, u"hintCommand"_s)->text(), u"sudo apt install rclone"_s);
        saveScreenshot(*m_view, u"SetupWizardView-install-hint"_s);
    }

    // An executable rclone in the bundle: the hint goes at the next check.
    const QString bundled = m_bundle.resources() + u"/bin/rclone"_s;
    QDir().mkpath(m_bundle.resources() + u"/bin"_s);
    writeFile(bundled, "#!/bin/sh\nexit 0\n");
    // A newly written file normally has no execute permission, and the lookup wants an rclone it
    // can run. PATH is still empty here, so the bundled file is the only thing that has changed.
    QFile::setPermissions(bundled, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    page()->checkRclone();
    ASSERT_TRUE(checked.wait(kInstallStepWaitMs));
    EXPECT_FALSE(part(u"rcloneHint"_s)->isVisible());
}

TEST_F(InstallStepTest, ThePreparedDriveIsRecordedOnceTheInstallationHasWrittenTheConfiguration)
{
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    // In a sourced shell file, $HOME and `x` would be expanded inside double quotes and a bare
    // double quote would end them. The path comes back unchanged only if it was escaped when
    // written.
    const QString drive = u"/Volumes/It's \"my\" drive $HOME `x`"_s;
    Drive chosen;
    chosen.name = QFileInfo(drive).fileName();
    chosen.path = drive;
    // Stands in for the drive page: no such drive is mounted, and the model only needs a chosen
    // drive and a successful result.
    m_model->setSelectedDrive(chosen);
    m_model->setPrepResult(WizardModel::PrepResult { true, u"Drive ready"_s });
    openWizardOnInstall();
    // With no configuration before the click, the drive can only have been recorded after the
    // installation wrote the file.
    ASSERT_FALSE(QFileInfo::exists(conf));
    QTest::mouseClick(child<QPushButton>(*m_view, u"install"_s), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(Kind::Done)) << m_model->installer().log().join(u'\n').toStdString();
    EXPECT_EQ(sourcedDrive(conf), drive);
}

TEST_F(InstallStepTest, WithTheSkipBoxTheConfigurationKeepsItsDefault)
{
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    Drive chosen;
    chosen.name = u"Other"_s;
    chosen.path = u"/Volumes/Other"_s;
    m_model->setSelectedDrive(chosen);
    m_model->setPrepResult(WizardModel::PrepResult { true, u"Drive ready"_s });
    // Set after the drive and its result, the state a user reaches by preparing a drive and then
    // ticking the box. Drive and result are kept, so only the skip flag can hold back the
    // recording.
    m_model->setSkipDrive(true);
    openWizardOnInstall();
    QTest::mouseClick(child<QPushButton>(*m_view, u"install"_s), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(Kind::Done));
    // This is the value the default configuration starts with, not a drive chosen in the test.
    EXPECT_EQ(sourcedDrive(conf), u"/Volumes/NVMe"_s);
}

// The installation has started the service: the All Set page does not send the user to a
// "Start Service" that the tray menu does not have for a running service.
TEST_F(InstallStepTest, AfterTheInstallationTheAllSetPageSaysTheServiceRuns)
{
    m_model->setSkipDrive(true);
    openWizardOnInstall();
    QTest::mouseClick(child<QPushButton>(*m_view, u"install"_s), Qt::LeftButton);
    ASSERT_TRUE(waitForPhase(Kind::Done)) << m_model->installer().log().join(u'\n').toStdString();
    QTest::mouseClick(child<QPushButton>(*m_view, u"continue"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up afresh at each poll and allowed to be null, as the row need not be there
            // right after the click.
            QWidget *row = m_view->findChild<QWidget *>(u"row.play.circle"_s);
            return row && row->isVisible();
        },
        kInstallStepWaitMs));
    const QString text = child<QWidget>(*m_view, u"row.play.circle"_s)->findChild<QLabel *>(u"text"_s)->text();
    EXPECT_EQ(text, u"The service is already running and watching your drive."_s);
    saveScreenshot(*m_view, u"SetupWizardView-done-running"_s);
}

TEST_F(InstallStepTest, TheAllSetPageFinishesOnReturnAndShowsItsFormatting)
{
    // Three steps go past the install page without installing anything. That is why the play row
    // below tells the user to start the service, unlike after a real installation.
    m_model->advance();
    m_model->advance();
    m_model->advance();
    m_view = std::make_unique<SetupWizardView>(m_model.get(), [this] { ++m_finished; });
    m_view->show();
    m_view->activateWindow();
    // The Return key further down needs an active window; being visible is not enough for the
    // default button to react as it does for a user.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    EXPECT_EQ(child<QLabel>(*m_view, u"heading"_s)->text(), u"You're all set!"_s);
    EXPECT_FALSE(child<QPushButton>(*m_view, u"back"_s)->isVisible());
    EXPECT_FALSE(child<QPushButton>(*m_view, u"continue"_s)->isVisible());
    const QStringList rows { u"menubar.rectangle"_s, u"play.circle"_s, u"questionmark.circle"_s, u"terminal"_s };
    for (const QString &row : rows)
        EXPECT_NE(m_view->findChild<QWidget *>(u"row."_s + row), nullptr) << row.toStdString();
    EXPECT_EQ(child<QWidget>(*m_view, u"row.play.circle"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"Click it and choose <b>Start Service</b> to begin watching your drive."_s);
    EXPECT_EQ(child<QWidget>(*m_view, u"row.terminal"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"Power users: a CLI tool called <code>vmra</code> is installed at <code>~/.local/bin/vmra</code>. Add that "
        "to your PATH if it isn't already."_s);
    saveScreenshot(*m_view, u"SetupWizardView-done"_s);
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    // The callback only counts and leaves the window open, so the button can be tried afterwards
    // in the same window. Exact counts show that the key and the click each finish once.
    EXPECT_EQ(m_finished, 1);
    QTest::mouseClick(child<QPushButton>(*m_view, u"finish"_s), Qt::LeftButton);
    EXPECT_EQ(m_finished, 2);
}

TEST(DoneStepMarkupTest, BoldAndCodeSpansAndEscapedText)
{
    // Text is escaped for HTML before it reaches a label, so "<i>&" shows as typed. Stars inside a
    // code span stay stars, a single star is plain text, and a bold span left open is closed at
    // the end: "open **end" gives "open <b>end</b>".
    const struct {
        QString text;
        QString html;
    } cases[] = {
        { u"plain"_s, u"plain"_s },
        { u"a **b** c"_s, u"a <b>b</b> c"_s },
        { u"`x` and `y`"_s, u"<code>x</code> and <code>y</code>"_s },
        { u"<i>&"_s, u"&lt;i&gt;&amp;"_s },
        { u"`**not bold**`"_s, u"<code>**not bold**</code>"_s },
        { u"open **end"_s, u"open <b>end</b>"_s },
        { u"one * star"_s, u"one * star"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DoneStep::inlineMarkup(c.text), c.html) << c.text.toStdString();
}

} // namespace
