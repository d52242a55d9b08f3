/*
 * Calls the application delegate's window openers and checks the real widgets that result: title,
 * size, hosted view, reuse after closing, and the switches that keep a window shut. A test usually
 * calls an opener on the harness's delegate, finds the window by its title with windowsTitled,
 * then looks into the child view or the shared store behind it. Stores, settings and the call log
 * are shared by the whole process, so tests reset the ones they depend on before opening anything.
 * The later tests need an X display and compare what Qt reports with what the X server holds after
 * a window was closed and released.
 */
#include <functional>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "AppShell/Views/KeyableLightboxPanel.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/Views/AutoRulesView.h"
#include "CollabSync/Views/CollabSyncView.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/Views/DriveTransferView.h"
#include "Engagement/Views/HelpWindowView.h"
#include "Engagement/Views/MarkdownView.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Inspector/Views/JobInsightsView.h"
#include "Inspector/Views/LocalSnapshotsCardView.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "JunkWindow/Views/JunkLightbox.h"
#include "JunkWindow/Views/JunkLightboxStandaloneView.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/WindowHints.h"
#include "RuzodaViews/Views/RuzodaActivityView.h"
#include "Space/VerifyConfigurationModel.h"
#include "Support/QtPrinters.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"
#include "Support/TempHome.h"
#include "Support/XServerFacts.h"
#include "TwoPane/Views/TwoPanePaneView.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound in milliseconds: qWaitFor returns as soon as its condition holds, so the full ten
// seconds pass only when a check fails.
constexpr int kToolWindowsWaitMs = 10000;

// The shown top-level windows titled `title`.
QList<QWidget *> windowsTitled(const QString &title)
{
    // topLevelWidgets() lists hidden windows too, so a closed window that still exists is found
    // here. An empty result therefore means that no such window exists, and tests check
    // isVisible() separately.
    QList<QWidget *> found;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == title)
            found.append(window);
    }
    return found;
}

class ToolWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is shared by the process; entries of an earlier test would satisfy the contains
        // and count checks of this one.
        NeighbourCallLog::clear();
    }

    // Declared before the harness, so it is constructed first and destroyed last: the temporary
    // home exists for the harness's whole life.
    TempHome m_home;
    AppShellHarness m_harness;
};

// One row of the window table: how to open the window and what it must look like. The title
// doubles as the key by which the test finds the window, so it must not be shared with another
// window open at the same time.
struct WindowCase {
    const char *name;
    // Takes a pointer to a member function of the delegate as well as a lambda, which the openers
    // with arguments need.
    std::function<void(AppDelegate &)> open;
    QString title;
    QSize size;
    // Left empty, the minimum size is not checked.
    std::optional<QSize> minimum;
    bool resizable;
    // What the hosted view was built with; empty for a real view.
    QString view;
    // The class of the real view hosted, if any.
    const char *realView = nullptr;

    friend void PrintTo(const WindowCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class ToolWindowTableTest : public ToolWindowsTest, public ::testing::WithParamInterface<WindowCase>
{
};

// Each opener creates its window once, with its title, size and view, and shows the same
// window on every later call.
TEST_P(ToolWindowTableTest, OpensOnceWithTitleSizeAndView)
{
    const WindowCase &c = GetParam();
    c.open(m_harness.delegate());
    const QList<QWidget *> first = windowsTitled(c.title);
    // Stops the test here on failure, because front() below must not be called on an empty list.
    ASSERT_EQ(first.size(), 1) << c.title.toStdString();
    QWidget *window = first.front();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), c.size);
    if (c.minimum) {
        EXPECT_EQ(window->minimumSize(), *c.minimum);
    }
    // A fixed-size window is recognised by equal minimum and maximum sizes. With resizable false
    // they must be equal; with resizable true they must differ.
    EXPECT_EQ(window->minimumSize() == window->maximumSize(), !c.resizable) << "resizable";
    // With this attribute set, close() would delete the window, and the second opening could not
    // return the same one.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    if (!c.view.isEmpty()) {
        EXPECT_TRUE(NeighbourCallLog::calls().contains(c.view)) << NeighbourCallLog::calls().join(u'\n').toStdString();
    }
    // Finds the first child whose class name matches exactly. The name is compared as text so that
    // the table can hold it for any view type; a row without a name gets null.
    const auto realView = [&]() -> QWidget * {
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (c.realView && qstrcmp(child->metaObject()->className(), c.realView) == 0)
                return child;
        }
        return nullptr;
    };
    // A QPointer turns null when the view is deleted. After the second opening this tells a
    // surviving view from a new one, even if the new one happened to get the same address.
    QPointer<QWidget> hosted = realView();
    if (c.realView) {
        EXPECT_NE(hosted, nullptr) << "no " << c.realView;
    }

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Emptied between the openings, so an entry found afterwards can only come from a view built
    // by the second call.
    NeighbourCallLog::clear();
    c.open(m_harness.delegate());
    // Comparing with a list of exactly this pointer fails both when a second window appears beside
    // the first and when the first was replaced.
    EXPECT_EQ(windowsTitled(c.title), QList<QWidget *> { window }) << "created again";
    EXPECT_TRUE(window->isVisible());
    if (!c.view.isEmpty()) {
        EXPECT_FALSE(NeighbourCallLog::calls().contains(c.view)) << "the view was built again";
    }
    if (c.realView) {
        EXPECT_TRUE(hosted) << "the view was deleted";
        EXPECT_EQ(realView(), hosted.data()) << "the view was built again";
    }
}

