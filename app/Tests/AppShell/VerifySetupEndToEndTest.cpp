// A user with the service running on a marked drive checks the setup through the real
// application on the X server: "Verify Setup…" from the simple window's More menu runs the
// sweep against the real service, its status files and the signed manifest of a local server;
// a pulled drive shows after "Re-scan", and an unfinished app move is discarded after the
// confirmation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "AppCatalogue/AppCopyIdentity.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppShell/AppShellHarness.h"
#include "Foundation/AppVersion.h"
#include "AppShell/GatePresses.h"
#include "Foundation/ProductKeys.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/StatusItem.h"
#include "Service/Installer.h"
#include "Service/StatusModel.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Space/VerifyConfigurationModel.h"
#include "Space/Views/VerifyConfigurationView.h"
#include "Support/DriveFixture.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kVerifyWaitMs = 60000;
const QString kVerifyTitle = u"Velmora — Verify Configuration"_s;

using VerifyKind = VerifyConfigurationModel::CheckStatus::Kind;

// The titles of the windows on screen, for a failure's message.
std::string shownWindowTitles()
{
    QStringList titles;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            titles << window->windowTitle() + u" ("_s + QString::fromLatin1(window->metaObject()->className()) + u')';
    }
    return titles.join(u", "_s).toStdString();
}

QWidget *shownVerifyWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == kVerifyTitle)
            return window;
    }
    return nullptr;
}

// A real click once the application has seen the pointer over the widget; a layout still
// settling may move the widget away from the pointer, so it is aimed at again.
bool clickOnScreen(const QWidget &widget, std::optional<QPoint> at = {})
{
    for (int aim = 0; aim < 20; ++aim) {
        if (!RealPointer::moveTo(widget, at.value_or(widget.rect().center())))
            return false;
        if (QTest::qWaitFor([&] { return widget.underMouse(); }, 500))
            return RealPointer::click();
    }
    return false;
}

QString verifyRowDetail(const QWidget &view, const QString &id)
{
    const auto *row = view.findChild<QWidget *>(u"row:"_s + id);
    const auto *detail = row ? row->findChild<QLabel *>(u"detail"_s) : nullptr;
    return detail ? detail->text() : QString();
}

VerifyConfigurationModel::CheckStatus verifyRowStatus(const QString &id)
{
    for (const VerifyConfigurationModel::Check &check : VerifyConfigurationModel::shared().checks()) {
        if (check.id == id)
            return check.status;
    }
    return {};
}

class VerifySetupEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPointer::missing());
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening());
        pointServicesAtClosedPort(m_env);
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // Readable protected locations: the access prompt stays away.
        writeFile(m_home.file(u"protected/TCC.db"_s), "granted");
        m_env.set("VELMORA_TEST_FDA_PROBES", m_home.file(u"protected/TCC.db"_s));
        GatePresses::setLegalAccepted(true);
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s));
        ASSERT_TRUE(UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true));

        // The service as the installer leaves it, on the drive's marked folder, with two
        // rules and a loop that ticks every 2 s; a pulled drive gets one quick remount try.
        installBundledScripts(m_home.path());
        const QString base = ScriptHarness::markWorkingFolder(m_drive.path());
        writeFile(m_home.file(u".velmora/velmora.conf"_s),
            (u"NVMe=\""_s + m_drive.path() + u"\"\nBASE=\""_s + base
                + u"\"\nWATCH_INTERVAL_SECS=2\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s + m_rules)
                .toUtf8());
        const Installer installer;
        writeFile(installer.plistPath(), installer.launchAgentText());
        m_service = std::make_unique<LoadedService>(installer.plistPath());
        ASSERT_TRUE(m_service->isRunning());
        // This very version in a manifest signed with the key this build checks.
        m_server.setFallback({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(ManifestSigner::body(AppVersion::currentAppVersion()),
                QString::fromUtf8(ProductSettings::kManifestFallbackSigningKey)) });
        m_shots = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(m_shots);
    }

    void TearDown() override
    {
        m_service.reset();
    }

    // What the X server shows of `window`, kept as screenshots/verify-e2e-<name>.png.
    void screenshot(QWidget *window, const QString &name)
    {
        window->repaint();
        // On top, and the screen shows it as it paints itself now, not an older picture.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return XServerFacts::shownPainted(window) && XServerFacts::sameAsPainted(window) > 0.9; },
            kVerifyWaitMs));
        WidgetChecks::saveScreenImage(u"verify-e2e-"_s + name, window->frameGeometry());
    }

    // Clicks a widget of the simple window's scaled content where the user sees it.
    static bool clickContent(SimpleRootView *root, QWidget *widget)
    {
        QWidget *viewport = root->graphicsView()->viewport();
        const QPoint at = viewport->mapFromGlobal(root->mapContentToGlobal(widget, QRectF(widget->rect()).center()));
        return clickOnScreen(*viewport, at);
    }

    // Scrolls the check's rows until `widget` is wholly in view.
    static bool scrolledTo(QWidget &view, QWidget &widget)
    {
        auto *scroll = view.findChild<QScrollArea *>();
        return scroll && WidgetChecks::scrolledIntoView(*scroll, widget, kVerifyWaitMs);
    }

    // A sweep started by "Re-scan", waited for to its end.
    bool rescan(QWidget &view)
    {
        auto *button = view.findChild<QPushButton *>(u"rescan"_s);
        VerifyConfigurationModel &model = VerifyConfigurationModel::shared();
        const std::optional<QDateTime> before = model.lastRunAt();
        return button && QTest::qWaitFor([&] { return button->isEnabled(); }, kVerifyWaitMs) && clickOnScreen(*button)
            && QTest::qWaitFor([&] { return !model.isRunning() && model.lastRunAt() != before; }, kVerifyWaitMs);
    }

    // Opens "Verify Setup…" from the simple window's More menu as the user does; the window's
    // view once its first sweep has ended, else none.
    VerifyConfigurationView *openFromTheMoreMenu(AppDelegate &app)
    {
        const auto failed = [](const char *step) -> VerifyConfigurationView * {
            ADD_FAILURE() << "not reached: " << step << "; on screen: " << shownWindowTitles();
            return nullptr;
        };
        QWidget *icon = nullptr;
        if (!QTest::qWaitFor([&] { return (icon = WidgetChecks::trayIconWindow()) != nullptr; }, kVerifyWaitMs)
            || !QTest::qWaitFor([&] { return app.statusItem()->geometry().isValid(); }, kVerifyWaitMs)
            || !clickOnScreen(*icon)
            || !QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kVerifyWaitMs)
            || !QTest::qWaitForWindowExposed(app.simpleWindow()))
            return failed("the simple window");
        auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
        StatusModel &status = *app.model();
        if (!root || !QTest::qWaitFor([&] { return status.status() && status.status()->mounted; }, kVerifyWaitMs))
            return failed("the service's status write");
        if (!clickContent(root, root->content()->moreButton()))
            return failed("the More button");
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                kVerifyWaitMs)
            || !QTest::qWaitForWindowExposed(menu))
            return failed("the More menu");
        QAction *verify = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Verify Setup…"_s)
                verify = action;
        }
        if (!verify || !clickOnScreen(*menu, menu->actionGeometry(verify).center()))
            return failed("Verify Setup…");
        QWidget *window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = shownVerifyWindow()) != nullptr; }, kVerifyWaitMs)
            || !QTest::qWaitForWindowExposed(window))
            return failed("the Verify window");
        VerifyConfigurationModel &model = VerifyConfigurationModel::shared();
        auto *view = window->findChild<VerifyConfigurationView *>();
        if (!view || !QTest::qWaitFor([&] { return model.lastRunAt() && !model.isRunning(); }, kVerifyWaitMs))
            return failed("the first sweep");
        return view;
    }

    // The config's rules, as the fixture's service reads them.
    QString m_rules = u"RULES=(\n"
                      u"  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n"
                      u"  \"archive_old | $HOME/Desktop | Desktop-Archive | 60 |\"\n)\n"_s;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    DriveFixture m_drive { { .sizeMiB = 32 } };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    std::unique_ptr<LoadedService> m_service;
    QString m_shots;
};

