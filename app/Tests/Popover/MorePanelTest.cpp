// The More panel over a real status model: its rows by the status file and the stores, each
// row's action, the submenus, the update check against a local HTTPS server, the start-at-login
// switch, the transient message and the four confirmations.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Foundation/LoginItem.h"
#include "Cloud/CloudRoots.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/Relauncher.h"
#include "Platform/AppBus.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "PopoverFixture.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/MorePanel.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"
#include "Support/HomeJobsOptions.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Updates/AutoUpdater.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;
using MoreMenu::Action;
using Confirmation = ContentView::Confirmation;

namespace
{

constexpr int kMoreWaitMs = 20000;

// Separators are written as "---", so that comparing the list also checks where the dividers stand
// and not just the order of the items.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << (a->isSeparator() ? u"---"_s : a->text());
    return texts;
}

// The whole text must match, including the ellipsis and any state sign such as the cross after
// "Start at login". The first match wins when two items share a text.
QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

// What the display server shows of a window, once it is mapped and its pending paints are done.
void shootMoreWindow(QWidget *window, const QString &name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kMoreWaitMs));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    WidgetChecks::saveScreenImage(name, window->frameGeometry());
}

QPushButton *boxButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

} // namespace

// The panel's actions are replaced by callbacks that only record their names, so a test can
// compare m_opened with what a click should have asked for. The stores behind the rows are real
// objects that read from the test's home folder and from the local server.
class MorePanelTest : public PopoverFixture
{
protected:
    void SetUp() override
    {
        PopoverFixture::SetUp();
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // rclone reads its configuration from this path, and configureAccounts() writes the
        // accounts there. The accounts of whoever runs the tests stay out of the counts.
        m_env.set("RCLONE_CONFIG", m_home.file(u".config/rclone/rclone.conf"_s));
        writeTestFile(m_bundle.path() + u"/Contents/Info.plist"_s,
            R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + ManifestSigner::infoPlist(u"2.0.0"_s, m_key).toUtf8()
                + "\n</dict>\n</plist>\n");
        // The opener records what it was asked to open and how the More panel stood then.
        writeTestFile(m_bundle.path() + u"/Contents/Resources/tools/open"_s,
            "#!/bin/bash\nprintf '%s\\n' \"$*\" >>\"$HOME/open.log\"\n", true);
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        m_jobs = std::make_unique<BackgroundJobsStore>(homeJobsOptions(m_home, [] { return QDateTime::currentDateTime(); }));
        m_customise = [this](ContentViewActions &a, ContentViewStores &s) {
            // Builds one recording callback per name. Besides the name it notes whether the panel
            // was visible at the moment of the call, which is how tests prove that the panel
            // closes before the action runs and not after it.
            const auto opener = [this](const QString &name) {
                return [this, name] {
                    m_opened << name;
                    // The panel may not have been created yet, and a missing panel counts as
                    // closed.
                    m_panelOpenWhenOpened << (m_view->morePanel() && m_view->morePanel()->isVisible());
                };
            };
            a.chooseDrive = opener(u"choose drive"_s);
            a.transferToNewDrive = opener(u"transfer drive"_s);
            a.backUpDrive = opener(u"backup drive"_s);
            a.openCloudAccounts = opener(u"cloud accounts"_s);
            a.openSetupWizard = opener(u"setup wizard"_s);
            a.openUninstaller = opener(u"uninstaller"_s);
            a.openSettings = opener(u"settings"_s);
            a.switchToSimpleMode = opener(u"simple mode"_s);
            a.openCharts = opener(u"charts"_s);
            a.openJobInsights = opener(u"job insights"_s);
            a.openFeedback = opener(u"feedback"_s);
            a.openRestorePoints = opener(u"restore points"_s);
            a.openVerifyConfiguration = opener(u"verify configuration"_s);
            // Title and document name are joined into one string, so that a swapped or mismatched
            // pair shows up in a single comparison.
            a.openLegalDocument = [this](const QString &title, const QString &name) {
                m_legal << title + u" | "_s + name;
            };
            s.openLocalSnapshots = opener(u"local snapshots"_s);
            s.loginItem = &m_login;
            s.manifestFetcher = m_fetcher.get();
            s.remoteManager = &m_remotes;
            s.cloudRoots = &m_roots;
            s.backgroundJobs = m_jobs.get();
            s.autoUpdater = &m_updater;
            // Asked through a callback, so a test can flip m_bridgeEnabled between two openings of
            // the panel without building the view again.
            s.bridgeEnabled = [this] { return m_bridgeEnabled; };
        };
        // These two rows are announced on the bus instead of calling an action. The observer adds
        // the bus name to m_opened only, so m_panelOpenWhenOpened gets no entry for them.
        for (const char *name : { "Velmora.openRuzodaDevices", "Velmora.openRuzodaActivity" }) {
            const QString bus = QString::fromLatin1(name);
            AppBus::shared().observe(bus, &m_busContext, [this, bus](const BusNotification &) { m_opened << bus; });
        }
    }

    void TearDown() override
    {
        // Tests install a quit request that refers to a counter on their own stack. It is cleared
        // here because that counter is gone once the test body has returned.
        Relauncher::setQuitRequest({});
        PopoverFixture::TearDown();
    }

