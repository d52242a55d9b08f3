// The Apps window's actions as a new user meets them, through the popover's Apps tile with the
// real engine, offloader and uninstaller on fixture apps and a loop-mounted drive: three safe
// apps moved while the banner counts them, a batch whose drive is pulled ending in the red
// banner and Job Insights, an uninstall through its sheet into the real Trash, the offload
// and removal confirmations, and one app's whole round by real clicks under a window manager:
// moved, moved back unchanged, offloaded, restored and started, and another one moved,
// offloaded from its Moved row and removed into the drive's Trash.
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/AppsEndToEndFixture.h"
#include "AppsWindow/MoveQueueRules.h"
#include "AppsWindow/Views/AppRowList.h"
#include "AppsWindow/Views/AppTabRows.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsTabContents.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsWindowHeader.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppsWindow/Views/MoveQueueBanner.h"
#include "AppsWindow/Views/QueueStatusBadge.h"
#include "AppsWindow/Views/UninstallSheet.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "../JunkCurtain/CurtainHost.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ElidedLabel.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/PopoverButton.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/RunningDesktop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kActionsWaitMs = 120000;
// The round opens its Atlas, and a running app's identifier counts machine-wide: an identifier
// of this process's own keeps the Atlas of a test running beside it, this same round of another
// build or run included, from being classified as running (and hidden from the Internal tab).
const QString kRoundAtlasID = u"com.example.atlas-round-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);

void actionsShot(const QString &name)
{
    QTest::qWait(150);
    WidgetChecks::saveScreenImage(u"apps-actions-"_s + name);
}

QWidget *topLevelTitled(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == title && w->isVisible())
            return w;
    }
    return nullptr;
}

// Original paths of everything gio lists in the Trash of the home and of every mounted volume.
QStringList trashListedOnce()
{
    QProcess gio;
    gio.start(u"dbus-run-session"_s, { u"--"_s, u"gio"_s, u"trash"_s, u"--list"_s });
    if (!gio.waitForFinished(60000) || gio.exitCode() != 0)
        return { u"<gio failed: "_s + QString::fromUtf8(gio.readAllStandardError()) + u'>' };
    QStringList originals;
    for (const QString &line : QString::fromUtf8(gio.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        originals << line.section(u'\t', 1);
    return originals;
}

// gio's listing once it shows what `wanted` looks for, else its last one. Each listing starts a
// session bus and gvfs's daemons, and on a loaded machine one of them can fail or time out.
QStringList trashListed(const std::function<bool(const QStringList &)> &wanted)
{
    QStringList originals;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            originals = trashListedOnce();
            return wanted(originals);
        },
        kActionsWaitMs));
    return originals;
}

// Another process holding the relocator lock until it is killed.
class HeldRelocatorLock
{
public:
    HeldRelocatorLock()
    {
        QDir().mkpath(QFileInfo(RelocatorLock::lockPath()).path());
        m_process.start(u"bash"_s,
            { u"-c"_s, u"exec 9<>\"$1\" && flock -x 9 && echo locked && exec sleep 1000"_s, u"holder"_s,
                RelocatorLock::lockPath() });
        m_held = m_process.waitForReadyRead(kActionsWaitMs);
    }
    ~HeldRelocatorLock() { release(); }
    HeldRelocatorLock(const HeldRelocatorLock &) = delete;
    HeldRelocatorLock &operator=(const HeldRelocatorLock &) = delete;
    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
    bool m_held = false;
};

// A real click of the left button in the middle of `widget`, through the X server, once the
// widget has seen the pointer come in (as a user's click follows the pointer's arrival).
bool clickReally(const QWidget &widget)
{
    // A row made again meanwhile takes its buttons along: then the click is not given.
    const QPointer<const QWidget> target(&widget);
    return RealPointer::moveTo(widget, widget.rect().center())
        && QTest::qWaitFor([&] { return !target || target->underMouse(); }, kActionsWaitMs) && target && RealPointer::click();
}

