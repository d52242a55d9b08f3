// The uninstall wizard's three pages over a real run, its unavailable options, and a view made
// anew after its window was released.
#include "Setup/Views/UninstallWizardView.h"

#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "Platform/PlatformPaths.h"
#include "Setup/Views/UninstallConfirmStep.h"
#include "Setup/Views/UninstallDoneStep.h"
#include "Setup/Views/UninstallWorkingStep.h"
#include "Support/HiddenWindowsReleased.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using UninstallStep = UninstallWizardModel::Step;
using WidgetChecks::child;

namespace
{

constexpr int kViewWaitMs = 60000;

bool plantWizardFile(const QString &path, const QByteArray &content = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool plantWizardLink(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// What the X server shows of the window, saved under the build folder's screenshots.
void saveScreenFromServer(QWidget &window, const QString &name)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QString path = folder + u'/' + name + u".png"_s;
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

class UninstallWizardViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.set("VELMORA_TEST_VOLUME_ROOTS", m_volumes.path());
        PlatformPaths::setSystemRootForTesting(m_system.path());
        // A bundle of its own, so a run trashes nothing of the build.
        m_bundle = m_home.file(u"Apps/Velmora.app"_s);
        ASSERT_TRUE(plantWizardFile(m_bundle + u"/Contents/Info.plist"_s));
        // Its symbols and tools are the build's.
        for (const QString &part : { u"/Contents/Resources/symbols"_s, u"/Contents/Resources/tools"_s })
            ASSERT_TRUE(plantWizardLink(QStringLiteral(VELMORA_BUNDLE_DIR) + part, m_bundle + part));
        PlatformPaths::setBundlePath(m_bundle);
    }
    void TearDown() override
    {
        m_view.reset();
        m_model.reset();
        PlatformPaths::setSystemRootForTesting(std::nullopt);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    // A drive folder configured as the drive, with this computer's marker.
    QString configureDrive()
    {
        const QString drive = m_volumes.path() + u"/NVMe"_s;
        EXPECT_TRUE(plantWizardFile(perMacFolder(drive) + u"/.tandrel-managed"_s));
        EXPECT_TRUE(plantWizardFile(
            m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.toUtf8() + R"("})"));
        return drive;
    }
    void open()
    {
        m_model = std::make_unique<UninstallWizardModel>();
        m_view = std::make_unique<UninstallWizardView>(*m_model, [this] { ++m_closed; }, [this] { ++m_quit; });
        m_view->show();
        m_view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    }
    QString caption() const
    {
        return child<QLabel>(*m_view, u"caption"_s)->text();
    }
    QCheckBox *box(const QString &option) const
    {
        QWidget *row = child<QWidget>(*m_view, u"option."_s + option);
        return row ? child<QCheckBox>(*row, u"box"_s) : nullptr;
    }
    QString summary(const QString &name) const
    {
        return child<QLabel>(*m_view, name)->text();
    }
    int reachedDots() const
    {
        int reached = 0;
        for (int i = 0; i < 3; ++i)
            reached += child<QWidget>(*m_view, u"dot.%1"_s.arg(i))->property("reached").toBool();
        return reached;
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    QTemporaryDir m_volumes;
    QTemporaryDir m_system;
    QString m_bundle;
    std::unique_ptr<UninstallWizardModel> m_model;
    std::unique_ptr<UninstallWizardView> m_view;
    int m_closed = 0;
    int m_quit = 0;
};

// A whole uninstall as the user sees it: the choices, the run, and the Done page naming this
// computer's folder on the configured drive; Quit closes and then quits.
TEST_F(UninstallWizardViewTest, UninstallsThroughTheThreePages)
{
    const QString drive = configureDrive();
    const QString folder = m_home.file(u".gradle"_s);
    ASSERT_TRUE(plantWizardFile(perMacFolder(drive) + u"/gradle/x"_s));
    ASSERT_TRUE(plantWizardLink(perMacFolder(drive) + u"/gradle"_s, folder));
    ASSERT_TRUE(plantWizardFile(folder + u".tandrel-old/mine"_s));
    open();
    EXPECT_EQ(caption(), u"1 of 3 — What to remove"_s);
    EXPECT_EQ(reachedDots(), 1);
    EXPECT_EQ(summary(u"relocatedFolders"_s), u"1"_s);
    EXPECT_EQ(summary(u"configDirectory"_s), u"~/.velmora"_s);
    EXPECT_EQ(summary(u"appLocation"_s), u"(not in /Applications)"_s);
    ASSERT_NE(box(u"revert"_s), nullptr);
    EXPECT_EQ(box(u"revert"_s)->text(), u"Revert 1 relocated folder"_s);
    for (const QString &option : { u"revert"_s, u"config"_s, u"trash"_s }) {
        EXPECT_TRUE(box(option)->isEnabled()) << option.toStdString();
        EXPECT_TRUE(box(option)->isChecked()) << option.toStdString();
    }
    saveScreenFromServer(*m_view, u"UninstallWizard-1-choose"_s);

    QTest::mouseClick(child<QPushButton>(*m_view, u"uninstall"_s), Qt::LeftButton);
    EXPECT_EQ(caption(), u"2 of 3 — Uninstalling"_s);
    EXPECT_EQ(reachedDots(), 2);
    EXPECT_FALSE(child<QPushButton>(*m_view, u"cancel"_s)->isVisible());
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_closed, 0) << "no way out during the run";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->model().step() == UninstallStep::Done; }, kViewWaitMs))
        << m_view->model().uninstaller().log().join(u'\n').toStdString();
    EXPECT_EQ(caption(), u"3 of 3 — Done"_s);
    EXPECT_EQ(reachedDots(), 3);
    // The folder's current data comes back from the drive; its older backup stays beside it.
    EXPECT_TRUE(QFileInfo::exists(folder + u"/x"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u".tandrel-old/mine"_s));
    EXPECT_FALSE(QFileInfo::exists(m_bundle));
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora"_s)));
    QStringList notes;
    for (QLabel *note : m_view->findChildren<QLabel *>(u"note"_s))
        notes << note->text();
    EXPECT_TRUE(notes.contains(u"Your files on the external drive (under "_s + perMacFolder(drive)
        + u"/) are untouched. Delete that folder manually if you no longer need it."_s))
        << notes.join(u'\n').toStdString();
    saveScreenFromServer(*m_view, u"UninstallWizard-3-done"_s);
    QTest::mouseClick(child<QPushButton>(*m_view, u"quit"_s), Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(m_quit, 1);
}