    MorePanel *openMore()
    {
        // Reopening right after a close waits out the panel's reopen guard.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Toggles only while the panel is hidden, since toggling a visible one would close it.
            // When the guard swallows an attempt, the next round of the wait tries again.
            if (!m_view->morePanel() || !m_view->morePanel()->isVisible())
                m_view->toggleMoreMenu();
            return m_view->morePanel() && m_view->morePanel()->isVisible();
        }, kMoreWaitMs));
        return m_view->morePanel();
    }

    // Passing nothing removes the status file, which is the state before any status was written.
    // The view is built on the first call only; later calls change the file and let the existing
    // view follow the refreshed model.
    void showWithStatus(const std::optional<nlohmann::json> &status)
    {
        if (status)
            writeStatus(*status);
        else
            removeStatus();
        refreshModel();
        if (!m_view)
            showContent();
    }

    // `count` accounts of the user's, then the application's own by these names.
    void configureAccounts(int count, const QList<QByteArray> &own = {})
    {
        // Every account is a section of type local, so no credentials or network are involved.
        // With a count of 2 and one own name X, the file holds [account0], [account1] and [X].
        QByteArray config;
        for (int i = 0; i < count; ++i)
            config += "[account" + QByteArray::number(i) + "]\ntype = local\n\n";
        for (const QByteArray &name : own)
            config += "[" + name + "]\ntype = local\n\n";
        writeTestFile(m_home.file(u".config/rclone/rclone.conf"_s), config);
        const QString helper = RemoteManager::helperScriptPath();
        // QFile::copy() refuses to overwrite an existing file, and this helper is called several
        // times within one test, so the earlier copy has to go first.
        QFile::remove(helper);
        QDir().mkpath(QFileInfo(helper).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/rclone-helper.sh"_s, helper));
        // The refresh finishes asynchronously. The wait keeps this function, and with it the flag
        // the continuation writes to, alive until the list of remotes is up to date.
        bool done = false;
        m_remotes.refresh().then(&m_busContext, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kMoreWaitMs));
    }

    // Signed with the key that SetUp() wrote into the bundle's Info.plist, beside version 2.0.0.
    // An answer for 2.0.0 therefore means "up to date", and a higher one means an update.
    void serveSigned(const QString &version)
    {
        m_server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(ManifestSigner::body(version), m_key) });
    }

    const QString m_key = ManifestSigner::freshKey();
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
    std::unique_ptr<BackgroundJobsStore> m_jobs;
    // The desktop entry lies in the test's home folder, so switching start at login leaves the
    // real autostart folder alone. The start-at-login test looks for this same path.
    LoginItem m_login { nullptr, m_home.file(u".config/autostart/velmora.desktop"_s) };
    RemoteManager m_remotes;
    CloudRoots m_roots;
    AutoUpdater m_updater;
    bool m_bridgeEnabled = false;
    QObject m_busContext;
    // One entry per recorded callback, true when the panel was still visible as the callback ran.
    // Cleared together with m_opened, so that the two describe the same action.
    QList<bool> m_panelOpenWhenOpened;
    QStringList m_legal;
};

TEST_F(MorePanelTest, DriveRowsFollowTheStatusFile)
{
    struct Case {
        const char *name;
        std::optional<bool> marked; // none: no status file
        bool mounted;
        QStringList driveRows;
        bool remountEnabled;
        bool ejectEnabled;
    };
    const QStringList markedRows { u"Transfer Drive\u2026"_s, u"Backup Drive\u2026"_s };
    const QStringList unmarkedRows { u"Choose Drive\u2026"_s };
    // Three rules lie behind the table. The marker alone picks the drive rows. Eject needs a
    // mounted drive. Remount is off only when the drive is both marked and mounted, so a mounted
    // drive without the marker offers both commands.
    const Case cases[] = {
        { "no status", std::nullopt, false, unmarkedRows, true, false },
        { "marked and mounted", true, true, markedRows, false, true },
        { "marked, not mounted", true, false, markedRows, true, false },
        { "mounted, not marked", false, true, unmarkedRows, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<nlohmann::json> status;
        if (c.marked) {
            status = healthyStatus();
            (*status)["marker_ok"] = *c.marked;
            (*status)["mounted"] = c.mounted;
        }
        showWithStatus(status);
        MorePanel *panel = openMore();
        ASSERT_TRUE(panel);
        const QStringList titles = panel->rowTitles();
        // The drive rows come first and differ in number: two for a marked drive, one otherwise.
        // The three rows shared by all cases therefore start at index 2 or at index 1.
        EXPECT_EQ(titles.mid(0, c.driveRows.size()), c.driveRows);
        EXPECT_EQ(titles.mid(c.driveRows.size(), 3),
            (QStringList { u"Remount NVMe"_s, u"Eject NVMe"_s, u"Unpair External Drive\u2026"_s }));
        // The rows exclude each other, and a row that does not apply is absent rather than
        // disabled. A missing status file counts as unmarked.
        EXPECT_EQ(panel->row(Action::TransferDrive) != nullptr, c.marked.value_or(false));
        EXPECT_EQ(panel->row(Action::ChooseDrive) != nullptr, !c.marked.value_or(false));
        EXPECT_EQ(panel->row(Action::Remount)->isEnabled(), c.remountEnabled);
        EXPECT_EQ(panel->row(Action::Eject)->isEnabled(), c.ejectEnabled);
        const QColor red = PopoverPalette::colour(PopoverColour::Red, panel->palette());
        const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, panel->palette());
        // Eject is red only while it can be used. Unpair, checked next, stays red in every case.
        EXPECT_EQ(panel->row(Action::Eject)->foreground(), c.ejectEnabled ? red : secondary);
        EXPECT_EQ(panel->row(Action::Unpair)->foreground(), red);
        EXPECT_EQ(panel->row(Action::LocalSnapshots)->foreground(),
            PopoverPalette::colour(PopoverColour::Indigo, panel->palette()));
        panel->close();
    }
}