QAbstractButton *buttonTitled(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QStringList rowTexts(const QWidget &row)
{
    QStringList texts;
    for (const QLabel *label : row.findChildren<QLabel *>()) {
        const auto *elided = qobject_cast<const ElidedLabel *>(label);
        texts << (elided ? elided->fullText() : label->text());
    }
    return texts;
}

class AppsActionsEndToEndTest : public AppsEndToEndFixture
{
protected:
    // The user clicks the tray icon, then the popover's Apps tile; the window once its apps
    // are classified.
    AppsWindowView *openAppsWindow()
    {
        EXPECT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
        ContentView *content = openPopoverByClick(kActionsWaitMs);
        if (!content || !clickAppsTile(*content, kActionsWaitMs))
            return nullptr;
        QWidget *window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = topLevelTitled(u"Velmora — Apps"_s)) != nullptr; }, kActionsWaitMs))
            return nullptr;
        window->resize(1000, 620);
        window->move(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(20, 20));
        auto *view = window->findChild<AppsWindowView *>();
        if (!view
            || !QTest::qWaitFor([&] {
                   return !view->state().isLoading() && view->state().classifyTotal() == 0
                       && !view->state().classifications().empty();
               }, kActionsWaitMs))
            return nullptr;
        return view;
    }
    std::optional<AppEntry> shownApp(AppsWindowView &view, const QString &name)
    {
        for (const AppEntry &app : view.state().apps()) {
            if (app.name == name)
                return app;
        }
        return std::nullopt;
    }
    // What a row's Move button does: the app with its verdict into the queue.
    void move(AppsWindowView &view, const QString &name)
    {
        const std::optional<AppEntry> app = shownApp(view, name);
        ASSERT_TRUE(app) << name.toStdString();
        // A finished move reloads the lists, and their verdicts come again.
        const auto &verdicts = view.state().classifications();
        ASSERT_TRUE(QTest::qWaitFor([&] { return verdicts.find(app->id) != verdicts.end(); }, kActionsWaitMs));
        const auto verdict = verdicts.find(app->id);
        ASSERT_EQ(verdict->second.tier, 1) << verdict->second.reason.toStdString();
        // Queued once the window has checked the bundle for its Spotlight offer (small: none).
        view.state().enqueueMove(*app, verdict->second);
        AppRelocatorEngine &engine = view.state().engine();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return engine.queuePosition(app->id).has_value() || QFileInfo(app->path).isSymLink(); },
            kActionsWaitMs))
            << name.toStdString();
    }

};

TEST_F(AppsActionsEndToEndTest, ThreeMovesThenAPulledDriveEndsInJobInsights)
{
    for (const QString &name : { u"Atlas"_s, u"Brush"_s, u"Chess"_s, u"Dial"_s, u"Echo"_s })
        addApp(name);
    AppsWindowView *view = openAppsWindow();
    ASSERT_NE(view, nullptr);
    MoveQueueBanner *banner = view->moveQueueBanner();
    AppRelocatorEngine &engine = view->state().engine();
    EXPECT_FALSE(banner->isVisible());

    QStringList counters;
    QStringList percents;
    QObject watcher;
    const auto note = [&] {
        if (!banner->isVisible())
            return;
        if (counters.isEmpty() || counters.back() != banner->counterLabel()->text())
            counters << banner->counterLabel()->text();
        if (percents.isEmpty() || percents.back() != banner->percentLabel()->text())
            percents << banner->percentLabel()->text();
    };
    // The three are queued at once, as a user clicks Move on three rows; the banner counts from there.
    for (const QString &name : { u"Atlas"_s, u"Brush"_s, u"Chess"_s })
        move(*view, name);
    note();
    for (auto signal : { &AppRelocatorEngine::currentJobChanged, &AppRelocatorEngine::batchChanged })
        QObject::connect(&engine, signal, &watcher, note);
    ASSERT_TRUE(banner->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.currentJob().has_value(); }, kActionsWaitMs));
    EXPECT_EQ(banner->titleLabel()->text(), u"Moving Atlas…"_s);
    actionsShot(u"banner-moving"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, kActionsWaitMs));
    ASSERT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(counters.value(0), u"1 of 3"_s);
    EXPECT_EQ(percents.value(0), u"0%"_s);
    EXPECT_TRUE(counters.contains(u"3 of 3"_s)) << counters.join(u", "_s).toStdString();
    EXPECT_TRUE(percents.contains(u"66%"_s)) << percents.join(u", "_s).toStdString();
    for (const QString &name : { u"Atlas"_s, u"Brush"_s, u"Chess"_s })
        EXPECT_TRUE(QFileInfo(m_apps.at(name).path()).isSymLink()) << name.toStdString();

    // A second batch, and the drive is pulled once its first move runs.
    move(*view, u"Dial"_s);
    move(*view, u"Echo"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.currentJob().has_value(); }, kActionsWaitMs));
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, kActionsWaitMs));
    ASSERT_GE(engine.batchFailed(), 1);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->summaryLabel()->text(),
        MoveQueueRules::batchFailureSummary(engine.batchFailed(), engine.batchTotal(), engine.batchDone()));
    EXPECT_TRUE(banner->summaryLabel()->text().startsWith(u"Couldn’t move "_s)
        || banner->summaryLabel()->text().startsWith(u"Moved 1 of 2 — "_s));
    EXPECT_TRUE(banner->viewDetailsButton()->isVisible());
    for (const QString &name : { u"Dial"_s, u"Echo"_s }) {
        if (engine.lastFailure(u"com.example."_s + name.toLower()))
            EXPECT_FALSE(QFileInfo(m_apps.at(name).path()).isSymLink()) << name.toStdString();
    }
    actionsShot(u"banner-failed"_s);
    // The click on the red banner brings up Job Insights.
    QTest::mouseClick(banner->band(), Qt::LeftButton, Qt::NoModifier, QPoint(40, banner->band()->height() / 2));
    QWidget *insights = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (insights = topLevelTitled(u"Velmora — Job Insights"_s)) != nullptr; },
        kActionsWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(insights));
    actionsShot(u"job-insights"_s);
}