// The order is name, opener, title, size, minimum, resizable, log entry, real view class.
// DriveTransfer and About name neither a log entry nor a class, so for them the test checks the
// window alone. Apps shows why size and minimum are separate: it opens at 1350 by 900 but may
// shrink to 720 by 480.
const WindowCase kWindowCases[] = {
    { "Log", &AppDelegate::openLogWindow, u"Velmora — Log"_s, QSize(720, 480), {}, true, {}, "LogWindowView" },
    { "Rules",
        &AppDelegate::openRulesWindow,
        u"Velmora — Rules & Config"_s,
        QSize(700, 520),
        {},
        true,
        {},
        "RulesWindowView" },
    { "Inspect",
        &AppDelegate::openInspectWindow,
        u"Velmora — Inspect"_s,
        QSize(520, 600),
        {},
        true,
        {},
        "InspectWindowView" },
    { "Help", &AppDelegate::openHelpWindow, u"Velmora — Help"_s, QSize(900, 640), {}, true, {}, "HelpWindowView" },
    { "Legal",
        [](AppDelegate &d) { d.openLegalDocument(u"Privacy Policy"_s, u"PRIVACY"_s); },
        u"Velmora — Privacy Policy"_s,
        QSize(900, 640),
        {},
        true,
        {},
        "HelpWindowView" },
    { "DriveSelector",
        &AppDelegate::openDriveSelector,
        u"Velmora — Choose Drive"_s,
        QSize(760, 560),
        {},
        true,
        {},
        "DriveSelectorView" },
    { "DriveTransfer",
        [](AppDelegate &d) { d.openDriveTransferWindow(TransferMode::Transfer); },
        u"Velmora — Transfer Drive"_s,
        QSize(680, 520),
        {},
        true,
        {} },
    { "Transfers",
        &AppDelegate::openTransfersWindow,
        u"Velmora — Transfers"_s,
        QSize(880, 580),
        {},
        true,
        {},
        "TransfersWindowView" },
    { "Uninstall",
        &AppDelegate::openUninstallWizard,
        u"Uninstall Velmora"_s,
        QSize(640, 520),
        {},
        false,
        {},
        "UninstallWizardView" },
    { "StorageInspector",
        &AppDelegate::openStorageInspector,
        u"Velmora — Storage Inspector"_s,
        QSize(760, 580),
        {},
        true,
        {},
        "StorageInspectorView" },
    { "Apps",
        &AppDelegate::openAppsWindow,
        u"Velmora — Apps"_s,
        QSize(1350, 900),
        QSize(720, 480),
        true,
        {},
        "AppsWindowView" },
    { "TwoPane",
        &AppDelegate::openTwoPaneWindow,
        u"Velmora — Tier"_s,
        QSize(960, 600),
        QSize(960, 540),
        true,
        {},
        "TwoPaneWindowView" },
    { "Charts",
        &AppDelegate::openChartsWindow,
        u"Velmora — Charts"_s,
        QSize(820, 640),
        {},
        true,
        {},
        "StorageChartsView" },
    { "JobInsights",
        &AppDelegate::openJobInsights,
        u"Velmora — Job Insights"_s,
        QSize(600, 520),
        QSize(600, 520),
        true,
        {},
        "JobInsightsView" },
    { "AutoRules",
        &AppDelegate::openAutoRules,
        u"Velmora — Auto Rules"_s,
        QSize(600, 520),
        {},
        true,
        {},
        "AutoRulesView" },
    { "CollabSync",
        &AppDelegate::openCollabSync,
        u"Velmora — Collab Sync"_s,
        QSize(620, 480),
        {},
        true,
        {},
        "CollabSyncView" },
    { "Snapshots",
        &AppDelegate::openLocalSnapshotsWindow,
        u"Velmora — Local Snapshots"_s,
        QSize(720, 540),
        {},
        true,
        {},
        "SnapshotsView" },
    { "RestorePoints",
        &AppDelegate::openRestorePointsWindow,
        u"Velmora — Restore Points"_s,
        QSize(700, 560),
        {},
        true,
        {},
        "TimeMachineWindow" },
    { "VerifyConfiguration",
        &AppDelegate::openVerifyConfiguration,
        u"Velmora — Verify Configuration"_s,
        QSize(620, 560),
        {},
        true,
        {},
        "VerifyConfigurationView" },
    { "Junk",
        &AppDelegate::openJunkWindow,
        u"Velmora — Zozi Zore"_s,
        QSize(1025, 750),
        QSize(560, 420),
        true,
        {},
        "JunkWindowView" },
    { "About", &AppDelegate::menuAbout, u"About Velmora"_s, QSize(430, 480), {}, false, {} },
};