TEST_F(MorePanelTest, BusyRowsShowTheirSpinnerUntilTheCommandEnds)
{
    nlohmann::json status = healthyStatus();
    status["mounted"] = false;
    showWithStatus(status);

    // The command is held before the click, so it cannot finish before the test has seen the
    // spinner. It runs on after release().
    hold(u"remount"_s);
    MorePanel *panel = openMore();
    click(panel->row(Action::Remount));
    EXPECT_FALSE(panel->isVisible()) << "remount leaves the panel open";
    EXPECT_FALSE(m_view->viewState().showMoreMenu);
    // Waits until the command has really started before the panel is opened again; otherwise the
    // row could be checked before there was anything to be busy with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().contains(u"remount"_s); }, kMoreWaitMs));
    panel = openMore();
    EXPECT_TRUE(panel->row(Action::Remount)->isBusy());
    EXPECT_FALSE(panel->row(Action::Remount)->isEnabled());
    shootMoreWindow(panel, u"more-panel-remount-busy"_s);
    release(u"remount"_s);
    // The panel stays open during this wait, so the row has to drop its spinner by itself when the
    // command ends, without a new opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->row(Action::Remount)->isBusy(); }, kMoreWaitMs));
    panel->close();

    // Eject: its row is busy while the confirmed command runs, and the command runs once.
    writeStatus(healthyStatus());
    refreshModel();
    hold(u"eject-nvme"_s);
    // Asks for the confirmation directly on the view. The way through the Eject row, with its
    // delay, is covered by EachRowRunsItsActionAndClosesThePanel.
    m_view->setShowConfirmation(Confirmation::Eject, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->confirmation(Confirmation::Eject)
                                             && m_view->confirmation(Confirmation::Eject)->isVisible(); },
        kMoreWaitMs));
    click(boxButton(m_view->confirmation(Confirmation::Eject), u"Eject"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->actionsInFlight().contains(u"eject-nvme"_s); }, kMoreWaitMs));
    panel = openMore();
    EXPECT_TRUE(panel->row(Action::Eject)->isBusy());
    EXPECT_FALSE(panel->row(Action::Eject)->isEnabled());
    release(u"eject-nvme"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->actionsInFlight().contains(u"eject-nvme"_s); }, kMoreWaitMs));
    // The model drops the action first and the row follows, so the two are waited for one after
    // the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->row(Action::Eject)->isEnabled(); }, kMoreWaitMs));
    EXPECT_EQ(commands().count(u"eject-nvme"_s), 1);
    EXPECT_TRUE(m_model->actionOutput().contains(u"ran eject-nvme"_s));
}

TEST_F(MorePanelTest, CountedTitlesAndGates)
{
    showWithStatus(healthyStatus());
    struct Count {
        int accounts;
        int failedJobs;
        QString accountsTitle;
        QString jobsTitle;
        // The application's own accounts: never counted as the user's.
        QList<QByteArray> own = {};
    };
    // Names that belong to the application. In the last case below the configuration holds five
    // accounts, these three and two of the user's, and the title must still say 2.
    const QList<QByteArray> own { "VelmoraCloud", "VelmoraLocal", "VLRuzoda_peer1" };
    const Count counts[] = {
        { 0, 0, u"Cloud Accounts\u2026"_s, u"Job Insights\u2026"_s },
        { 3, 2, u"Cloud Accounts (3)\u2026"_s, u"Job Insights (2)\u2026"_s },
        { 1, 0, u"Cloud Accounts (1)\u2026"_s, u"Job Insights\u2026"_s },
        { 0, 0, u"Cloud Accounts\u2026"_s, u"Job Insights\u2026"_s, own },
        { 2, 0, u"Cloud Accounts (2)\u2026"_s, u"Job Insights\u2026"_s, own },
    };
    for (const Count &c : counts) {
        SCOPED_TRACE(c.accountsTitle.toStdString() + " with " + std::to_string(c.own.size()) + " own");
        configureAccounts(c.accounts, c.own);
        ASSERT_EQ(m_remotes.remotes().size(), c.accounts + c.own.size());
        // The job store lives through all the cases, so issues from the one before are cleared
        // first. Without this the two failures of the second case would still show in the third.
        m_jobs->clearIssues(JobKind::AutoSync);
        m_jobs->clearIssues(JobKind::CloudTransfers);
        // Each failure goes to a different kind of job, because the title counts jobs that need
        // attention. Two issues for one kind would not prove a count of 2.
        if (c.failedJobs > 0)
            m_jobs->recordIssue(JobKind::AutoSync, u"could not reach the drive"_s);
        if (c.failedJobs > 1)
            m_jobs->recordIssue(JobKind::CloudTransfers, u"account <b>expired</b>"_s);
        ASSERT_EQ(m_jobs->jobsNeedingAttention().size(), c.failedJobs);
        MorePanel *panel = openMore();
        EXPECT_EQ(panel->row(Action::CloudAccounts)->text(), c.accountsTitle);
        EXPECT_EQ(panel->row(Action::JobInsights)->text(), c.jobsTitle);
        panel->close();
    }

    struct Gate {
        const char *name;
        // Three states in one field: no manifest at all, a manifest that does not mention the
        // flag, and a manifest that sets it to true or false.
        std::optional<std::optional<bool>> manifestFlag; // outer none: no manifest
        std::optional<bool> local;
        bool bridge;
        bool junkShown;
    };
    // The row is hidden when either side says false: the manifest in the third gate, the local
    // setting in the second, even against a manifest that says true. A side that says nothing does
    // not hide it. std::optional<bool>() is a present manifest with an absent flag, unlike
    // std::nullopt.
    const Gate gates[] = {
        { "no manifest, default unset", std::nullopt, std::nullopt, false, true },
        { "flag true, local off", std::optional<bool>(true), false, true, false },
        { "flag false", std::optional<bool>(false), std::nullopt, false, false },
        { "manifest without the flag, local on", std::optional<bool>(), true, true, true },
    };
    for (const Gate &g : gates) {
        SCOPED_TRACE(g.name);
        m_manifest.reset();
        if (g.manifestFlag) {
            m_manifest = ManifestV2();
            if (*g.manifestFlag)
                m_manifest->behaviour.featureFlags[u"junk"_s] = **g.manifestFlag;
        }
        // Tests whether the gate sets the value, not what the value is: a local false still has to
        // be written. A gate without one removes the key, since the setting of an earlier gate
        // would otherwise remain.
        if (g.local)
            ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, *g.local));
        else
            ASSERT_TRUE(UserDefaults::shared().remove(u"JunkEnabledLocally"_s));
        m_bridgeEnabled = g.bridge;
        MorePanel *panel = openMore();
        const QStringList titles = panel->rowTitles();
        EXPECT_EQ(titles.contains(u"Zozi Zore\u2026"_s), g.junkShown);
        EXPECT_EQ(titles.contains(u"Devices (Ruzoda)\u2026"_s), g.bridge);
        EXPECT_EQ(titles.contains(u"Ruzoda Activity\u2026"_s), g.bridge);
        if (g.bridge) {
            // Between the accounts row and the job insights row.
            EXPECT_EQ(titles.indexOf(u"Devices (Ruzoda)\u2026"_s), titles.indexOf(panel->row(Action::CloudAccounts)->text()) + 1);
            EXPECT_EQ(titles.indexOf(u"Ruzoda Activity\u2026"_s) + 1, titles.indexOf(panel->row(Action::JobInsights)->text()));
            shootMoreWindow(panel, u"more-panel-bridge"_s);
        }
        panel->close();
    }
}