TEST_F(VerifySetupEndToEndTest, TheSweepIsHealthyAPulledDriveShowsAndAnUnfinishedMoveIsDiscarded)
{
    AppShellHarness harness;
    AppDelegate &app = harness.delegate();
    app.runStartupGates();
    StatusModel &status = *app.model();

    // Every change of the rows during the sweep: never more than one row checking at once.
    VerifyConfigurationModel &model = VerifyConfigurationModel::shared();
    QStringList checkedInTurn;
    int mostCheckingAtOnce = 0;
    QObject::connect(&model, &VerifyConfigurationModel::checksChanged, &model, [&] {
        int checking = 0;
        for (const VerifyConfigurationModel::Check &check : model.checks()) {
            if (check.status.kind != VerifyKind::Checking)
                continue;
            ++checking;
            if (checkedInTurn.isEmpty() || checkedInTurn.last() != check.id)
                checkedInTurn << check.id;
        }
        mostCheckingAtOnce = std::max(mostCheckingAtOnce, checking);
    });

    // More, "Verify Setup…": the window opens and sweeps by itself.
    VerifyConfigurationView *view = openFromTheMoreMenu(app);
    ASSERT_NE(view, nullptr);
    QWidget *window = view->window();
    auto *summary = view->findChild<QLabel *>(u"summary"_s);
    ASSERT_NE(summary, nullptr);
    QStringList ids;
    for (const VerifyConfigurationModel::Check &check : model.checks())
        ids << check.id;
    EXPECT_EQ(checkedInTurn, ids) << "each row in its turn: " << checkedInTurn.join(u", "_s).toStdString();
    EXPECT_EQ(mostCheckingAtOnce, 1);
    for (const VerifyConfigurationModel::Check &check : model.checks()) {
        EXPECT_EQ(check.status.kind, VerifyKind::Ok)
            << check.id.toStdString() << ": " << check.status.detail.toStdString();
        EXPECT_EQ(verifyRowDetail(*view, check.id), check.status.detail) << check.id.toStdString();
    }
    EXPECT_EQ(summary->text(), u"Everything looks healthy."_s);
    EXPECT_EQ(verifyRowDetail(*view, u"appConfig"_s), u"2 rules and 0 tracked apps are loaded."_s);
    EXPECT_TRUE(verifyRowDetail(*view, u"updateProfile"_s).startsWith(u"You're on the latest version"_s));
    screenshot(window, u"1-healthy"_s);

    // The drive is pulled; once the service has written so, "Re-scan" flags the drive's row.
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.status() && !status.status()->mounted; }, kVerifyWaitMs))
        << "the service's next status write";
    ASSERT_TRUE(rescan(*view));
    EXPECT_EQ(verifyRowStatus(u"nvmeFolder"_s).kind, VerifyKind::NeedsAttention);
    EXPECT_EQ(verifyRowDetail(*view, u"nvmeFolder"_s), u"Your NVMe drive isn't mounted right now."_s);
    EXPECT_EQ(summary->text(), u"1 item need attention."_s);
    auto *driveRow = view->findChild<QWidget *>(u"row:nvmeFolder"_s);
    ASSERT_NE(driveRow, nullptr);
    ASSERT_TRUE(scrolledTo(*view, *driveRow));
    screenshot(window, u"2-drive-pulled"_s);

    // Back in, with a move that stopped half-way: its partial copy on the drive.
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.status() && status.status()->mounted; }, kVerifyWaitMs));
    const QString partial = m_drive.path() + u"/VELM-Lab/Half.app"_s;
    ASSERT_TRUE(QDir().mkpath(partial + u"/Contents"_s));
    writeFile(partial + u"/Contents/partial.bin"_s, "half");
    AppMoveManifest record;
    record.id = QUuid::createUuid();
    record.originalPath = m_home.file(u"Applications/Half.app"_s);
    record.nvmePath = partial;
    record.displayName = u"Half"_s;
    record.phase = AppMovePhase::Failed;
    record.startedAt = QDateTime::currentDateTimeUtc();
    // As the engine records the copy it made, by its identity.
    const std::optional<AppCopyIdentity> made = appCopyIdentity(partial);
    ASSERT_TRUE(made.has_value());
    recordCopyIdentity(record, *made);
    AppManifestStore::shared().save(record);
    ASSERT_TRUE(rescan(*view));
    auto *appRow = view->findChild<QWidget *>(u"row:appRelocator"_s);
    ASSERT_NE(appRow, nullptr);
    QPushButton *resume = nullptr;
    QPushButton *discard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            resume = appRow->findChild<QPushButton *>(u"action:resume"_s);
            discard = appRow->findChild<QPushButton *>(u"action:discard"_s);
            return resume && discard && resume->isVisible() && discard->isVisible();
        },
        kVerifyWaitMs));
    EXPECT_EQ(resume->text(), u"Resume"_s);
    EXPECT_EQ(discard->text().remove(u'&'), u"Discard  clean"_s);
    ASSERT_TRUE(scrolledTo(*view, *discard));
    screenshot(window, u"3-unfinished-move"_s);

    // "Discard & clean", confirmed: the partial copy and the record go, the toast says so.
    ASSERT_TRUE(clickOnScreen(*discard));
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = view->findChild<QMessageBox *>(u"confirmation"_s)) && alert->isVisible(); },
        kVerifyWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->windowTitle(), u"Discard unfinished moves?"_s);
    EXPECT_TRUE(alert->text().startsWith(u"Velmora will remove the records of any moves that didn't finish"_s))
        << alert->text().toStdString();
    screenshot(alert, u"4-confirm"_s);
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *button : alert->buttons()) {
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    const QPointer<QMessageBox> closing(alert);
    ASSERT_TRUE(clickOnScreen(*confirm));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, kVerifyWaitMs)) << "the alert is gone";
    auto *toast = appRow->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast->isVisible() && toast->text() == u"Discard complete: cleaned 1 leftover."_s; },
        kVerifyWaitMs))
        << toast->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(m_drive.path() + u"/VELM-Lab/.tandrel-managed"_s)) << "the drive's folder stays";
    EXPECT_TRUE(AppManifestStore::shared().loadAll().empty());
    screenshot(window, u"5-discarded"_s);
    EXPECT_EQ(harness.exits, 0);
}