TEST_F(AppsActionsEndToEndTest, UninstallThroughTheSheetIntoTheTrash)
{
    FixtureApp &quill = addApp(u"Quill"_s);
    addApp(u"Ink"_s);
    const QString support = m_home.file(u".config/com.example.quill"_s);
    const QString caches = m_home.file(u".cache/com.example.quill"_s);
    for (const QString &folder : { support, caches }) {
        ASSERT_TRUE(TreeFiles::makeFolder(folder));
        ASSERT_TRUE(TreeFiles::writeFile(folder + u"/data.bin"_s, QByteArray(300'000, 'q')));
    }
    AppsWindowView *view = openAppsWindow();
    ASSERT_NE(view, nullptr);
    AppsWindowState &state = view->state();
    const std::optional<AppEntry> app = shownApp(*view, u"Quill"_s);
    ASSERT_TRUE(app);
    // What a row's Uninstall button does.
    state.requestUninstall(*app);
    UninstallSheet *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = view->dialogs()->uninstallSheet();
        return sheet && sheet->isVisible();
    }, kActionsWaitMs));
    const AppUninstaller::Plan plan = sheet->plan();
    QStringList labels;
    for (const AppUninstaller::Item &item : plan.items)
        labels << item.label;
    EXPECT_EQ(labels,
        (QStringList { u"Application — Quill.app"_s, u"Application support files"_s, u"Cached data"_s }));
    QStringList sizes;
    for (QLabel *label : sheet->findChildren<QLabel *>(u"uninstallSize"_s))
        sizes << label->text();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_TRUE(sizes[1].endsWith(u" KB"_s)) << sizes[1].toStdString();
    EXPECT_EQ(sheet->estimateLabel()->text(), u"About %1 will be freed"_s.arg([&] {
        ByteCountFormatter formatter;
        return formatter.string(UninstallSheet::bytesToFree(plan, state.uninstallSelection()));
    }()));
    actionsShot(u"uninstall-sheet"_s);

    // Cached data stays: the user unticks it.
    QTest::mouseClick(sheet->checkBox(plan.items[2].id), Qt::LeftButton);
    EXPECT_FALSE(state.uninstallSelection().contains(plan.items[2].id));
    QStringList progress;
    QObject watcher;
    QObject::connect(&state, &AppsWindowState::uninstallProgressChanged, &watcher, [&] {
        if (state.uninstallProgress())
            progress << *state.uninstallProgress();
    });
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.uninstallPlan() && !state.isUninstalling(); }, kActionsWaitMs))
        << state.uninstallResult().value_or(QString()).toStdString();
    EXPECT_EQ(progress, (QStringList { u"Quitting Quill…"_s, u"Moving “Quill” and its data to the Trash…"_s }));
    EXPECT_EQ(view->dialogs()->uninstallSheet(), nullptr);

    const QStringList trashed = trashListed(
        [&](const QStringList &listed) { return listed.contains(quill.path()) && listed.contains(support); });
    EXPECT_TRUE(trashed.contains(quill.path())) << trashed.join(u", "_s).toStdString();
    EXPECT_TRUE(trashed.contains(support)) << trashed.join(u", "_s).toStdString();
    EXPECT_FALSE(trashed.contains(caches));
    EXPECT_TRUE(QFileInfo::exists(caches + u"/data.bin"_s));
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto job = jobs.find(JobKind::AppsRelocator);
    ASSERT_NE(job, jobs.end());
    EXPECT_EQ(job->second.totalRuns, 1);
    EXPECT_EQ(job->second.lastSummary, u"Uninstalled “Quill” and cleaned up its leftover files (moved to Trash)."_s);
    // The app leaves the lists once they are read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && !shownApp(*view, u"Quill"_s); }, kActionsWaitMs));
    QStringList listed;
    for (int row = 0; row < view->currentList()->model()->rowCount(); ++row)
        listed << view->currentList()->model()->index(row, 0).data().toString();
    EXPECT_EQ(listed, QStringList { u"Ink"_s });
    actionsShot(u"after-uninstall"_s);
}