TEST_F(MorePanelTest, EachRowRunsItsActionAndClosesThePanel)
{
    showWithStatus(healthyStatus());
    m_bridgeEnabled = true;
    struct Row {
        Action action;
        QString opened;
    };
    // The rows follow from the state set above: the drive is marked, so Transfer and Backup are
    // present and Choose Drive is not, and the bridge is on, so both Ruzoda rows exist. Rows that
    // run a command or ask first are left out here.
    const Row rows[] = {
        { Action::TransferDrive, u"transfer drive"_s },
        { Action::BackupDrive, u"backup drive"_s },
        { Action::LocalSnapshots, u"local snapshots"_s },
        { Action::RestorePoints, u"restore points"_s },
        { Action::StorageInspector, u"storage inspector"_s },
        { Action::Apps, u"apps"_s },
        { Action::ZoziZore, u"junk"_s },
        { Action::Tier, u"tier"_s },
        { Action::Charts, u"charts"_s },
        { Action::CloudAccounts, u"cloud accounts"_s },
        { Action::RuzodaDevices, u"Velmora.openRuzodaDevices"_s },
        { Action::RuzodaActivity, u"Velmora.openRuzodaActivity"_s },
        { Action::JobInsights, u"job insights"_s },
        { Action::SwitchToIntelligence, u"simple mode"_s },
        { Action::Settings, u"settings"_s },
        { Action::ShareExperience, u"feedback"_s },
    };
    MorePanel *panel = openMore();
    shootMoreWindow(panel, u"more-panel-column"_s);
    panel->close();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.opened.toStdString());
        // Both lists are emptied per row, so the exact comparison below also catches a click that
        // triggers a second action.
        m_opened.clear();
        m_panelOpenWhenOpened.clear();
        panel = openMore();
        ASSERT_TRUE(panel->row(r.action));
        click(panel->row(r.action));
        // Some rows call their callback and others go through the bus, so the test waits for the
        // record instead of expecting it right after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, kMoreWaitMs));
        EXPECT_EQ(m_opened, QStringList { r.opened });
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(m_view->viewState().showMoreMenu);
        for (bool open : m_panelOpenWhenOpened)
            EXPECT_FALSE(open) << "the panel was still open when the action ran";
    }
    // None of the rows above may start a command of the service; they only open something.
    EXPECT_TRUE(commands().isEmpty()) << commands().join(u", "_s).toStdString();

    // Every use of the image updater opens its own window.
    for (int i = 1; i <= 2; ++i) {
        panel = openMore();
        click(panel->row(Action::UpdateFromDMG));
        EXPECT_FALSE(panel->isVisible());
        ASSERT_EQ(m_view->updateWindows().size(), i);
        QWidget *window = m_view->updateWindows().last();
        EXPECT_EQ(window->windowTitle(), u"Update Velmora"_s);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kMoreWaitMs));
        EXPECT_EQ(window->size(), QSize(470, 230));
    }
    // Two uses must give two separate windows and not the same one listed twice.
    EXPECT_NE(m_view->updateWindows().first(), m_view->updateWindows().last());

    // Eject and unpair close the panel first and ask a quarter second later.
    for (const auto &[action, which] : { std::pair { Action::Eject, Confirmation::Eject },
             std::pair { Action::Unpair, Confirmation::Unpair } }) {
        panel = openMore();
        click(panel->row(action));
        EXPECT_FALSE(panel->isVisible());
        // Still null directly after the click: the question comes later, once the panel, a popup,
        // is out of the way.
        EXPECT_EQ(m_view->confirmation(which), nullptr) << "asked before the panel had gone";
        ASSERT_TRUE(QTest::qWaitFor(
            [&, &which = which] { return m_view->confirmation(which) && m_view->confirmation(which)->isVisible(); },
            kMoreWaitMs));
        EXPECT_FALSE(panel->isVisible());
        click(boxButton(m_view->confirmation(which), u"Cancel"_s));
        ASSERT_TRUE(QTest::qWaitFor([&, &which = which] { return !m_view->confirmation(which); }, kMoreWaitMs));
    }
    EXPECT_TRUE(commands().isEmpty());
}