// Puts the row's name in the test name, so a single window can be picked with a test filter; the
// names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Windows,
    ToolWindowTableTest,
    ::testing::ValuesIn(kWindowCases),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

// A scrap in the shared store, which the lightbox window shows; its id as the shell passes it.
QString addedScrapID(const QString &text)
{
    // The id is new on every call, so two scraps with equal text stay distinct, and the expiry
    // lies a day after creation, well beyond the length of a test.
    JunkItem item;
    item.id = QUuid::createUuid();
    item.plainText = text;
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.expiresAt = item.createdAt.addDays(1);
    JunkStore::shared().add(item);
    return JunkItem::idText(item.id);
}

KeyableLightboxPanel *onlyLightboxPanel()
{
    // Hidden panels count as well. The result is null for no panel and also for two or more, so a
    // non-null result after a second opening proves that the panel was reused.
    QList<KeyableLightboxPanel *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<KeyableLightboxPanel *>(window))
            shown.append(panel);
    }
    return shown.size() == 1 ? shown.front() : nullptr;
}

TEST_F(ToolWindowsTest, LightboxCoversTheMainScreenAndIsReusedWithAFreshView)
{
    // The store is shared by the process, so scraps left by another test are cleared before this
    // one adds its two.
    JunkStore::shared().removeAll();
    const QString firstID = addedScrapID(u"first scrap"_s);
    const QString secondID = addedScrapID(u"second scrap"_s);
    m_harness.delegate().openJunkLightbox(firstID);
    KeyableLightboxPanel *panel = onlyLightboxPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Kept as a QPointer because the second opening must get rid of this view, which is checked
    // below by the pointer turning null.
    QPointer<JunkLightboxStandaloneView> first = panel->findChild<JunkLightboxStandaloneView *>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->itemID(), JunkItem::idFromText(firstID));
    // The whole main screen with a compositor; the panel's own frame, centred, without one.
    EXPECT_EQ(panel->geometry(), first->windowFrame(KeyableLightboxPanel::mainScreenFrame()));
    // With compositing active the view is unframed and the panel must equal the main screen;
    // without it the view is framed and only the frame computed by windowFrame is compared.
    EXPECT_EQ(first->isFramed(), !WindowHints::compositingActive());
    if (!first->isFramed())
        EXPECT_EQ(panel->geometry(), KeyableLightboxPanel::mainScreenFrame());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    ASSERT_NE(first->lightbox(), nullptr);
    EXPECT_EQ(first->lightbox()->current()->plainText, u"first scrap"_s);

    // Its close action orders the panel out and releases the curtain.
    m_harness.junkCurtain->setHeldOpen(true);
    // Set, like the hold above, so that the close action has something to clear. Starting from no
    // focus id, the check for nullopt below would pass without the action doing anything.
    JunkCurtainSelection::shared().setFocusID(QUuid::createUuid());
    QTest::mouseClick(first->lightbox()->findChild<QToolButton *>(u"closeButton"_s), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(m_harness.junkCurtain->heldOpen());
    EXPECT_EQ(JunkCurtainSelection::shared().focusID(), std::nullopt);

    // The panel is hidden but still exists at this point. Opening the second scrap has to show
    // this same panel with another view in it.
    m_harness.delegate().openJunkLightbox(secondID);
    EXPECT_TRUE(panel->isVisible());
    // The wait runs the event loop, so a view whose deletion was deferred has time to go. The
    // count of one below depends on this: taken earlier, it could include the old view.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, kToolWindowsWaitMs)) << "the old view stays";
    const auto views = panel->findChildren<JunkLightboxStandaloneView *>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views.front()->itemID(), JunkItem::idFromText(secondID));
    EXPECT_EQ(views.front()->lightbox()->current()->plainText, u"second scrap"_s);
    JunkStore::shared().removeAll();
}

// The shell passes the id as text: one that does not parse, or names no scrap, closes the
// window as soon as it shows, through the same close action.
TEST_F(ToolWindowsTest, LightboxForNoScrapClosesAtOnce)
{
    JunkStore::shared().removeAll();
    // The first text is not a UUID at all; the second is a well-formed UUID that was just created
    // and so matches no scrap. Both have to end in the same closed state.
    for (const QString &text : { u"item"_s, JunkItem::idText(QUuid::createUuid()) }) {
        SCOPED_TRACE(text.toStdString());
        // Set again in each round, because the round before has just released the hold.
        m_harness.junkCurtain->setHeldOpen(true);
        m_harness.delegate().openJunkLightbox(text);
        // In the second round the panel of the first is hidden but still counted, so a new panel
        // beside it would give null here.
        KeyableLightboxPanel *panel = onlyLightboxPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kToolWindowsWaitMs));
        EXPECT_FALSE(m_harness.junkCurtain->heldOpen());
        auto *view = panel->findChild<JunkLightboxStandaloneView *>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isClosed());
        // No lightbox is built when there is no scrap to show, so callers of lightbox() have to
        // expect null.
        EXPECT_EQ(view->lightbox(), nullptr);
    }
}