TEST_F(AppsActionsEndToEndTest, OffloadAndRemovalConfirmations)
{
    FixtureApp &kite = addApp(u"Kite"_s);
    AppsWindowView *view = openAppsWindow();
    ASSERT_NE(view, nullptr);
    AppsWindowState &state = view->state();
    AppsWindowDialogs &dialogs = *view->dialogs();
    AppOffloader &offloader = AppOffloader::shared();
    const std::optional<AppEntry> app = shownApp(*view, u"Kite"_s);
    ASSERT_TRUE(app);
    const auto confirmationShown = [&] {
        return QTest::qWaitFor([&] { return dialogs.offloadConfirmation() && dialogs.offloadConfirmation()->isVisible(); },
            kActionsWaitMs);
    };
    const auto button = [](QMessageBox *box, const QString &text) -> QAbstractButton * {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    };

    // Escape, then Cancel: the app stays where it is.
    state.requestOffload(*app);
    ASSERT_TRUE(confirmationShown());
    EXPECT_EQ(dialogs.offloadConfirmation()->text(), u"Offload “Kite”?"_s);
    EXPECT_EQ(dialogs.offloadConfirmation()->informativeText(),
        u"“Kite” and its data move to your fast drive. It won't be usable until you restore it (Offloaded tab). Nothing is deleted — Restore copies it all back."_s);
    actionsShot(u"offload-confirmation"_s);
    QTest::keyClick(dialogs.offloadConfirmation(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.offloadConfirmation(); }));
    EXPECT_EQ(state.offloadCandidate(), std::nullopt);
    state.requestOffload(*app);
    ASSERT_TRUE(confirmationShown());
    QTest::mouseClick(button(dialogs.offloadConfirmation(), u"Cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.offloadConfirmation(); }));
    QTest::qWait(200);
    EXPECT_FALSE(offloader.busyKey().has_value());
    EXPECT_TRUE(offloader.records().empty());
    EXPECT_TRUE(QFileInfo(kite.path()).isDir());

    // Without a drive path, twice: the offloader's failure shows each time.
    reportDrive(QString());
    bool refreshed = false;
    view->state().statusModel()->refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed && !state.driveAppsFolder(); }, kActionsWaitMs));
    QStringList alerts;
    for (int attempt = 0; attempt < 2; ++attempt) {
        state.requestOffload(*app);
        ASSERT_TRUE(confirmationShown());
        QTest::keyClick(dialogs.offloadConfirmation(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.alert() && dialogs.alert()->isVisible(); }, kActionsWaitMs));
        alerts << dialogs.alert()->text() + u": "_s + dialogs.alert()->informativeText();
        if (attempt == 0)
            actionsShot(u"alert"_s);
        QTest::mouseClick(button(dialogs.alert(), u"OK"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alert() && !state.alertMessage(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !offloader.busyKey(); }, kActionsWaitMs));
    }
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0], alerts[1]);
    EXPECT_TRUE(alerts[0].startsWith(u"Couldn’t complete that: "_s)) << alerts[0].toStdString();
    EXPECT_EQ(alerts[0].mid(24), offloader.lastError().value_or(QString()));

    // With the drive: offloaded for real, then removed through its confirmation into the drive's Trash.
    reportDrive(m_drive.path());
    refreshed = false;
    view->state().statusModel()->refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed && state.driveAppsFolder(); }, kActionsWaitMs));
    state.requestOffload(*app);
    ASSERT_TRUE(confirmationShown());
    QTest::mouseClick(button(dialogs.offloadConfirmation(), u"Offload to NVMe"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().size() == 1 && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    const OffloadRecord record = offloader.records().front();
    ASSERT_TRUE(QFileInfo(record.archiveDir).isDir());
    state.requestRemoveOffloaded(record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.removalConfirmation() && dialogs.removalConfirmation()->isVisible(); },
        kActionsWaitMs));
    EXPECT_EQ(dialogs.removalConfirmation()->text(), u"Remove “Kite”?"_s);
    actionsShot(u"remove-confirmation"_s);
    QTest::keyClick(dialogs.removalConfirmation(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.removalConfirmation(); }));
    EXPECT_EQ(offloader.records().size(), 1u);
    state.requestRemoveOffloaded(record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.removalConfirmation() != nullptr; }, kActionsWaitMs));
    QTest::mouseClick(button(dialogs.removalConfirmation(), u"Move to Trash"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().empty() && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(record.archiveDir));
    const auto ofTheDrive = [&](const QStringList &listed) {
        return std::any_of(
            listed.begin(), listed.end(), [&](const QString &original) { return original.startsWith(m_drive.path()); });
    };
    const QStringList trashed = trashListed(ofTheDrive);
    EXPECT_TRUE(ofTheDrive(trashed)) << trashed.join(u", "_s).toStdString();
}

