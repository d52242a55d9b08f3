/*
 * Runs the application from launch to an open popover, with its windows on an X display and the
 * terms accepted by real pointer clicks. SetUp builds the harness or skips the test. prepareDrive
 * then readies the drive and writes the config under m_home, and launchPastTheGates goes through
 * the terms and wizard windows to the tray icon. openPopoverOnTheReadyDrive continues from there
 * but doesn't call prepareDrive itself. Each step polls with an event-processing wait, and a
 * failed assertion leaves only the function it is in, so callers check for fatal failures before
 * going on.
 */
#include "PopoverEndToEndFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "AppShell/Views/SplashWindow.h"
#include "Foundation/Launchctl.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/StatusRowsView.h"
#include "Service/Installer.h"
#include "Service/StatusModel.h"
#include "Support/AwaitCompletion.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;
using WidgetChecks::trayIconWindow;

namespace
{

// The limit applies to each wait, not to a whole sequence: one checkbox may use it twice, up to
// 120000 ms, once to be uppermost and once to become checked.
constexpr int kClickWaitMs = 60000;

// A real click of the pointer at `local` in `widget`, once its window is the uppermost one
// there: a window opened meanwhile (the splash, or Settings opened for a consent) would take it.
bool clickAt(const QWidget &widget, const QPoint &local)
{
    const QPoint global = widget.mapToGlobal(local);
    const quint32 window = quint32(widget.window()->winId());
    // The && chain stops at the first failure, so the pointer neither moves nor presses unless the
    // window came uppermost at that point.
    return QTest::qWaitFor([&] { return XServerFacts::uppermostAt(window, global); }, kClickWaitMs)
        && RealPointer::moveTo(widget, local) && RealPointer::click();
}

// The terms accepted as a user does: both boxes ticked and Continue pressed with the pointer,
// each on the window the X server shows on top. Continue stays disabled while a document is
// missing from the bundle: the test says so instead of pressing a button that does nothing.
void acceptTermsOnScreen(GateWindow &window)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kClickWaitMs));
    window.raise();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::showsOnTop(window.winId()); }, kClickWaitMs));
    QWidget *view = window.content();
    for (const char *name : { "agreedToDocuments", "acknowledgedNotBackup" }) {
        auto *box = view->findChild<QCheckBox *>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        // Qt ignores presses outside a checkbox's indicator and label, and the widget can be wider
        // than both, so the point is near the left edge, not the centre. A box 20 high is clicked
        // at (8, 10).
        ASSERT_TRUE(clickAt(*box, QPoint(8, box->height() / 2))) << name;
        // The click comes back through the X server as events, so the box changes only once the
        // event loop has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, kClickWaitMs)) << name;
    }
    auto *accept = view->findChild<QPushButton *>(u"continue"_s);
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isEnabled()) << GatePresses::whyLegalAcceptIsDisabled().toStdString();
    PopoverEndToEnd::shootScreen(window, u"legal-e2e-accepted"_s);
    ASSERT_TRUE(clickAt(*accept, accept->rect().center()));
}

} // namespace

namespace PopoverEndToEnd
{

void shootScreen(QWidget &window, const QString &name)
{
    window.repaint();
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(name, window.frameGeometry());
}

QList<QWidget *> windowsTitled(const QString &title)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Hidden windows are left out, and several visible ones may share the title; with no match
        // the list is empty.
        if (w->isVisible() && w->windowTitle() == title)
            found << w;
    }
    return found;
}

bool clickOnScreen(const QWidget &widget)
{
    return clickAt(widget, widget.rect().center());
}

} // namespace PopoverEndToEnd

PopoverEndToEndFixture::PopoverEndToEndFixture()
{
    // Set in the constructor so the environment is in place before SetUp creates the harness.
    pointServicesAtClosedPort(m_env);
    m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
}

