// A self-backup and its restore as a new user makes them through the real application on the
// X server: Settings from the status menu, the Advanced tab scrolled down with the wheel,
// "Backup now" run by the real service script onto a real drive, the new day restored after
// the confirmation, and the previous settings found beside the restored ones. The Updates tab
// is looked at too, against a signed manifest on a local server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ProductKeys.h"
#include "Preferences/Views/AdvancedPane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/PreferencesView.h"
#include "Preferences/Views/SelfBackupBox.h"
#include "Preferences/Views/UpdatesSupportPane.h"
#include "Relocation/BackupStore.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/XServerFacts.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSettingsWaitMs = 30000;
constexpr int kBackupWaitMs = 120000;

// A real click once the application has seen the pointer over the widget. A page whose
// layout is still settling may move the widget away from the pointer: it is aimed at again.
bool clickOnScreen(const QWidget &widget, const QPoint &at)
{
    for (int aim = 0; aim < 20; ++aim) {
        if (!RealPointer::moveTo(widget, at))
            return false;
        if (QTest::qWaitFor([&] { return widget.underMouse(); }, 500))
            return RealPointer::click();
    }
    return false;
}

bool clickOnScreen(const QWidget &widget)
{
    return clickOnScreen(widget, widget.rect().center());
}

// Whole inside the scroll area's viewport.
bool inView(const QWidget &widget, const QScrollArea &scroll)
{
    const QRect shown(widget.mapTo(scroll.viewport(), QPoint()), widget.size());
    return scroll.viewport()->rect().contains(shown);
}

class SelfBackupEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPointer::missing());
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(TestCa::shared().isValid());
        ASSERT_TRUE(m_server.isListening());
        pointServicesAtClosedPort(m_env);
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        m_env.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_env.set("VELMORA_TEST_OPENED_ADDRESSES", m_home.file(u"opened"_s));
        // An installed service on a real drive: the script, its settings and the drive's marker.
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\n"_s);
        ScriptHarness::markWorkingFolder(m_drive.path());
        ASSERT_TRUE(m_script.installForApplication(m_env));
        writeFile(m_home.file(u".velmora/state/status.json"_s), statusFile(m_drive.path(), true, true));
        // A newer release in a manifest signed with the key this build checks.
        m_server.setFallback({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(
                ManifestSigner::body(u"99.0.0"_s), QString::fromUtf8(ProductSettings::kManifestFallbackSigningKey)) });
        m_shots = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(m_shots);
    }

    void screenshot(QWidget *window, const QString &name)
    {
        // Taken once the X server shows the window painted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::blackShare(window->geometry()) < 0.5; }, 10000))
            << "the window is painted";
        QCoreApplication::processEvents();
        const QRect area = window->frameGeometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(shot.save(m_shots + u"/self-backup-e2e-"_s + name + u".png"_s));
    }

    // Turns the wheel over the pane's scroll bar (not over a slider of the page, which would
    // take the wheel for itself) until `target` is whole in view.
    static bool scrollIntoView(const QScrollArea &scroll, const QWidget &target)
    {
        const QScrollBar &bar = *scroll.verticalScrollBar();
        // One notch at a time, each waited for, so no notch is still on its way once the
        // target is in view.
        // A target taller than the view is taken as far as the page goes.
        while (!inView(target, scroll) && bar.value() < bar.maximum()) {
            const int before = bar.value();
            if (!bar.isVisible() || !RealPointer::moveTo(bar, bar.rect().center())
                || !RealPointer::wheel(RealPointer::Wheel::Down, 1)
                || !QTest::qWaitFor([&] { return bar.value() != before; }, 5000))
                return false;
        }
        return inView(target, scroll) || bar.value() == bar.maximum();
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    ScriptHarness m_script { m_home };
    DriveFixture m_drive { { .sizeMiB = 32 } };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    AppShellHarness m_harness;
    QString m_shots;
};