TEST_F(ToolWindowsTest, DriveTransferRetitlesWithAFreshView)
{
    // Starts with Backup so that the switch to Transfer changes both the title and the picker's
    // mode, and neither check can pass on a leftover value.
    m_harness.delegate().openDriveTransferWindow(TransferMode::Backup);
    const QList<QWidget *> backup = windowsTitled(u"Velmora — Backup Drive"_s);
    ASSERT_EQ(backup.size(), 1);
    QWidget *window = backup.front();
    QPointer<DriveTransferView> first = window->findChild<DriveTransferView *>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->picker().mode(), TransferMode::Backup);

    m_harness.delegate().openDriveTransferWindow(TransferMode::Transfer);
    // The same window pointer under the new title, and nothing under the old one, shows that the
    // window was retitled and not joined by a second.
    EXPECT_EQ(windowsTitled(u"Velmora — Transfer Drive"_s), QList<QWidget *> { window });
    EXPECT_TRUE(windowsTitled(u"Velmora — Backup Drive"_s).isEmpty());
    // No wait stands between the opener and these checks, so the old view must already be gone
    // when the call returns. The lightbox test, by contrast, allows for a later deletion.
    const auto views = window->findChildren<DriveTransferView *>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_NE(views.front(), first.data());
    EXPECT_EQ(views.front()->picker().mode(), TransferMode::Transfer);
    EXPECT_TRUE(first.isNull()) << "the backup view lives on";
}

TEST_F(ToolWindowsTest, LegalDocumentsAreOneWindowPerName)
{
    // Three windows of the same view class are open at once here, so each must be told apart by
    // its title and by the document its view was given.
    AppDelegate &d = m_harness.delegate();
    d.openLegalDocument(u"Terms"_s, u"TERMS"_s);
    d.openLegalDocument(u"Privacy"_s, u"PRIVACY"_s);
    d.openHelpWindow();
    const QList<QWidget *> terms = windowsTitled(u"Velmora — Terms"_s);
    ASSERT_EQ(terms.size(), 1);
    ASSERT_EQ(windowsTitled(u"Velmora — Privacy"_s).size(), 1);
    // Each window shows its own document: the manual at the top of the resources, the legal
    // documents in their folder.
    const auto document = [](const QString &title) {
        // A missing window or view yields an empty name and no folder, which makes the comparison
        // fail with readable values where a null pointer would crash.
        const QList<QWidget *> windows = windowsTitled(title);
        HelpWindowView *view = windows.isEmpty() ? nullptr : windows.front()->findChild<HelpWindowView *>();
        return view ? std::pair(view->name(), view->subdirectory()) : std::pair(QString(), std::optional<QString>());
    };
    EXPECT_EQ(document(u"Velmora — Terms"_s), std::pair(u"TERMS"_s, std::optional(u"Legal"_s)));
    EXPECT_EQ(document(u"Velmora — Privacy"_s), std::pair(u"PRIVACY"_s, std::optional(u"Legal"_s)));
    EXPECT_EQ(document(u"Velmora — Help"_s), std::pair(u"USER-MANUAL"_s, std::optional<QString>()));
    // Closed first, so that being visible again below can only be the work of the next opening.
    terms.front()->close();
    // The name decides, not the title.
    d.openLegalDocument(u"Terms of Use"_s, u"TERMS"_s);
    // The name TERMS is already taken by the window closed above, so that window comes back under
    // its first title, and the new title is not applied.
    EXPECT_TRUE(terms.front()->isVisible());
    EXPECT_TRUE(windowsTitled(u"Velmora — Terms of Use"_s).isEmpty());
    EXPECT_EQ(windowsTitled(u"Velmora — Terms"_s), terms);
}

// The two switches of the junk feature, one in the manifest and one in the local settings. An
// empty value leaves that switch unset, which differs from setting it to true.
struct JunkCase {
    const char *name;
    std::optional<bool> manifest;
    std::optional<bool> local;
    bool opens;

    friend void PrintTo(const JunkCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class JunkGateTest : public ToolWindowsTest, public ::testing::WithParamInterface<JunkCase>
{
};

TEST_P(JunkGateTest, WindowAndLightboxOpenOnlyWhenNoSwitchIsOff)
{
    // Written only when the case gives a value, so the unset cases really run without the key.
    if (GetParam().manifest) {
        ManifestV2 manifest;
        manifest.behaviour.featureFlags[u"junk"_s] = *GetParam().manifest;
        m_harness.manifest = manifest;
    }
    if (GetParam().local) {
        ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, *GetParam().local));
    }
    m_harness.delegate().openJunkWindow();
    // The scrap has to exist: a lightbox for a missing scrap closes itself, which would look the
    // same as a switch that keeps it shut.
    m_harness.delegate().openJunkLightbox(addedScrapID(u"gate"_s));
    EXPECT_EQ(windowsTitled(u"Velmora — Zozi Zore"_s).size(), GetParam().opens ? 1 : 0);
    // Counts visible panels only, unlike onlyLightboxPanel, because a hidden panel is no sign that
    // the lightbox opened. The condition is a bool and adds 0 or 1.
    qsizetype panels = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        panels += qobject_cast<KeyableLightboxPanel *>(window) && window->isVisible();
    EXPECT_EQ(panels, GetParam().opens ? 1 : 0);
}