// One user's round through the Apps window, every step a real click: Atlas and Brush moved
// (the queue badges while another process holds the relocator lock), Atlas moved back
// unchanged, offloaded from its Internal row after the confirmation, restored and opened;
// Brush offloaded from its Moved row and removed into the drive's Trash.
TEST_F(AppsActionsEndToEndTest, MoveBackOffloadRestoreAndRemoveByClicks)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    RunningWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "openbox did not manage the display";
    RunningCompositor compositor;
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not start";
    FixtureApp::Options options;
    options.name = u"Atlas"_s;
    options.identifier = kRoundAtlasID;
    options.withFramework = true;
    options.fillerFiles = 12;
    options.fillerBytes = 48 * 1024;
    FixtureApp &atlas = m_apps.try_emplace(u"Atlas"_s, m_home.file(u"Applications"_s), options).first->second;
    ASSERT_TRUE(atlas.isValid());
    // A mode of its own, which a copy that drops modes would lose.
    ASSERT_EQ(::chmod(QFile::encodeName(atlas.executablePath()).constData(), 0750), 0);
    FixtureApp &brush = addApp(u"Brush"_s);
    const QStringList atlasTree = TreeFiles::listing(atlas.path());
    const QStringList brushTree = TreeFiles::listing(brush.path());
    const auto stopAtlas = qScopeGuard([this, &atlas] {
        if (const std::optional<qint32> started = atlas.waitUntilStarted(0))
            HomeProcesses::signal(*started, SIGKILL, m_home.path());
    });

    // The fixture opens the interface without the rest of the launch, which also ties the
    // offloader to the relocation side.
    AppDelegate::connectOffloaderToRelocation();
    AppsWindowView *view = openAppsWindow();
    ASSERT_NE(view, nullptr);
    AppsWindowState &state = view->state();
    AppOffloader &offloader = AppOffloader::shared();
    AppRelocatorEngine &engine = state.engine();
    using Tab = AppsWindowState::Tab;
    const auto shot = [&](const QString &name) {
        WidgetChecks::awaitScreenCaughtUp(*view->window(), 3000);
        WidgetChecks::saveScreenImage(u"apps-round-"_s + name, view->window()->frameGeometry());
    };
    // The user clicks the tab's pill, then finds the row.
    const auto showTab = [&](Tab tab) {
        QWidget *pill = view->header()->tabPill(tab);
        return clickReally(*pill) && QTest::qWaitFor([&] { return state.selectedTab() == tab; }, kActionsWaitMs);
    };
    // The row on screen once the list has made its rows for what the stores published last:
    // each publication makes them again, and a neighbour's badge can move them.
    const auto rowIn = [&]<typename Row>(Tab tab, const QString &key, Row *) -> Row * {
        EXPECT_TRUE(showTab(tab));
        Row *row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                QPointer<Row> found = qobject_cast<Row *>(view->tabContent(tab)->list()->rowWidget(key));
                QCoreApplication::processEvents();
                row = found;
                return row && row == view->tabContent(tab)->list()->rowWidget(key) && row->isVisible();
            },
            kActionsWaitMs))
            << key.toStdString();
        return row;
    };
    const auto internalRow = [&](const QString &id) {
        InternalAppRow *row = nullptr;
        // A row whose verdict is in has its buttons.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            row = rowIn(Tab::Internal, id, static_cast<InternalAppRow *>(nullptr));
            return row && row->moveButton();
        }, kActionsWaitMs));
        return row;
    };
    // What a user waits for before the next click: the lists read again and classified, no
    // move or offload running (each of them makes the rows again when it publishes).
    const auto settled = [&] {
        return QTest::qWaitFor([&] {
            return !state.isLoading() && state.classifyTotal() == 0 && !engine.isBusy() && !offloader.busyKey();
        }, kActionsWaitMs);
    };
    const auto registryEntry = [](const QString &name) -> std::optional<RelocatedAppEntry> {
        for (const RelocatedAppEntry &entry : RelocatedAppRegistry::shared().entries()) {
            if (entry.displayName == name)
                return entry;
        }
        return std::nullopt;
    };
    const auto recordOf = [&](const QString &name) -> std::optional<OffloadRecord> {
        for (const OffloadRecord &record : offloader.records()) {
            if (record.displayName == name)
                return record;
        }
        return std::nullopt;
    };

    // Move on both Safe rows while another process holds the lock: Atlas runs, Brush waits.
    {
        HeldRelocatorLock lock;
        ASSERT_TRUE(lock.isHeld());
        for (const QString &id : { kRoundAtlasID, u"com.example.brush"_s }) {
            InternalAppRow *row = internalRow(id);
            ASSERT_TRUE(row);
            ASSERT_TRUE(row->moveButton()->isEnabled());
            ASSERT_TRUE(clickReally(*row->moveButton()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return engine.queuePosition(id).has_value(); }, 20000))
                << id.toStdString();
        }
        const auto badgeOf = [&](const QString &id) -> QueueStatusBadge * {
            QWidget *row = view->tabContent(Tab::Internal)->list()->rowWidget(id);
            return row ? row->findChild<QueueStatusBadge *>() : nullptr;
        };
        using Kind = MoveQueueRules::QueueStatus::Kind;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QueueStatusBadge *running = badgeOf(kRoundAtlasID);
            QueueStatusBadge *waiting = badgeOf(u"com.example.brush"_s);
            return running && waiting && running->status().kind == Kind::Running && running->isVisible()
                && waiting->status().kind == Kind::Waiting && waiting->isVisible();
        }, kActionsWaitMs));
        EXPECT_EQ(badgeOf(u"com.example.brush"_s)->text(), u"Waiting (next up)"_s);
        EXPECT_FALSE(badgeOf(kRoundAtlasID)->text().isEmpty());
        EXPECT_TRUE(view->moveQueueBanner()->isVisible());
        shot(u"1-queue-badges"_s);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, kActionsWaitMs));
    ASSERT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registryEntry(u"Atlas"_s) && registryEntry(u"Brush"_s); }, kActionsWaitMs));
    const RelocatedAppEntry atlasMoved = *registryEntry(u"Atlas"_s);
    const RelocatedAppEntry brushMoved = *registryEntry(u"Brush"_s);
    // The old place is a link to the copy in this Mac's Apps folder on the drive.
    EXPECT_TRUE(QFileInfo(atlas.path()).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(atlas.path()), atlasMoved.nvmePath);
    EXPECT_EQ(QFileInfo(atlasMoved.nvmePath).path(), perMacFolder(m_drive.path()) + u"/Apps"_s);
    EXPECT_EQ(TreeFiles::listing(atlasMoved.nvmePath), atlasTree);

    ASSERT_TRUE(settled());
    const QString atlasKey = atlasMoved.id.toString(QUuid::WithoutBraces);
    MovedAppRow *moved = rowIn(Tab::Moved, atlasKey, static_cast<MovedAppRow *>(nullptr));
    ASSERT_TRUE(moved);
    const QStringList movedTexts = rowTexts(*moved);
    EXPECT_TRUE(std::any_of(movedTexts.begin(), movedTexts.end(), [&](const QString &text) {
        return text.startsWith(u"Moved "_s) && text.endsWith(u" · on NVMe at "_s + atlasMoved.nvmePath);
    })) << movedTexts.join(u" | "_s).toStdString();
    EXPECT_TRUE(view->tabContent(Tab::Moved)->summary()->text().startsWith(u"2 apps relocated · "_s));
    shot(u"2-moved"_s);

    // Move back, first waiting for the lock another process holds: the restoring line.
    {
        HeldRelocatorLock lock;
        ASSERT_TRUE(lock.isHeld());
        // The screenshot's wait may have seen the rows made again.
        moved = rowIn(Tab::Moved, atlasKey, static_cast<MovedAppRow *>(nullptr));
        ASSERT_TRUE(moved);
        ASSERT_TRUE(clickReally(*moved->moveBackButton()));
        const QString restoring = u"Restoring to /Applications…"_s;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            moved = qobject_cast<MovedAppRow *>(view->tabContent(Tab::Moved)->list()->rowWidget(atlasKey));
            return moved && rowTexts(*moved).contains(restoring) && !moved->moveBackButton()->isEnabled();
        }, kActionsWaitMs));
        shot(u"3-moving-back"_s);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.movingBackIDs().isEmpty(); }, kActionsWaitMs));
    ASSERT_FALSE(state.errorMessage()) << state.errorMessage()->toStdString();
    ASSERT_TRUE(QFileInfo(atlas.path()).isDir());
    EXPECT_FALSE(QFileInfo(atlas.path()).isSymLink());
    EXPECT_EQ(TreeFiles::listing(atlas.path()), atlasTree);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registryEntry(u"Atlas"_s); }, kActionsWaitMs));
    ASSERT_TRUE(settled());

    // Offload from the Internal row, through its confirmation; the overlay while it copies.
    ASSERT_TRUE(internalRow(kRoundAtlasID));
    shot(u"4-back-internal"_s);
    QSemaphore held;
    QSemaphore reached;
    AppOffloader::setCopyHookForTesting([&](int n, const QString &, bool copied) {
        if (n == 1 && !copied) {
            reached.release();
            held.acquire();
        }
    });
    const auto letCopyGo = qScopeGuard([&] {
        held.release(1000);
        AppOffloader::setCopyHookForTesting({});
    });
    InternalAppRow *internal = internalRow(kRoundAtlasID);
    ASSERT_TRUE(internal);
    ASSERT_TRUE(clickReally(*internal->offloadButton()));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = view->dialogs()->offloadConfirmation()) && box->isVisible(); },
        kActionsWaitMs));
    EXPECT_EQ(box->text(), u"Offload “Atlas”?"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    WidgetChecks::awaitScreenCaughtUp(*box, 3000);
    WidgetChecks::saveScreenImage(u"apps-round-5-offload-confirmation"_s);
    ASSERT_TRUE(clickReally(*buttonTitled(box, u"Offload to NVMe"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached.available() > 0 || offloader.lastError(); }, kActionsWaitMs));
    ASSERT_FALSE(offloader.lastError()) << offloader.lastError()->toStdString();
    OffloadProgressOverlay *overlay = view->offloadProgressOverlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible() && overlay->isRaised(); }, kActionsWaitMs));
    EXPECT_EQ(overlay->sentence()->text(), u"Copying “Atlas” and its data to your fast drive…"_s);
    QTest::qWait(OffloadProgressOverlay::kFadeMs * 2);
    shot(u"6-offloading"_s);
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(u"Atlas"_s) && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    AppOffloader::setCopyHookForTesting({});
    EXPECT_FALSE(QFileInfo::exists(atlas.path()));
    // The user waits for the overlay to go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, kActionsWaitMs));

    // Offload from Brush's Moved row: no confirmation, the drive copy archived, the link gone.
    ASSERT_TRUE(settled());
    const QString brushKey = brushMoved.id.toString(QUuid::WithoutBraces);
    MovedAppRow *brushRow = rowIn(Tab::Moved, brushKey, static_cast<MovedAppRow *>(nullptr));
    ASSERT_TRUE(brushRow);
    ASSERT_TRUE(clickReally(*brushRow->offloadButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(u"Brush"_s) && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, kActionsWaitMs));
    EXPECT_FALSE(QFileInfo(brush.path()).isSymLink() || QFileInfo::exists(brush.path()));
    EXPECT_FALSE(QFileInfo::exists(brushMoved.nvmePath));
    const OffloadRecord brushArchived = *recordOf(u"Brush"_s);
    for (const OffloadRecord::Archived &item : brushArchived.items) {
        if (item.isBundle)
            EXPECT_EQ(TreeFiles::listing(item.archivedPath), brushTree);
    }
    AppsTabContent *movedTab = view->tabContent(Tab::Moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return movedTab->shown() == movedTab->emptyState(); }, kActionsWaitMs));
    shot(u"7-moved-empty"_s);

    // Restore Atlas from the Offloaded tab: back as it was, and it starts from its row.
    ASSERT_TRUE(settled());
    const OffloadRecord atlasRecord = *recordOf(u"Atlas"_s);
    const OffloadRecord brushRecord = *recordOf(u"Brush"_s);
    ASSERT_TRUE(rowIn(Tab::Offloaded, brushRecord.id, static_cast<OffloadedAppRow *>(nullptr)));
    shot(u"8-offloaded"_s);
    OffloadedAppRow *offloaded = rowIn(Tab::Offloaded, atlasRecord.id, static_cast<OffloadedAppRow *>(nullptr));
    ASSERT_TRUE(offloaded);
    ASSERT_TRUE(clickReally(*offloaded->restoreButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordOf(u"Atlas"_s) && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, kActionsWaitMs));
    ASSERT_TRUE(QFileInfo(atlas.path()).isDir());
    EXPECT_EQ(TreeFiles::listing(atlas.path()), atlasTree);
    AppRowList *offloadedList = view->tabContent(Tab::Offloaded)->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloadedList->rowCount() == 1; }, kActionsWaitMs));
    shot(u"9-restored"_s);
    ASSERT_TRUE(settled());
    internal = internalRow(kRoundAtlasID);
    ASSERT_TRUE(internal);
    atlas.clearMarker();
    ASSERT_TRUE(clickReally(*internal->openButton()));
    EXPECT_TRUE(atlas.waitUntilStarted(kActionsWaitMs).has_value());
    EXPECT_FALSE(state.errorMessage());

    // Remove Brush's archive: the confirmation, then the drive's Trash.
    offloaded = rowIn(Tab::Offloaded, brushRecord.id, static_cast<OffloadedAppRow *>(nullptr));
    ASSERT_TRUE(offloaded);
    ASSERT_TRUE(clickReally(*offloaded->removeButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = view->dialogs()->removalConfirmation()) && box->isVisible(); },
        kActionsWaitMs));
    EXPECT_EQ(box->text(), u"Remove “Brush”?"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    WidgetChecks::awaitScreenCaughtUp(*box, 3000);
    WidgetChecks::saveScreenImage(u"apps-round-10-remove-confirmation"_s);
    ASSERT_TRUE(clickReally(*buttonTitled(box, u"Move to Trash"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloader.records().empty() && !offloader.busyKey(); }, kActionsWaitMs))
        << offloader.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(offloader.lastError());
    EXPECT_FALSE(QFileInfo::exists(brushRecord.archiveDir));
    const QStringList trashed =
        trashListed([&](const QStringList &listed) { return listed.contains(brushRecord.archiveDir); });
    EXPECT_TRUE(trashed.contains(brushRecord.archiveDir)) << trashed.join(u", "_s).toStdString();
    AppsTabContent *offloadedTab = view->tabContent(Tab::Offloaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloadedTab->shown() == offloadedTab->emptyState(); }, kActionsWaitMs));
    shot(u"11-removed"_s);
}

} // namespace