TEST_F(SelfBackupEndToEndTest, BackUpFromSettingsThenRestoreItAndFindThePreviousSettingsKept)
{
    AppDelegate &app = m_harness.delegate();
    app.setUpMainUI();

    QWidget *window = openSettingsFromStatusMenu(app, kSettingsWaitMs);
    ASSERT_NE(window, nullptr);
    auto *view = window->findChild<PreferencesView *>();
    ASSERT_NE(view, nullptr);
    QListWidget *sidebar = view->sidebarView()->sidebar();
    const auto openTab = [&](PreferencesTab tab) {
        const auto &tabs = view->sidebarView()->tabs();
        const int row = int(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin());
        return clickOnScreen(*sidebar->viewport(), sidebar->visualItemRect(sidebar->item(row)).center())
            && QTest::qWaitFor([&] { return view->tab() == tab; }, kSettingsWaitMs);
    };

    // Advanced, scrolled down to the self-backups: the drive has none yet.
    ASSERT_TRUE(openTab(PreferencesTab::Advanced));
    auto *advanced = qobject_cast<AdvancedPane *>(view->sidebarView()->pane());
    ASSERT_NE(advanced, nullptr);
    SelfBackupBox *box = advanced->selfBackupBox();
    const QString root = perMacFolder(m_drive.path()) + u"/Velmora-Backup"_s;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return box->emptyText().startsWith(u"NVMe is mounted but no backup folder exists yet at "_s + root); },
        kSettingsWaitMs))
        << box->emptyText().toStdString();
    auto *scroll = advanced->findChild<QScrollArea *>(u"paneScroll"_s);
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scrollIntoView(*scroll, *box->backupNowButton()));

    // "Backup now": the real script writes today's backup, which the list then shows.
    ASSERT_TRUE(clickOnScreen(*box->backupNowButton()));
    const QString day = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->manualResult().isEmpty(); }, kBackupWaitMs));
    EXPECT_EQ(box->manualResult(), u"Self-backup written to: "_s + root + u'/' + day);
    ASSERT_EQ(box->rowDays(), QStringList { day });
    const QByteArray backedUp = FileChecks::contentOf(m_home.file(u".velmora/velmora.conf"_s));
    EXPECT_EQ(FileChecks::contentOf(root + u'/' + day + u"/velmora.conf"_s), backedUp);

    // The user edits the settings, then thinks better of it and restores today's backup.
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    const QByteArray edited = backedUp + "WATCH_INTERVAL_SECS=5\n";
    writeFile(conf, edited);
    QPushButton *restore = box->restoreButtons().value(0);
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(scrollIntoView(*scroll, *restore));
    ASSERT_TRUE(clickOnScreen(*restore));
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = box->restoreAlert()) && alert->isVisible(); }, kSettingsWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    screenshot(alert, u"confirm"_s);
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == u"Restore from "_s + day)
            confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickOnScreen(*confirm));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !box->restoreMessage().isEmpty() || !box->restoreError().isEmpty(); }, kSettingsWaitMs));
    EXPECT_TRUE(box->restoreMessage().startsWith(u"Restored from "_s + day + u". "_s))
        << box->restoreError().toStdString();

    // The backup's settings are in place; the edited ones wait beside them.
    EXPECT_EQ(FileChecks::contentOf(conf), backedUp);
    const QStringList kept =
        QDir(m_home.file(u".velmora"_s)).entryList({ u"velmora.conf.pre-restore-*"_s }, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(FileChecks::contentOf(m_home.file(u".velmora/"_s) + kept[0]), edited);
    // Down to the end of the page, where the outcome shows.
    ASSERT_TRUE(scrollIntoView(*scroll, *box));
    screenshot(window, u"advanced-restored"_s);

    // The Updates tab, checked against the manifest as it opens.
    const qsizetype requests = m_server.requestCount();
    ASSERT_TRUE(openTab(PreferencesTab::UpdatesSupport));
    auto *updates = qobject_cast<UpdatesSupportPane *>(view->sidebarView()->pane());
    ASSERT_NE(updates, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates->statusTitle() == u"Update available"_s; }, kSettingsWaitMs))
        << updates->errorText().toStdString();
    EXPECT_EQ(m_server.requestCount(), requests + 1) << "one fetch for the showing";
    EXPECT_EQ(updates->downloadButton()->text(), u"Download 99.0.0"_s);
    screenshot(window, u"updates"_s);
    window->close();
}

} // namespace
