#include <iostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "AppShell/Views/SplashWindow.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "SimpleRoot/Views/SimpleWelcomeView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSimpleWindowWaitMs = 30000;

void screenshot(const QString &name)
{
    QTest::qWait(200);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u"/simple-e2e-"_s + name + u".png"_s));
}

// Whether the screen shows `window` itself where it is, not another window over it.
bool seenOnScreen(QWidget *window)
{
    QTest::qWait(200);
    const QRect area = window->geometry();
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QImage own = window->grab().toImage().scaled(screen.size());
    int same = 0;
    int samples = 0;
    for (int y = 0; y < screen.height(); y += 7) {
        for (int x = 0; x < screen.width(); x += 7) {
            ++samples;
            same += screen.pixelColor(x, y).rgb() == own.pixelColor(x, y).rgb();
        }
    }
    return samples > 0 && same * 10 >= samples * 9;
}

QWidget *shownWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

bool pressWhenReady(QWidget *in, const QString &text)
{
    QPushButton *button = nullptr;
    if (!QTest::qWaitFor([&] { return (button = shownButton(in, text)) && button->isEnabled(); }, kSimpleWindowWaitMs))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// A new user on a fresh HOME with a desktop tray: the legal window, the setup wizard (drive
// skipped, the service installed for real), then the simple window with its welcome sheet,
// the More menu's inspector, and the switch to the advanced popover under the tray icon.
class SimpleWindowEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        // The wizard's drive page lists the volume roots and asks after each drive there: an
        // empty one of the test's own, as the machine's (/Volumes, /media, /mnt) hold other
        // tests' drives.
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"Volumes"_s)));
        m_env.set("VELMORA_TEST_VOLUME_ROOTS", m_home.file(u"Volumes"_s));
        m_harness.delegate().setSplashPresenter([this](std::function<void()> completion) {
            SplashWindow::show(
                std::move(completion), [this] { m_harness.delegate().requestTermination(); }, &m_harness.model);
        });
    }

    // Clicks a widget of the simple window's scaled content where the user sees it.
    static void clickContent(SimpleRootView *root, QWidget *widget)
    {
        QWidget *viewport = root->graphicsView()->viewport();
        const QPoint at = viewport->mapFromGlobal(root->mapContentToGlobal(widget, QRectF(widget->rect()).center()));
        QTest::mouseMove(viewport, at);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    }

    static QMenu *openMoreMenu(SimpleRootView *root)
    {
        clickContent(root, root->content()->moreButton());
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                kSimpleWindowWaitMs))
            return nullptr;
        return QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
    }

    static void choose(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no " << title.toStdString();
    }

    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(SimpleWindowEndToEndTest, ANewUserMeetsTheWelcomeUsesMoreAndSwitchesToAdvanced)
{
    AppDelegate &app = m_harness.delegate();
    GatePresses::setLegalAccepted(false);
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.legalAcceptanceWindow() && app.legalAcceptanceWindow()->isVisible(); }, kSimpleWindowWaitMs));
    GatePresses::pressLegalAccept(app.legalAcceptanceWindow()->content());

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.wizardWindow() && app.wizardWindow()->isVisible(); }, kSimpleWindowWaitMs));
    QWidget *wizard = app.wizardWindow()->content();
    ASSERT_TRUE(pressWhenReady(wizard, u"Continue"_s));
    QCheckBox *skip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (skip = wizard->findChild<QCheckBox *>(u"skip"_s)) && skip->isVisible(); }, kSimpleWindowWaitMs));
    skip->setChecked(true);
    ASSERT_TRUE(pressWhenReady(wizard, u"Continue"_s));
    ASSERT_TRUE(pressWhenReady(wizard, u"Install service"_s));
    WizardModel *steps = qobject_cast<SetupWizardView *>(wizard)->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !steps->installing() && steps->canContinue(WizardModel::Step::Install); }, kSimpleWindowWaitMs))
        << "the installation did not finish";
    ASSERT_TRUE(pressWhenReady(wizard, u"Continue"_s));
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/velmora.sh"_s)));
    ASSERT_TRUE(pressWhenReady(wizard, u"Finish"_s));

    // The simple window opens with the welcome sheet on it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kSimpleWindowWaitMs));
    QWidget *simple = app.simpleWindow();
    auto *root = simple->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    SimpleWelcomeView *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (sheet = root->findChild<SimpleWelcomeView *>()) && sheet->isVisible(); }, kSimpleWindowWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Once the Dock presence has been applied, the sheet is still above its window.
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seenOnScreen(sheet); }, 5000)) << "the sheet is hidden";
    screenshot(u"1-welcome-sheet"_s);
    // Escape is the sheet's while it is up: the window stays.
    QTest::keyClick(simple, Qt::Key_Escape);
    EXPECT_TRUE(simple->isVisible());
    QPushButton *start = shownButton(sheet, u"Get Started"_s);
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->findChild<SimpleWelcomeView *>(); }, kSimpleWindowWaitMs));
    EXPECT_EQ(UserDefaults::shared().value(u"SimpleWelcomeSeen"_s), QVariant(true));

    // More, "What's Using Space…": the storage inspector.
    QMenu *menu = openMoreMenu(root);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().value(0)->text().startsWith(u"Velmora v"_s));
    screenshot(u"2-more-menu"_s);
    choose(menu, u"What's Using Space…"_s);
    QWidget *inspector = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (inspector = shownWindow(u"Velmora — Storage Inspector"_s)) != nullptr; }, kSimpleWindowWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector));
    screenshot(u"3-storage-inspector"_s);
    inspector->close();
    ASSERT_FALSE(inspector->isVisible());

    // More, "Switch to Advanced View": the window closes and the popover opens under the icon.
    menu = openMoreMenu(root);
    ASSERT_NE(menu, nullptr);
    choose(menu, u"Switch to Advanced View"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !simple->isVisible(); }, kSimpleWindowWaitMs));
    EXPECT_EQ(UserDefaults::shared().value(u"UIMode"_s).toString(), u"advanced"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.popover() && app.popover()->isShown(); }, kSimpleWindowWaitMs));
    const QRect anchor = app.statusItem()->geometry();
    const QRect popover = app.popover()->frameGeometry();
    if (anchor.isValid()) {
        EXPECT_GE(popover.top(), anchor.bottom());
        EXPECT_LE(popover.top(), anchor.bottom() + 2);
    }
    screenshot(u"4-popover"_s);
    EXPECT_EQ(m_harness.exits, 0);
    // Idle after the walk: what the application holds in memory.
    QTest::qWait(1000);
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                std::cout << "resident memory after the walk, idle: " << line.mid(6).trimmed().toStdString() << '\n';
        }
    }
}

} // namespace