// Data left on the drive keeps the records: the run fails, its page stays with the message
// and Close.
TEST_F(UninstallWizardViewTest, AFailedRunStaysOnItsPageWithClose)
{
    const QString drive = configureDrive();
    ASSERT_TRUE(plantWizardFile(perMacFolder(drive) + u"/m2/x"_s));
    ASSERT_TRUE(plantWizardLink(perMacFolder(drive) + u"/m2"_s, m_home.file(u".m2"_s)));
    open();
    EXPECT_EQ(box(u"revert"_s)->text(), u"Revert 1 relocated folder"_s);
    EXPECT_EQ(child<QLabel>(*child<QWidget>(*m_view, u"option.revert"_s), u"explanation"_s)->text(),
        UninstallConfirmStep::revertExplanation(m_view->model()));
    EXPECT_TRUE(m_view->model().hasRelocationWithoutBackup());
    QTest::mouseClick(child<QPushButton>(*m_view, u"uninstall"_s), Qt::LeftButton);
    QPushButton *close = child<QPushButton>(*m_view, u"close"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return close->isVisible(); }, kViewWaitMs));
    EXPECT_EQ(child<QLabel>(*m_view, u"phaseTitle"_s)->text(), u"Failed"_s);
    EXPECT_TRUE(child<QLabel>(*m_view, u"failure"_s)->text().contains(u"Uninstall finished with 1 problems — see the log."_s));
    EXPECT_TRUE(child<QPlainTextEdit>(*m_view, u"log"_s)->toPlainText().contains(u"⚠ Still on the drive: "_s));
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/state/status.json"_s)));
    saveScreenFromServer(*m_view, u"UninstallWizard-2-failed"_s);
    QTest::qWait(UninstallWizardModel::kDoneDelayMs * 2);
    EXPECT_EQ(m_view->model().step(), UninstallStep::Uninstalling);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);
}

