// The settings window as a new user meets it through the real application: opened from the
// status menu, every tab looked at on the X server, the Dock switch tried, and the Apps
// shortcut turned off, on again with another combination and then pressed on the keyboard.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Junk/GlobalHotKey.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Preferences/Views/InterfacePane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/PreferencesView.h"
#include "Preferences/Views/ShortcutsPane.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;
using Policy = ActivationPolicy::Policy;

namespace
{

constexpr int kPreferencesWaitMs = 20000;

QWidget *shownPreferencesWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// A real click of the X server's pointer at the middle of `widget`.
bool clickPreferencesOnScreen(const QWidget &widget, const QPoint &at)
{
    return RealPointer::moveTo(widget, at) && RealPointer::click();
}

bool clickPreferencesOnScreen(const QWidget &widget)
{
    return clickPreferencesOnScreen(widget, widget.rect().center());
}

class PreferencesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPointer::missing());
        if (!GlobalHotKeys::shared().isAvailable())
            GTEST_SKIP() << "no X connection for key grabs";
        pointServicesAtClosedPort(m_env);
        // In the advanced interface the Apps shortcut opens the Apps window.
        UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s);
        ActivationPolicy::shared().setPolicy(Policy::Accessory);
        m_shots = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(m_shots);
    }

    // What the X server shows of `window`, kept as preferences-e2e-<name>.png; the share of it
    // that is black.
    double screenshot(QWidget *window, const QString &name)
    {
        QTest::qWait(150);
        const QRect area = window->frameGeometry();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
            area.height());
        EXPECT_TRUE(shot.save(m_shots + u"/preferences-e2e-"_s + name + u".png"_s));
        return XServerFacts::blackShare(window->geometry());
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
    QString m_shots;
};

TEST_F(PreferencesEndToEndTest, OpenSettingsLookAtEveryTabAndMoveTheAppsShortcut)
{
    AppDelegate &app = m_harness.delegate();
    app.setUpMainUI();
    ASSERT_TRUE(m_harness.appsHotKey->isRegistered()) << "Super+Space at first";

    // Settings… from the status menu.
    QWidget *window = openSettingsFromStatusMenu(app, kPreferencesWaitMs);
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->width(), 720);
    EXPECT_GE(window->height(), 540);
    auto *view = window->findChild<PreferencesView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tab(), PreferencesTab::Interface);
    QListWidget *sidebar = view->sidebarView()->sidebar();

    // The Dock switch, on and off: the Dock presence follows the stored value.
    auto *interface = qobject_cast<InterfacePane *>(view->sidebarView()->pane());
    ASSERT_NE(interface, nullptr);
    ASSERT_TRUE(clickPreferencesOnScreen(*interface->dockSwitch(), QPoint(8, interface->dockSwitch()->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return interface->dockSwitch()->isChecked(); }, kPreferencesWaitMs));
    ASSERT_TRUE(clickPreferencesOnScreen(*interface->dockSwitch(), QPoint(8, interface->dockSwitch()->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActivationPolicy::shared().policy() == Policy::Accessory; }, kPreferencesWaitMs));
    EXPECT_EQ(UserDefaults::shared().value(u"ShowAppsInDock"_s), QVariant(false));

    // Every tab, as the screen shows it.
    for (int row = 0; row < sidebar->count(); ++row) {
        const QString title = sidebar->item(row)->text();
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(clickPreferencesOnScreen(*sidebar->viewport(), sidebar->visualItemRect(sidebar->item(row)).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return PreferencesTabs::rawValue(view->tab()) == title; }, kPreferencesWaitMs));
        QString name = title.toLower();
        name.replace(u' ', u'-').remove(u'&');
        EXPECT_LT(screenshot(window, QString::number(row) + u'-' + name), 0.5) << "the window is painted";
    }

    // Shortcuts: the Apps shortcut off, on again, then "Super+Alt+A" (Super+Alt+A here).
    ASSERT_TRUE(clickPreferencesOnScreen(*sidebar->viewport(), sidebar->visualItemRect(sidebar->item(7)).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tab() == PreferencesTab::Shortcuts; }, kPreferencesWaitMs));
    auto *shortcuts = qobject_cast<ShortcutsPane *>(view->sidebarView()->pane());
    ASSERT_NE(shortcuts, nullptr);
    QCheckBox *appsSwitch = shortcuts->appsSwitch();
    // The new pane is on screen once its layout has placed the rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appsSwitch->isVisible() && appsSwitch->mapTo(window, QPoint()).x() > 0; },
        kPreferencesWaitMs));
    const QPoint box(8, appsSwitch->height() / 2);
    ASSERT_TRUE(clickPreferencesOnScreen(*appsSwitch, box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.appsHotKey->enabled(); }, kPreferencesWaitMs));
    EXPECT_FALSE(m_harness.appsHotKey->isRegistered());
    EXPECT_FALSE(shortcuts->appsMenu()->isEnabled());
    ASSERT_TRUE(clickPreferencesOnScreen(*appsSwitch, box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness.appsHotKey->enabled(); }, kPreferencesWaitMs));

    QComboBox *appsMenu = shortcuts->appsMenu();
    ASSERT_TRUE(clickPreferencesOnScreen(*appsMenu));
    QAbstractItemView *list = appsMenu->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, kPreferencesWaitMs));
    const int row = appsMenu->findText(u"Super+Alt+A"_s);
    ASSERT_GE(row, 0);
    const QModelIndex item = list->model()->index(row, 0);
    list->scrollTo(item);
    ASSERT_TRUE(clickPreferencesOnScreen(*list->viewport(), list->visualRect(item).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness.appsHotKey->presetID() == 3; }, kPreferencesWaitMs));
    EXPECT_EQ(UserDefaults::shared().value(u"AppsHotKeyPreset"_s).toInt(), 3);
    EXPECT_TRUE(m_harness.appsHotKey->isRegistered());
    EXPECT_LT(screenshot(window, u"shortcuts-after"_s), 0.5);

    // The new combination, pressed on the keyboard, opens the Apps window.
    ASSERT_EQ(shownPreferencesWindow(u"Velmora — Apps"_s), nullptr);
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+alt+a"_s }));
    QWidget *apps = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (apps = shownPreferencesWindow(u"Velmora — Apps"_s)) != nullptr; }, kPreferencesWaitMs));
    apps->close();
    window->close();
}

} // namespace