void PopoverEndToEndFixture::SetUp()
{
    // A skip returns from SetUp before m_harness exists. GoogleTest then omits the test body but
    // still runs TearDown, which therefore must not touch m_harness.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the private X display";
    if (const std::optional<std::string> why = RealPointer::missing())
        GTEST_SKIP() << *why;
    VELMORA_REQUIRE_DRIVE(m_drive);
    QString why;
    if (!m_tray.start(&why))
        GTEST_SKIP() << why.toStdString();
    m_harness = std::make_unique<AppShellHarness>();
    m_harness->delegate().setSplashPresenter([this](std::function<void()> completion) {
        SplashWindow::show(
            std::move(completion), [this] { m_harness->delegate().requestTermination(); }, &m_harness->model);
    });
}

void PopoverEndToEndFixture::TearDown()
{
    const QString plist = m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    // The unload reports through a callback, so it is awaited here while m_home still exists.
    if (QFileInfo::exists(plist))
        awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(plist, c, done); });
}

AppDelegate &PopoverEndToEndFixture::delegate()
{
    return m_harness->delegate();
}

ContentView *PopoverEndToEndFixture::content()
{
    return qobject_cast<ContentView *>(delegate().popover()->content());
}

QString PopoverEndToEndFixture::row(const QString &label)
{
    // The first row with the label wins. An empty result can mean either no such row or a row with
    // an empty value.
    for (const auto &r : content()->statusRows()->rows())
        if (r.label == label)
            return r.value;
    return {};
}

void PopoverEndToEndFixture::prepareDrive()
{
    Installer installer;
    bool done = false;
    Installer::DrivePreparation prepared;
    // The callback writes to locals by reference, and done is set last so that prepared is filled
    // when the wait ends.
    installer.prepareDrive(m_drive.path(), [&](const Installer::DrivePreparation &p) {
        prepared = p;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    ASSERT_TRUE(prepared.succeeded) << prepared.output.toStdString();
    // QFile::open doesn't create missing directories, so the folder has to come first.
    QDir().mkpath(m_home.file(u".velmora"_s));
    QFile file(m_home.file(u".velmora/velmora.conf"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("NVMe=\"" + m_drive.path().toUtf8()
        + "\"\nWATCH_INTERVAL_SECS=1\nAUTO_RELOCATE_DAILY=0\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n");
}

void PopoverEndToEndFixture::launchPastTheGates(QWidget *&icon, const std::function<void()> &whileTermsShow)
{
    // Clears any earlier acceptance before launch, since the next wait expects the terms window to
    // appear.
    GatePresses::setLegalAccepted(false);
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().legalAcceptanceWindow() && delegate().legalAcceptanceWindow()->isVisible(); },
        kWaitMs));
    // The optional hook runs while the terms are still unaccepted; an empty function is skipped.
    if (whileTermsShow) {
        ASSERT_NO_FATAL_FAILURE(whileTermsShow());
    }
    ASSERT_NO_FATAL_FAILURE(acceptTermsOnScreen(*delegate().legalAcceptanceWindow()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().wizardWindow() && delegate().wizardWindow()->isVisible(); }, kWaitMs))
        << "the terms window " << (delegate().legalAcceptanceWindow() ? "stayed" : "went");
    delegate().wizardWindow()->close();
    // The predicate assigns icon on every poll, so the caller's pointer is null if the wait times
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconWindow()) != nullptr; }, kWaitMs)) << "no tray icon";
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().statusItem()->geometry().isValid(); }, kWaitMs));
}

void PopoverEndToEndFixture::openPopoverOnTheReadyDrive(QWidget *&icon)
{
    launchPastTheGates(icon);
    // An assertion failing inside launchPastTheGates doesn't stop this function, and icon could
    // still be null for the click below.
    if (::testing::Test::HasFatalFailure())
        return;
    // This click is a Qt event sent straight to the icon's widget, so unlike clickAt it doesn't
    // depend on what is uppermost on screen.
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content() && content()->serviceArea() == ContentView::ServiceArea::Running; }, kWaitMs));
    StatusModel &model = *delegate().model();
    // The status is tested before its fields are read, because polling may start before there is
    // one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.status() && model.status()->mounted && model.status()->markerOk; }, kWaitMs));
}