TEST_F(MorePanelTest, SubmenusOfferTheirItems)
{
    showWithStatus(healthyStatus());
    MorePanel *panel = openMore();

    // Legal: five documents, the last after a divider; the panel stays open.
    EXPECT_EQ(menuTexts(panel->legalMenu()),
        (QStringList { u"Terms of Service"_s, u"Privacy Policy"_s, u"Disclaimer"_s, u"Security Policy"_s, u"---"_s,
            u"Third-party notices"_s }));
    // The actions are triggered without popping up the menu, which would block in a loop of its
    // own. The divider is an action too and has to be skipped.
    for (QAction *a : panel->legalMenu()->actions()) {
        if (!a->isSeparator())
            a->trigger();
    }
    EXPECT_EQ(m_legal,
        (QStringList { u"Terms of Service | TERMS-OF-SERVICE"_s, u"Privacy Policy | PRIVACY-POLICY"_s,
            u"Disclaimer | DISCLAIMER"_s, u"Security Policy | SECURITY-POLICY"_s,
            u"Third-party notices | THIRD-PARTY-NOTICES"_s }));
    EXPECT_TRUE(panel->isVisible());

    // Maintenance, in order.
    EXPECT_EQ(menuTexts(panel->maintenanceMenu()),
        (QStringList { u"Re-run Setup Wizard\u2026"_s, u"Reinstall\u2026"_s, u"---"_s, u"Check for updates"_s,
            u"Verify configuration\u2026"_s, u"---"_s, u"Start at login  \u2717"_s, u"---"_s, u"Restart Velmora\u2026"_s,
            u"---"_s, u"Uninstall Velmora\u2026"_s }));
    for (const auto &[item, opened] : { std::pair { u"Re-run Setup Wizard\u2026"_s, u"setup wizard"_s },
             std::pair { u"Verify configuration\u2026"_s, u"verify configuration"_s },
             std::pair { u"Uninstall Velmora\u2026"_s, u"uninstaller"_s } }) {
        m_opened.clear();
        m_panelOpenWhenOpened.clear();
        panel = openMore();
        menuAction(panel->maintenanceMenu(), item)->trigger();
        EXPECT_EQ(m_opened, QStringList { opened });
        // A single false: the callback ran once, and the panel had closed by then. An empty list
        // would mean that it had not run at all.
        EXPECT_EQ(m_panelOpenWhenOpened, QList<bool> { false });
        EXPECT_FALSE(m_view->viewState().showMoreMenu);
    }

    // Cloud: none found, then two roots, one with markup and a mnemonic sign in its label.
    panel = openMore();
    EXPECT_EQ(menuTexts(panel->cloudMenu()), (QStringList { u"No cloud storage detected"_s, u"---"_s, u"Refresh"_s }));
    // The path holds spaces, quotes, a command substitution and a semicolon. If it ever passed
    // through a shell unquoted, a file named "pwned" would appear, which the end of this test
    // looks for.
    const QString odd = m_home.file(u"Cloud/My \"Drop\" $(touch pwned); box"_s);
    // One root per line, label and path separated by a tab. The file is written after the menu was
    // first checked, so only Refresh can bring the roots in.
    writeTestFile(m_home.file(u"cloud-roots"_s),
        (u"iCloud Drive\t"_s + m_home.file(u"Library/Mobile Documents"_s) + u"\n<b>Drop&box</b>\t"_s + odd + u"\n"_s).toUtf8());
    menuAction(panel->cloudMenu(), u"Refresh"_s)->trigger();
    EXPECT_TRUE(panel->isVisible()) << "Refresh closed the panel";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_roots.roots().size() == 2; }, kMoreWaitMs));
    // Two roots, the divider and Refresh make four items. The menu is waited for separately, as it
    // is rebuilt after the store has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->cloudMenu()->actions().size() == 4; }, kMoreWaitMs));
    EXPECT_EQ(menuTexts(panel->cloudMenu()),
        (QStringList { u"iCloud Drive"_s, u"<b>Drop&&box</b>"_s, u"---"_s, u"Refresh"_s }));
    // Index 1 is the second root, the one with the awkward label and path. Choosing it stores its
    // path as the target and raises the alert, but starts nothing yet.
    panel->cloudMenu()->actions().at(1)->trigger();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(m_view->viewState().showMoreMenu);
    EXPECT_TRUE(m_view->viewState().showICloudConfirm);
    EXPECT_EQ(m_view->viewState().iCloudTargetPath, odd);

    // The alert names the root; Cancel only puts the flag back.
    QMessageBox *alert = m_view->iCloudConfirm();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }, kMoreWaitMs));
    EXPECT_EQ(alert->windowTitle(), u"Optimise iCloud locally?"_s);
    EXPECT_EQ(alert->informativeText(),
        u"Velmora will walk "_s + odd
            + u" and ask macOS to evict every downloaded iCloud file, leaving a stub in its place. Files remain in "
              u"iCloud and will re-download on demand when you open them.\n\nThe walk can take a few minutes on a "
              u"large tree. Cancel-able from the progress window."_s);
    shootMoreWindow(alert, u"more-icloud-confirm"_s);
    click(boxButton(alert, u"Cancel"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->iCloudConfirm(); }, kMoreWaitMs));
    EXPECT_FALSE(m_view->viewState().showICloudConfirm);
    EXPECT_FALSE(m_view->iCloudSheet());
    EXPECT_TRUE(commands().filter(u"optimize-icloud"_s).isEmpty());

    // Start runs the optimiser on the root, as one argument, and opens its sheet; a second
    // Start while it runs starts nothing new and shows the same run.
    hold(u"optimize-icloud"_s);
    // The held command is still running in the second round, which is what makes this a test of a
    // second Start. The sheet from the first round is closed first, and closing it does not end
    // the run.
    for (int i = 0; i < 2; ++i) {
        if (m_view->iCloudSheet())
            m_view->setShowICloudOptimiser(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->iCloudSheet(); }, kMoreWaitMs));
        // The alert is raised without choosing a root again, so it works on the path stored by the
        // menu click above.
        m_view->setShowICloudConfirm(true);
        ASSERT_TRUE(m_view->iCloudConfirm());
        click(boxButton(m_view->iCloudConfirm(), u"Start"_s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->iCloudSheet() && m_view->iCloudSheet()->isVisible(); },
            kMoreWaitMs));
        EXPECT_FALSE(m_view->viewState().showICloudConfirm);
        // In the second round this is already true because of the first command, so it proves
        // nothing about a second one. The exact list after the loop does that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().filter(u"optimize-icloud"_s).isEmpty(); }, kMoreWaitMs));
    }
    release(u"optimize-icloud"_s);
    EXPECT_EQ(commands().filter(u"optimize-icloud"_s), QStringList { u"optimize-icloud "_s + odd });
    QFile argc(m_home.file(u"argc-optimize-icloud"_s));
    ASSERT_TRUE(argc.open(QIODevice::ReadOnly));
    // Two arguments: the command name and the path. Splitting the path at its spaces would have
    // given a higher number.
    EXPECT_EQ(argc.readAll().trimmed(), "2");
    // Looked for in both places where a stray shell would most likely have created it: the working
    // folder of the test and the test's home.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(u"pwned"_s)));
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
}