// With nothing to revert and no state folder those options show off and disabled; the Trash
// option stays available for the running bundle. Escape leaves before the run.
TEST_F(UninstallWizardViewTest, UnavailableOptionsShowOffAndEscapeCloses)
{
    open();
    EXPECT_EQ(summary(u"relocatedFolders"_s), u"0"_s);
    EXPECT_EQ(summary(u"configDirectory"_s), u"(none)"_s);
    EXPECT_TRUE(child<QLabel>(*m_view, u"configDirectory"_s)->property("dimmed").toBool());
    EXPECT_EQ(box(u"revert"_s)->text(), u"Revert relocated folders (none to revert)"_s);
    const Uninstaller &uninstaller = m_view->model().uninstaller();
    for (const auto &[option, performed] :
        { std::pair { u"revert"_s, &uninstaller.revertRelocations }, { u"config"_s, &uninstaller.removeConfigAndLogs } }) {
        EXPECT_FALSE(box(option)->isEnabled()) << option.toStdString();
        EXPECT_FALSE(box(option)->isChecked()) << option.toStdString();
        EXPECT_FALSE(*performed) << option.toStdString();
    }
    EXPECT_TRUE(box(u"trash"_s)->isEnabled());
    EXPECT_TRUE(box(u"trash"_s)->isChecked());
    QTest::mouseClick(box(u"trash"_s), Qt::LeftButton, {}, QPoint(8, box(u"trash"_s)->height() / 2));
    EXPECT_FALSE(uninstaller.moveAppToTrash);
    // The notes follow the choices.
    const QStringList notes = UninstallDoneStep::notes(m_view->model());
    EXPECT_FALSE(notes.join(u'\n').contains(u"Trash"_s));
    EXPECT_TRUE(notes.contains(u"Your config and logs are kept at ~/.velmora/ — useful if you reinstall later."_s));
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_closed, 1);
    EXPECT_TRUE(QFileInfo::exists(m_bundle));
}