// An unset switch counts as on, so BothUnset opens. One false is enough to keep both windows shut:
// in ManifestFalse the local switch is true and still cannot override the manifest.
const JunkCase kJunkCases[] = {
    { "BothUnset", std::nullopt, std::nullopt, true },
    { "LocalFalse", std::nullopt, false, false },
    { "LocalTrue", std::nullopt, true, true },
    { "ManifestFalse", false, true, false },
    { "ManifestTrueLocalUnset", true, std::nullopt, true },
};

INSTANTIATE_TEST_SUITE_P(
    Switches, JunkGateTest, ::testing::ValuesIn(kJunkCases), [](const ::testing::TestParamInfo<JunkCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(ToolWindowsTest, CollabSyncGateHolds)
{
    m_harness.setCollabSync(false);
    m_harness.delegate().openCollabSync();
    // Hidden windows would be listed too, so the empty list shows that the window was not even
    // created.
    EXPECT_TRUE(windowsTitled(u"Velmora — Collab Sync"_s).isEmpty());
    m_harness.setCollabSync(true);
    // The same delegate is asked again after the switch changed, so the opener has to read the
    // switch on each call and not remember the first answer.
    m_harness.delegate().openCollabSync();
    const QList<QWidget *> windows = windowsTitled(u"Velmora — Collab Sync"_s);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_NE(windows.front()->findChild<CollabSyncView *>(), nullptr);
}

TEST_F(ToolWindowsTest, AutoRulesLooksForRulesOnEveryOpeningAtMostEverySixHours)
{
    const QString discovery = u"CleanupDiscovery.discoverSources()"_s;
    m_harness.delegate().openAutoRules();
    // The run goes on after the opener returns. It has to finish before the clock is moved, or the
    // next opening would meet a run still in progress instead of a fresh result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.cleanupCoordinator->isRunning(); }, 30000));
    EXPECT_EQ(NeighbourCallLog::calls().count(discovery), 1);
    // Within six hours of that run an opening finds it fresh; past them, the opening runs again.
    m_harness.cleanupNow = m_harness.cleanupNow.addSecs(21599);
    m_harness.delegate().openAutoRules();
    EXPECT_EQ(NeighbourCallLog::calls().count(discovery), 1);
    // Six hours are 21600 seconds. The first step reached 21599, one second short, and the count
    // stayed at 1; two more make 21601, one second past, and the count goes to 2. The harness's
    // clock is moved by hand, so no real time passes.
    m_harness.cleanupNow = m_harness.cleanupNow.addSecs(2);
    m_harness.delegate().openAutoRules();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.cleanupCoordinator->isRunning(); }, 30000));
    EXPECT_EQ(NeighbourCallLog::calls().count(discovery), 2) << NeighbourCallLog::calls().join(u'\n').toStdString();
}

// The view works on the delegate's store and coordinator, its switch showing the stored default.
TEST_F(ToolWindowsTest, AutoRulesHostsTheStoreAndCoordinatorWithTheProposeOnlyDefault)
{
    // Stored before the opening, so that the checkbox has the value to read when the view is
    // built.
    UserDefaults::shared().setValue(u"CleanupProposeOnly"_s, true);
    m_harness.delegate().openAutoRules();
    const QList<QWidget *> windows = windowsTitled(u"Velmora — Auto Rules"_s);
    ASSERT_EQ(windows.size(), 1);
    auto *view = windows.front()->findChild<AutoRulesView *>();
    ASSERT_NE(view, nullptr);
    // Addresses are compared, so a view working on a copy or on an object of its own would fail.
    EXPECT_EQ(&view->coordinator(), m_harness.cleanupCoordinator);
    EXPECT_EQ(&view->store(), m_harness.generatedRules);
    auto *proposeOnly = view->findChild<QCheckBox *>(u"proposeOnly"_s);
    ASSERT_NE(proposeOnly, nullptr);
    EXPECT_TRUE(proposeOnly->isChecked());
    // The opening starts a discovery run; it is left to finish before the harness is torn down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.cleanupCoordinator->isRunning(); }, 30000));
}

TEST_F(ToolWindowsTest, VerifyConfigurationSetsTheStatusModelOnEveryOpening)
{
    VerifyConfigurationModel &model = VerifyConfigurationModel::shared();
    // The model is shared by the process and may hold a pointer already. Cleared first, it can
    // only match below if the opener set it.
    model.setStatusModel(nullptr);
    m_harness.delegate().openVerifyConfiguration();
    EXPECT_EQ(model.statusModel(), &m_harness.delegate().statusModel());
    // Cleared once more, because the second opening meets an existing window and must still set
    // the pointer, not just show the window.
    model.setStatusModel(nullptr);
    m_harness.delegate().openVerifyConfiguration();
    EXPECT_EQ(model.statusModel(), &m_harness.delegate().statusModel());
    // The shared model outlives this test's harness, so its run has to end while the delegate's
    // status model still exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, 60000));
}