TEST_F(MorePanelTest, UpdateCheckRunsOnceAndSaysWhatItFound)
{
    showWithStatus(healthyStatus());
    struct Case {
        const char *name;
        std::function<void()> serve;
        QString message; // empty: "Couldn't check: " and the fetcher's error
        QString itemAfter;
    };
    const Case cases[] = {
        { "same version", [this] { serveSigned(u"2.0.0"_s); }, u"You're on the latest version."_s, u"Check for updates"_s },
        { "server error", [this] { m_server.enqueue({ .status = 500, .body = "<html>down</html>" }); }, QString(),
            u"Check for updates"_s },
        { "newer version", [this] { serveSigned(u"9.1.0"_s); }, u"Update available: v9.1.0."_s,
            u"Update available: v9.1.0"_s },
    };
    // The server's count runs on through all the cases, so it is compared with a running total
    // that grows by exactly one each time.
    qsizetype requests = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        MorePanel *panel = openMore();
        QAction *item = panel->updateAction();
        item->trigger();
        EXPECT_TRUE(m_view->viewState().isCheckingForUpdates);
        EXPECT_EQ(item->text(), u"Checking for updates\u2026"_s);
        EXPECT_FALSE(item->isEnabled());
        // Triggering a disabled QAction does nothing, so this line tests the disabled item and the
        // direct call after it tests the view's own guard. Either one getting through would add a
        // request.
        item->trigger();
        m_view->checkForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().isCheckingForUpdates; }, kMoreWaitMs));
        EXPECT_EQ(m_server.requestCount(), ++requests) << "more than one check ran";
        const QString expected = c.message.isEmpty() ? u"Couldn't check: "_s + m_fetcher->lastError().value_or(u"?"_s)
                                                     : c.message;
        if (c.message.isEmpty())
            EXPECT_TRUE(m_fetcher->lastError().has_value());
        EXPECT_EQ(m_view->viewState().maintenanceMessage, expected);
        EXPECT_TRUE(panel->messageLine()->isVisible());
        EXPECT_EQ(panel->messageLine()->text(), expected);
        // Error texts may carry markup taken from elsewhere. As plain text they appear as they are
        // instead of being rendered.
        EXPECT_EQ(panel->messageLine()->textFormat(), Qt::PlainText);
        EXPECT_EQ(item->text(), c.itemAfter);
        EXPECT_TRUE(item->isEnabled());
        // The message line grew the panel upwards: it still ends on the More button.
        EXPECT_EQ(panel->geometry().y() + panel->geometry().height(),
            m_view->bottomBar()->moreButton()->mapToGlobal(QPoint(0, 0)).y());
        // Growing must not be cut short: a panel lower than its size hint would squeeze its rows
        // to make room for the message.
        EXPECT_GE(panel->height(), panel->sizeHint().height());
        // Compared as std::string, because == between two C strings compares their addresses and
        // not their characters.
        if (std::string(c.name) == "newer version")
            shootMoreWindow(panel, u"more-panel-update-available"_s);
        panel->close();
    }
}

TEST_F(MorePanelTest, MessagesLiveTheirOwnThreeSeconds)
{
    // Shortens the lifetime of a message to a tenth, so 3000 ms become 300 ms. The ASSERT below
    // stops the test if the scaling has no effect, as all later limits are derived from it.
    m_env.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    const qint64 life = TestHooks::scaled(std::chrono::milliseconds(3000)).count();
    ASSERT_LT(life, 3000) << "the time hook is not compiled in";
    showWithStatus(healthyStatus());
    MorePanel *panel = openMore();
    QElapsedTimer clock;
    clock.start();
    m_view->showMaintenanceMessage(u"first"_s);
    EXPECT_EQ(panel->messageLine()->text(), u"first"_s);
    // The second arrives half a life later: the first one's timer must leave it alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= life / 2; }, kMoreWaitMs));
    // With a life of 300 ms this message arrives at about 150 ms. Were the first one's timer to
    // clear it at 300 ms, it would have lasted only 150 ms, well short of the 270 ms demanded
    // below.
    m_view->showMaintenanceMessage(u"second <b>bold</b>"_s);
    QElapsedTimer second;
    second.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().maintenanceMessage; }, kMoreWaitMs));
    // The tenth of slack allows for the clock being started just after the message was shown and
    // for a timer that fires slightly early.
    EXPECT_GE(second.elapsed(), life * 9 / 10) << "the second message went with the first one's timer";
    EXPECT_FALSE(panel->messageLine()->isVisible());

    // The same text again restarts nothing early: each call has its own life.
    m_view->showMaintenanceMessage(u"again"_s);
    EXPECT_TRUE(panel->messageLine()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().maintenanceMessage; }, kMoreWaitMs));
}