// Right after a set-up that proposed nothing: the config's rules are the installer's empty
// list and the generated rules' file holds "[]", which is healthy. A missing file, or one that
// does not read as a list, is what needs attention.
class VerifyFreshSetUpEndToEndTest : public VerifySetupEndToEndTest
{
protected:
    VerifyFreshSetUpEndToEndTest()
    {
        m_rules = u"RULES=()\n"_s;
    }
};

TEST_F(VerifyFreshSetUpEndToEndTest, AnEmptyRulesListIsHealthyAndOnlyAMissingOrUnreadableFileIsNot)
{
    const QString rulesFile = m_home.file(u".velmora/state/generated-rules.json"_s);
    writeFile(rulesFile, "[]\n");
    AppShellHarness harness;
    AppDelegate &app = harness.delegate();
    app.runStartupGates();
    VerifyConfigurationView *view = openFromTheMoreMenu(app);
    ASSERT_NE(view, nullptr);
    auto *summary = view->findChild<QLabel *>(u"summary"_s);
    ASSERT_NE(summary, nullptr);
    for (const VerifyConfigurationModel::Check &check : VerifyConfigurationModel::shared().checks()) {
        EXPECT_EQ(check.status.kind, VerifyKind::Ok)
            << check.id.toStdString() << ": " << check.status.detail.toStdString();
    }
    EXPECT_EQ(verifyRowDetail(*view, u"appConfig"_s), u"0 rules and 0 tracked apps are loaded."_s);
    EXPECT_EQ(summary->text(), u"Everything looks healthy."_s);
    screenshot(view->window(), u"6-fresh-set-up"_s);

    struct Case {
        const char *name;
        std::optional<QByteArray> content;
    };
    for (const Case &c : { Case { "missing", std::nullopt }, Case { "not a list", QByteArray("{\"rules\": [") } }) {
        SCOPED_TRACE(c.name);
        QFile::remove(rulesFile);
        if (c.content)
            writeFile(rulesFile, *c.content);
        ASSERT_TRUE(rescan(*view));
        EXPECT_EQ(verifyRowStatus(u"appConfig"_s).kind, VerifyKind::NeedsAttention);
        EXPECT_EQ(verifyRowDetail(*view, u"appConfig"_s), u"Rules file is empty or unreachable."_s);
        EXPECT_EQ(summary->text(), u"1 item need attention."_s);
    }
    EXPECT_EQ(harness.exits, 0);
}

} // namespace