TEST_F(ToolWindowsTest, JobInsightsHostsTheSharedJobsStore)
{
    m_harness.delegate().openJobInsights();
    const QList<QWidget *> windows = windowsTitled(u"Velmora — Job Insights"_s);
    ASSERT_EQ(windows.size(), 1);
    auto *view = windows.front()->findChild<JobInsightsView *>();
    ASSERT_NE(view, nullptr);
    // The store is compared by address: a store private to the view would not show the jobs the
    // rest of the application records.
    EXPECT_EQ(&view->store(), &BackgroundJobsStore::shared());
}

// Views that ask the delegate for another window get it.
TEST_F(ToolWindowsTest, ViewsOpenTheWindowsTheyAskFor)
{
    // One request from a view: the opener of the window it sits in, the title to find that window
    // by, the user's gesture, and the title of the window that must appear.
    struct Ask {
        void (AppDelegate::*open)();
        QString window;
        // Does what the user does in the window to ask; false when the control is missing.
        std::function<bool(QWidget *window)> ask;
        QString opened;
    };
    const Ask asks[] = {
        { &AppDelegate::openStorageInspector,
            u"Velmora — Storage Inspector"_s,
            [](QWidget *window) {
                auto *view = window->findChild<StorageInspectorView *>();
                // A missing view gives a null button, and the function then returns false, so the
                // test fails with a message instead of clicking on nothing.
                QPushButton *button = view ? view->snapshotsCard()->openButton() : nullptr;
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton);
                return button != nullptr;
            },
            u"Velmora — Local Snapshots"_s },
        { &AppDelegate::openTwoPaneWindow,
            u"Velmora — Tier"_s,
            [](QWidget *window) {
                auto *pane = window->findChild<TwoPanePaneView *>(u"rightPane"_s);
                if (!pane || !pane->destinationMenu())
                    return false;
                // The action is found by its visible text, ellipsis included, and triggered
                // directly, so the menu does not have to pop up. If the text is absent the loop
                // ends and false is returned.
                for (QAction *action : pane->destinationMenu()->actions()) {
                    if (action->text() == u"Manage cloud accounts…"_s) {
                        action->trigger();
                        return true;
                    }
                }
                return false;
            },
            u"Velmora — Remotes & Accounts"_s },
    };
    for (const Ask &ask : asks) {
        SCOPED_TRACE(ask.window.toStdString());
        (m_harness.delegate().*ask.open)();
        const QList<QWidget *> windows = windowsTitled(ask.window);
        ASSERT_EQ(windows.size(), 1);
        ASSERT_TRUE(ask.ask(windows.front()));
        // Checked without a wait, so the requested window has to exist by the time the click or
        // the trigger returns.
        EXPECT_EQ(windowsTitled(ask.opened).size(), 1);
    }
}

TEST_F(ToolWindowsTest, UninstallWizardGetsADockIconAndFinishingForgetsIt)
{
    // Starts without a Dock icon, so that Regular below must come from the opener and the later
    // return to Accessory is a real change.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    m_harness.delegate().openUninstallWizard();
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Regular);
    const QList<QWidget *> windows = windowsTitled(u"Uninstall Velmora"_s);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_FALSE(windows.front()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(windows.front()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Watches for deletion. A plain close() keeps this window, as the table test shows for the
    // same opener, while its Cancel button must lead to the window being deleted.
    QPointer<QWidget> wizard = windows.front();
    QPushButton *cancel = wizard->findChild<QPushButton *>(u"cancel"_s);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), u"Cancel"_s);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, kToolWindowsWaitMs));
    // Waited for separately, since the policy may change only after the wizard is gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; }, kToolWindowsWaitMs));
    // A later request makes a new wizard.
    m_harness.delegate().openUninstallWizard();
    // The cancelled wizard no longer exists, so one match means a new window; a leftover would
    // make it two.
    EXPECT_EQ(windowsTitled(u"Uninstall Velmora"_s).size(), 1);
}

// Under Xvfb: the window the user moved and closed comes back where they left it.
TEST_F(ToolWindowsTest, MovedClosedAndReopenedWindowComesBackWhereLeft)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    m_harness.delegate().openLogWindow();
    // value(0) gives null for an empty list, where front() would be undefined, so the assertion
    // below can report the missing window.
    QWidget *window = windowsTitled(u"Velmora — Log"_s).value(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // An offset from the present position, so the target differs from where the window first
    // appeared, wherever that was.
    const QPoint moved = window->pos() + QPoint(57, 43);
    window->move(moved);
    // The position has to be settled before the window closes, or the place remembered could be
    // the one before the move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() == moved; }, kToolWindowsWaitMs));
    window->close();
    m_harness.delegate().openLogWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->pos(), moved);
    EXPECT_EQ(window->size(), QSize(720, 480));
}

// One way a user can leave a window before closing it, with the field whose text, cursor and focus
// must survive.
struct ReleaseCase {
    const char *name;
    std::function<void(AppDelegate &)> open;
    QString title;
    // The object name of a field the user types in.
    QString field;
    // Whether the user maximized the window before closing it.
    bool maximized;