TEST_F(MorePanelTest, StartAtLoginFlipsAndSaysTheResultingState)
{
    showWithStatus(healthyStatus());
    const QString entry = m_home.file(u".config/autostart/velmora.desktop"_s);
    MorePanel *panel = openMore();
    QAction *item = panel->startAtLoginAction();
    EXPECT_EQ(item->text(), u"Start at login  \u2717"_s);
    struct Step {
        QString title;
        QString message;
        bool entryExists;
    };
    // On and then off again, each step starting from the state the previous one left. The title,
    // the message and the desktop entry on disk must agree after each click.
    for (const Step &s : { Step { u"Start at login  \u2713"_s, u"Velmora will start at login."_s, true },
             Step { u"Start at login  \u2717"_s, u"Velmora will no longer start at login."_s, false } }) {
        item->trigger();
        EXPECT_EQ(item->text(), s.title);
        EXPECT_EQ(m_view->viewState().maintenanceMessage, s.message);
        EXPECT_EQ(QFile::exists(entry), s.entryExists);
        EXPECT_TRUE(m_view->viewState().showMoreMenu) << "the switch closed the panel";
        EXPECT_TRUE(panel->isVisible());
    }
    panel->close();
    // The stores are handed over when a view is built, so a different login item needs a new view.
    // Only then does showContent() below use the changed hook.
    m_view.reset();

    // A change that fails tells the unchanged state; the error stays with the login item.
    writeTestFile(m_home.file(u"blocked"_s), "a file where the folder would go");
    // A regular file stands where a parent folder would have to be, so the entry cannot be
    // created. This makes the change fail whatever rights the test runs with.
    LoginItem blocked(nullptr, m_home.file(u"blocked/autostart/velmora.desktop"_s));
    // Copied before the hook is replaced. The new hook calls the old one for all the other stores,
    // and calling m_customise itself from inside would recurse without end.
    const auto previous = m_customise;
    m_customise = [&](ContentViewActions &a, ContentViewStores &s) {
        previous(a, s);
        s.loginItem = &blocked;
    };
    showContent();
    panel = openMore();
    panel->startAtLoginAction()->trigger();
    EXPECT_FALSE(blocked.isEnabled());
    EXPECT_TRUE(blocked.lastError().has_value());
    EXPECT_EQ(panel->startAtLoginAction()->text(), u"Start at login  \u2717"_s);
    // The same text as after a successful switch-off, because the message is made from the
    // resulting state and not from what was attempted.
    EXPECT_EQ(m_view->viewState().maintenanceMessage, u"Velmora will no longer start at login."_s);
}

TEST_F(MorePanelTest, ConfirmationsShowTheirTextsAndCancelChangesNothing)
{
    const QString ejectTail = u"\n\nThe drive can then be safely disconnected. The service stays running and will detect "
                              u"when NVMe is reconnected."_s;
    // The path of the drive goes between this part and the tail, so the expected message is built
    // as head + path + tail for each eject case.
    const QString ejectHead = u"This will:\n  \u2022 Pause automatic actions\n  \u2022 Quit Xcode, Simulator, Docker, "
                              u"OrbStack, JetBrains IDEs\n  \u2022 Unmount "_s;
    struct Case {
        const char *name;
        Confirmation which;
        std::optional<QString> drivePath; // the status file's; none: no status yet (the first case)
        QString title;
        QString confirm;
        QMessageBox::ButtonRole role;
        QString message;
    };
    // Markup and an ampersand in a path have to come through unchanged in the informative text.
    const QString oddDrive = u"/media/u/Backup <b>B</b> & Co"_s;
    // The case without a status file has to come first, while the view has not yet seen any
    // status; there the eject text falls back to /Volumes/NVMe. Cases that do not show the path
    // use one that does not exist.
    const Case cases[] = {
        { "eject, no status", Confirmation::Eject, std::nullopt, u"Eject NVMe?"_s, u"Eject"_s,
            QMessageBox::DestructiveRole, ejectHead + u"/Volumes/NVMe"_s + ejectTail },
        { "eject, drive elsewhere", Confirmation::Eject, oddDrive, u"Eject NVMe?"_s, u"Eject"_s,
            QMessageBox::DestructiveRole, ejectHead + oddDrive + ejectTail },
        { "unpair", Confirmation::Unpair, u"/nonexistent/NVMe"_s, u"Unpair external drive?"_s,
            u"Choose a Different Drive\u2026"_s, QMessageBox::AcceptRole,
            u"Velmora will stop using the current external drive and let you set up a different one (e.g. a new "
            u"NVMe). Files already relocated stay on the old drive \u2014 reconnect it, or use Transfer Drive first, "
            u"to keep managing them. Nothing is deleted."_s },
        { "reinstall", Confirmation::Reinstall, u"/nonexistent/NVMe"_s, u"Reinstall Velmora?"_s, u"Reinstall"_s,
            QMessageBox::DestructiveRole,
            u"This will re-run the full setup wizard so it can reinstall the background service, redeploy scripts, "
            u"and re-verify your NVMe pairing. Your files and settings are not touched."_s },
        { "restart", Confirmation::Restart, u"/nonexistent/NVMe"_s, u"Restart Velmora?"_s, u"Restart"_s,
            QMessageBox::DestructiveRole,
            u"Velmora will quit and re-open. The background service keeps running through the restart, so any "
            u"in-flight moves continue."_s },
    };
    int quits = 0;
    // Counts requests to quit instead of ending the test program. After all the cancels the count
    // must still be 0.
    Relauncher::setQuitRequest([&quits] { ++quits; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<nlohmann::json> status;
        if (c.drivePath) {
            status = healthyStatus();
            (*status)["nvme_path"] = c.drivePath->toStdString();
        }
        showWithStatus(status);
        // A copy taken before the question, so the comparison after Cancel shows that neither the
        // panel's flag nor the message has changed.
        const ContentView::ViewState before = m_view->viewState();
        m_view->setShowConfirmation(c.which, true);
        QMessageBox *box = m_view->confirmation(c.which);
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, kMoreWaitMs));
        EXPECT_EQ(box->parentWidget(), m_view.get()) << "not hung on the popover";
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->informativeText(), c.message);
        // Fatal on purpose: with exactly two buttons, the role checks that follow cover the whole
        // dialog.
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->buttonRole(boxButton(box, c.confirm)), c.role);
        // The reject role is also what ties Cancel to the Escape key in a QMessageBox.
        EXPECT_EQ(box->buttonRole(boxButton(box, u"Cancel"_s)), QMessageBox::RejectRole);
        if (c.which == Confirmation::Eject && c.drivePath)
            shootMoreWindow(box, u"more-confirm-eject"_s);
        click(boxButton(box, u"Cancel"_s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->confirmation(c.which); }, kMoreWaitMs));
        const ContentView::ViewState after = m_view->viewState();
        EXPECT_FALSE(after.showEjectConfirm || after.showUnpairConfirm || after.showReinstallConfirm
            || after.showRestartConfirm);
        EXPECT_EQ(after.showMoreMenu, before.showMoreMenu);
        EXPECT_EQ(after.maintenanceMessage, before.maintenanceMessage);
    }
    // Checked once, after the loop: none of the cancelled questions may have run a command, opened
    // a window, asked to quit or launched the opener.
    EXPECT_TRUE(commands().isEmpty()) << commands().join(u", "_s).toStdString();
    EXPECT_TRUE(m_opened.isEmpty()) << m_opened.join(u", "_s).toStdString();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(QFile::exists(m_home.file(u"open.log"_s)));
}