// In a window that makes its view anew once it is released while hidden, as the application's
// is: the option the user turned off stays off and the list read at the first showing is not
// read again; a run that failed comes back on its page, with its message, its log and Close,
// drawn on the screen itself.
TEST_F(UninstallWizardViewTest, AViewMadeAnewAfterAReleaseKeepsTheChoicesAndTheRun)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const HiddenWindowsReleased released;
    const QString drive = configureDrive();
    ASSERT_TRUE(plantWizardFile(perMacFolder(drive) + u"/m2/x"_s));
    ASSERT_TRUE(plantWizardLink(perMacFolder(drive) + u"/m2"_s, m_home.file(u".m2"_s)));
    UninstallWizardModel model;
    const std::unique_ptr<QWidget> window(makeWindow(
        WindowSpec { u"Uninstall Velmora"_s, QSize(640, 520), WindowStyle::TitledClosable }, nullptr));
    RebuiltWindowContent::install(window.get(),
        [&] { return new UninstallWizardView(model, [this] { ++m_closed; }, [this] { ++m_quit; }); });
    const auto shownView = [&]() -> UninstallWizardView * {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window->findChild<UninstallWizardView *>();
    };
    // Hidden, as its close button hides it, until the view has gone with the native window.
    const auto hideUntilReleased = [&](QPointer<UninstallWizardView> view) {
        window->close();
        return QTest::qWaitFor([&] { return view.isNull() && !window->windowHandle(); }, kViewWaitMs);
    };
    const auto optionBox = [](QWidget *view, const QString &option) {
        QWidget *row = child<QWidget>(*view, u"option."_s + option);
        return row ? child<QCheckBox>(*row, u"box"_s) : nullptr;
    };

    UninstallWizardView *first = shownView();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(child<QLabel>(*first, u"relocatedFolders"_s)->text(), u"1"_s);
    QCheckBox *trash = optionBox(first, u"trash"_s);
    ASSERT_NE(trash, nullptr);
    ASSERT_TRUE(trash->isChecked());
    QTest::mouseClick(trash, Qt::LeftButton, {}, QPoint(8, trash->height() / 2));
    ASSERT_FALSE(model.uninstaller().moveAppToTrash);
    // A second relocation made meanwhile is not listed by the view made anew.
    ASSERT_TRUE(plantWizardFile(perMacFolder(drive) + u"/gradle/x"_s));
    ASSERT_TRUE(plantWizardLink(perMacFolder(drive) + u"/gradle"_s, m_home.file(u".gradle"_s)));
    ASSERT_TRUE(hideUntilReleased(first)) << "the hidden window still holds its view";

    UninstallWizardView *again = shownView();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(child<QLabel>(*again, u"caption"_s)->text(), u"1 of 3 — What to remove"_s);
    EXPECT_EQ(child<QLabel>(*again, u"relocatedFolders"_s)->text(), u"1"_s) << "the list was read again";
    for (const auto &[option, checked] :
        { std::pair { u"revert"_s, true }, { u"config"_s, true }, { u"trash"_s, false } }) {
        QCheckBox *box = optionBox(again, option);
        ASSERT_NE(box, nullptr) << option.toStdString();
        EXPECT_EQ(box->isChecked(), checked) << option.toStdString();
    }

    // The run fails on the data left on the drive; its page stays.
    QTest::mouseClick(child<QPushButton>(*again, u"uninstall"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(*again, u"close"_s)->isVisible(); }, kViewWaitMs))
        << model.uninstaller().log().join(u'\n').toStdString();
    const QString log = child<QPlainTextEdit>(*again, u"log"_s)->toPlainText();
    ASSERT_TRUE(log.contains(u"⚠ Still on the drive: "_s)) << log.toStdString();
    ASSERT_TRUE(hideUntilReleased(again)) << "the hidden window still holds its view";

    UninstallWizardView *third = shownView();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(model.step(), UninstallStep::Uninstalling);
    EXPECT_EQ(child<QLabel>(*third, u"caption"_s)->text(), u"2 of 3 — Uninstalling"_s);
    EXPECT_EQ(child<QLabel>(*third, u"phaseTitle"_s)->text(), u"Failed"_s);
    EXPECT_TRUE(child<QLabel>(*third, u"failure"_s)
                    ->text()
                    .contains(u"Uninstall finished with 1 problems — see the log."_s));
    EXPECT_EQ(child<QPlainTextEdit>(*third, u"log"_s)->toPlainText(), log);
    QPushButton *close = child<QPushButton>(*third, u"close"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return close->isVisible(); }, kViewWaitMs));
    EXPECT_FALSE(child<QPushButton>(*third, u"uninstall"_s)->isVisible());
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kViewWaitMs))
        << why.toStdString();
    EXPECT_EQ(m_closed, 0);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(m_closed, 1);
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/state/status.json"_s)));
}

TEST(UninstallWorkingStepTest, ShowsTheNewestEightyLinesAndNamesEachPhase)
{
    QStringList log;
    for (int i = 0; i < 100; ++i)
        log << u"line %1"_s.arg(i);
    const QStringList shown = UninstallWorkingStep::shownLog(log).split(u'\n');
    EXPECT_EQ(shown.size(), 80);
    EXPECT_EQ(shown.first(), u"line 20"_s);
    EXPECT_EQ(shown.last(), u"line 99"_s);
    EXPECT_EQ(UninstallWorkingStep::shownLog({ u"a"_s }), u"a"_s);
    using Kind = Uninstaller::Phase::Kind;
    EXPECT_EQ(UninstallWorkingStep::phaseTitle({ Kind::Reverting, u"/home/u/Library/Android/sdk"_s }), u"Reverting: sdk…"_s);
    EXPECT_EQ(UninstallWorkingStep::phaseTitle({ Kind::StoppingService, {} }), u"Stopping background service…"_s);
    EXPECT_EQ(UninstallWizardModel::stepFromRaw(3), std::nullopt);
    EXPECT_EQ(UninstallWizardModel::stepFromRaw(1), UninstallStep::Uninstalling);
}

} // namespace