    friend void PrintTo(const ReleaseCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Separate from the table test because it needs a running window manager and waits for the release
// that follows a close, while the table test reopens at once.
class ClosedWindowReleaseTest : public ToolWindowsTest, public ::testing::WithParamInterface<ReleaseCase>
{
};

// Under Xvfb with openbox: a closed window gives back its window and backing store while hidden
// (on X11 a shared-memory image of its size), and comes back from its opener where the user left
// it, as they left it, painted on the X server.
TEST_P(ClosedWindowReleaseTest, GivesBackItsWindowAndComesBackAsLeft)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    // Started before the window opens and kept until the test returns, so the window is managed
    // from its first showing to its last.
    const RunningWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "openbox did not manage the display";
    const ReleaseCase &c = GetParam();
    AppDelegate &app = m_harness.delegate();
    c.open(app);
    QWidget *window = windowsTitled(c.title).value(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // What the user left in it: a place and size or the maximized state, and a typed text with
    // the keyboard in it.
    QRect placed;
    if (c.maximized) {
        window->showMaximized();
        // Maximized once the window manager has given it the area and Qt has heard of it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Qt's own flag is not enough, as it can be set before the new size arrives. The
                // server's geometry must agree with Qt's, and the width must exceed 1000, before
                // the state counts as settled.
                return window->isMaximized()
                    && XServerFacts::windowState(quint32(window->winId())).geometry == window->geometry()
                    && window->width() > 1000;
            },
            kToolWindowsWaitMs));
    } else {
        // Changes both place and size, by 41 and 29 pixels and by 60 and 40, so a window that came
        // back with its default geometry would fail on either.
        window->setGeometry(QRect(window->geometry().topLeft() + QPoint(41, 29), window->size() - QSize(60, 40)));
        placed = window->geometry();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return XServerFacts::windowState(quint32(window->winId())).geometry == placed; }, kToolWindowsWaitMs))
            << "the window manager never placed the window";
    }
    // Taken from the X server after the state has settled, so both cases can be compared the same
    // way when the window returns.
    const QRect before = XServerFacts::windowState(quint32(window->winId())).geometry;
    auto *field = window->findChild<QLineEdit *>(c.field);
    ASSERT_NE(field, nullptr) << "no field to type in";
    field->setFocus();
    QTest::keyClicks(field, u"tailscale 41"_s);
    // Typing leaves the cursor after the twelfth character. Moved to 4, it shows whether the
    // position itself was kept: a field that only had its text set again would have the cursor at
    // the end.
    field->setCursorPosition(4);
    // Kept now because winId() creates a native window when there is none. Calling it during the
    // wait below would bring back the very window whose release is being checked.
    const auto first = quint32(window->winId());

    window->close();
    // The release comes some time after close() returns, so all three are polled together: Qt's
    // window handle, the backing store, and the old id on the X server.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window->windowHandle() && !window->backingStore() && !XServerFacts::windowState(first).exists; },
        kToolWindowsWaitMs))
        << "the closed window still holds its window or backing store";

    c.open(app);
    ASSERT_EQ(windowsTitled(c.title).value(0), window) << "the opener made a new window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Read again, since the widget has been given a new native window and the earlier id no longer
    // exists.
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kToolWindowsWaitMs))
        << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::windowState(id).geometry == before; }, kToolWindowsWaitMs))
        << "came back at a different place";
    if (c.maximized)
        EXPECT_TRUE(window->isMaximized());
    else
        EXPECT_EQ(window->geometry(), placed);
    // The field the user typed in, or the one made in its place with the window's content.
    field = window->findChild<QLineEdit *>(c.field);
    // Looked up afresh, because the pointer from before the close may belong to a deleted widget.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"tailscale 41"_s);
    EXPECT_EQ(field->cursorPosition(), 4);
    // focusWidget() of the window names the child that holds its focus even while the window is
    // not the active one, so the check does not depend on activation.
    EXPECT_EQ(window->focusWidget(), field);
}