TEST_F(MorePanelTest, ConfirmingRunsTheAction)
{
    showWithStatus(healthyStatus());
    int quits = 0;
    Relauncher::setQuitRequest([&quits] { ++quits; });

    // Unpair opens the drive chooser and nothing else.
    m_view->setShowConfirmation(Confirmation::Unpair, true);
    click(boxButton(m_view->confirmation(Confirmation::Unpair), u"Choose a Different Drive\u2026"_s));
    EXPECT_EQ(m_opened, QStringList { u"choose drive"_s });
    EXPECT_FALSE(m_view->viewState().showUnpairConfirm);

    // Reinstall and Restart are asked with the panel open; confirming closes it first.
    m_opened.clear();
    // Emptied together with m_opened, because the unpair step above has already added an entry to
    // each.
    m_panelOpenWhenOpened.clear();
    MorePanel *panel = openMore();
    menuAction(panel->maintenanceMenu(), u"Reinstall\u2026"_s)->trigger();
    QMessageBox *box = m_view->confirmation(Confirmation::Reinstall);
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, kMoreWaitMs));
    // On the popover: the panel, a popup, may close as the dialog takes the focus.
    EXPECT_EQ(box->parentWidget(), m_view.get());
    EXPECT_TRUE(m_view->viewState().showReinstallConfirm);
    click(boxButton(box, u"Reinstall"_s));
    EXPECT_EQ(m_opened, QStringList { u"setup wizard"_s });
    // The reinstall question was raised from the open panel, so false here shows that confirming
    // closed the panel before the wizard was opened.
    EXPECT_EQ(m_panelOpenWhenOpened, QList<bool> { false });
    EXPECT_FALSE(m_view->viewState().showMoreMenu);

    panel = openMore();
    menuAction(panel->maintenanceMenu(), u"Restart Velmora\u2026"_s)->trigger();
    box = m_view->confirmation(Confirmation::Restart);
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, kMoreWaitMs));
    click(boxButton(box, u"Restart"_s));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(m_view->viewState().showMoreMenu);
    EXPECT_EQ(m_view->viewState().maintenanceMessage, u"Restarting\u2026"_s);
    // Quitting is requested through the replaced hook, so the test goes on running and can watch
    // the reopening that would normally follow the exit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, kMoreWaitMs));
    // The detached helper reopens this bundle half a second later; the log can exist a moment
    // before its line is written.
    const auto logged = [&] {
        // The file is opened afresh on each call, and a file that does not exist yet reads as an
        // empty string, so this can be polled.
        QFile log(m_home.file(u"open.log"_s));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    // The opener script ends its line with a newline, so finding one means that the whole line has
    // been written and the path can be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged().contains(u'\n'); }, kMoreWaitMs)) << "nothing reopened";
    EXPECT_TRUE(logged().contains(m_bundle.path())) << "reopened another bundle: " << logged().toStdString();
    EXPECT_TRUE(commands().isEmpty());
}

namespace
{

// The More button near the screen's right edge, as under a tray icon at the top right: the
// panel and each of its submenus stay wholly on the screen, and a submenu opens beside the
// panel, not over its rows.
TEST_F(MorePanelTest, ThePanelAndItsSubmenusKeepToTheScreenBesideEachOther)
{
    showWithStatus(healthyStatus());
    QWidget *window = m_view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    const QWidget *more = m_view->bottomBar()->moreButton();
    // The middle of the More button in screen coordinates. The panel is placed by this button and
    // not by the window, so the button is what has to end up near the edge.
    const int centre = more->mapToGlobal(QPoint(more->width() / 2, 0)).x();
    // Shifts the window by the distance between the button's centre and the target. With a right
    // edge of 1919 the target is 1879; a centre at 1000 then moves the window 879 pixels to the
    // right.
    window->move(window->x() + (screen.right() - 40) - centre, window->y());
    // A window manager may carry out the move later, so the test waits for the position actually
    // reached before opening the panel.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return more->mapToGlobal(QPoint(more->width() / 2, 0)).x() == screen.right() - 40; }, kMoreWaitMs));

    MorePanel *panel = openMore();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(screen.contains(panel->geometry())) << "the panel runs off the screen";

    for (QToolButton *button : { panel->legalButton(), panel->maintenanceButton() }) {
        // A default QRect is invalid. It stays so if the menu never shows, and the ASSERT after
        // the click reports that.
        QRect menuArea;
        // The tool button's menu runs a loop of its own until it closes.
        QTimer::singleShot(0, panel, [&] {
            QMenu *menu = button->menu();
            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, kMoreWaitMs))
                return;
            QCoreApplication::processEvents();
            // Read before the menu is closed, while its placement is the one the user would see.
            // Closing it then ends the menu's loop and lets the mouse click below return.
            menuArea = menu->geometry();
            menu->close();
        });
        // Blocks until the menu has closed. That is why the timer is set up beforehand, and why
        // the variables it refers to are still alive when it fires.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(menuArea.isValid()) << button->text().toStdString() << " showed no menu";
        EXPECT_TRUE(screen.contains(menuArea)) << button->text().toStdString() << " runs off the screen";
        EXPECT_FALSE(menuArea.intersects(panel->geometry()))
            << button->text().toStdString() << " opens over the panel's rows";
        // The panel may have closed along with the menu, so it is opened again, if necessary, for
        // the next button.
        panel = openMore();
    }
}

} // namespace