// Both rows use the same opener and field, so they differ only in how the window was left: placed
// by hand or maximized.
INSTANTIATE_TEST_SUITE_P(Windows,
    ClosedWindowReleaseTest,
    ::testing::Values(ReleaseCase { "MovedAndResized",
                          &AppDelegate::openRuzodaActivityWindow,
                          u"Velmora — Ruzoda Activity"_s,
                          u"LogFilter"_s,
                          false },
        ReleaseCase { "Maximized",
            &AppDelegate::openRuzodaActivityWindow,
            u"Velmora — Ruzoda Activity"_s,
            u"LogFilter"_s,
            true }),
    [](const ::testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

// Under Xvfb with openbox: the closed activity window gives back its view while hidden (the
// widgets and chart scenes with it) and comes back with one made anew on the same state: the
// range the user picked, the filter they typed and where they had scrolled, painted on the X
// server.
TEST_F(ToolWindowsTest, ReleasedActivityWindowComesBackWithTheRangeFilterAndScrollLeft)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const RunningWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "openbox did not manage the display";
    AppDelegate &app = m_harness.delegate();
    app.openRuzodaActivityWindow();
    QWidget *window = windowsTitled(u"Velmora — Ruzoda Activity"_s).value(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A QPointer, because this window, unlike those in the table test, must delete its view while
    // it is hidden.
    QPointer<RuzodaActivityView> view = window->findChild<RuzodaActivityView *>();
    ASSERT_NE(view, nullptr);
    auto *five = view->findChild<QToolButton *>(u"Range5m"_s);
    ASSERT_NE(five, nullptr);
    QTest::mouseClick(five, Qt::LeftButton);
    // Five minutes are 300 seconds. Checked before the close as well, so a click that had no
    // effect is not mistaken later for a lost setting.
    ASSERT_EQ(view->state().rangeSeconds(), 300);
    auto *filter = view->findChild<QLineEdit *>(u"LogFilter"_s);
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, u"photos"_s);
    QScrollBar *bar = view->scrollArea().verticalScrollBar();
    // The scroll range exists only once the content is laid out. With a maximum of 0 the saved
    // position would be 0, which a new view has anyway, and the check below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, kToolWindowsWaitMs)) << "nothing to scroll";
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();

    window->close();
    // Both must be gone before reopening; otherwise the opener could show the old view again and
    // the restored state would not have been tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull() && !window->windowHandle(); }, kToolWindowsWaitMs))
        << "the hidden window still holds its view";

    app.openRuzodaActivityWindow();
    ASSERT_EQ(windowsTitled(u"Velmora — Ruzoda Activity"_s).value(0), window) << "the opener made a new window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *again = window->findChild<RuzodaActivityView *>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->state().rangeSeconds(), 300);
    // The state object and the button are checked separately, since a new view could hold the
    // right range and still show another button as picked.
    EXPECT_TRUE(again->findChild<QToolButton *>(u"Range5m"_s)->isChecked());
    EXPECT_EQ(again->findChild<QLineEdit *>(u"LogFilter"_s)->text(), u"photos"_s);
    QScrollBar *againBar = again->scrollArea().verticalScrollBar();
    // Polled, because a scroll bar limits its value to its range, and the new view's range grows
    // only as its content is laid out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return againBar->value() == scrolled; }, kToolWindowsWaitMs))
        << "scrolled to " << againBar->value() << ", not " << scrolled;
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kToolWindowsWaitMs))
        << why.toStdString();
}

// The Help window lets go of its document once closed and released, and reads it again as it
// comes back: the same contents rows, the first of them selected, the document painted.
TEST_F(ToolWindowsTest, ClosedHelpLetsGoOfItsDocumentAndShowsTheSameAgainOnReturn)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    AppDelegate &app = m_harness.delegate();
    app.openHelpWindow();
    QWidget *window = windowsTitled(u"Velmora — Help"_s).value(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *help = window->findChild<HelpWindowView *>();
    ASSERT_NE(help, nullptr);
    // Searches the window on each call instead of keeping the buttons, because the release deletes
    // the rows and the return makes others.
    const auto rows = [window] {
        QStringList titles;
        for (const QAbstractButton *row : window->findChildren<QAbstractButton *>(u"contentsRow"_s))
            titles.append(row->text());
        return titles;
    };
    ASSERT_NE(help->document(), nullptr);
    // The contents are copied and the blocks counted while the document is loaded; after the
    // release the view has neither, and there would be nothing to compare with.
    const QList<HelpWindowView::TocEntry> toc = help->toc();
    const qsizetype blocks = help->blocks().size();
    const QStringList shownRows = rows();
    ASSERT_FALSE(toc.isEmpty());
    // One row per contents entry, so the later comparison of the row texts covers the whole
    // contents list.
    ASSERT_EQ(shownRows.size(), toc.size());

    window->close();
    // The document is let go as part of the release, not of the close itself, so the checks below
    // are valid only after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->windowHandle() && !window->backingStore(); }, kToolWindowsWaitMs))
        << "the closed window was never released";
    // The view itself stays alive here and gives up only its contents, which is why the plain
    // pointer is still used, both now and after the reopening.
    EXPECT_EQ(help->document(), nullptr);
    EXPECT_TRUE(help->blocks().isEmpty());
    EXPECT_TRUE(rows().isEmpty());

    app.openHelpWindow();
    ASSERT_EQ(windowsTitled(u"Velmora — Help"_s).value(0), window) << "the opener made a new window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(help->toc(), toc);
    EXPECT_EQ(help->blocks().size(), blocks);
    EXPECT_EQ(rows(), shownRows);
    // With the document read anew the selection is back at the first entry, so its anchor is taken
    // from the contents saved before the close.
    EXPECT_EQ(help->selectedAnchor(), std::optional(toc.first().anchor));
    ASSERT_NE(help->document(), nullptr);
    EXPECT_TRUE(help->document()->isVisible());
    // The widget checks above do not prove that anything was drawn, so the window is also looked
    // for on the screen by its new id.
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kToolWindowsWaitMs))
        << why.toStdString();
}

} // namespace
