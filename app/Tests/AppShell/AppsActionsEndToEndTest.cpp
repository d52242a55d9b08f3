// The Apps window's actions as a new user meets them, through the popover's Apps tile with the
// real engine, offloader and uninstaller on fixture apps and a loop-mounted drive: three safe
// apps moved while the banner counts them, a batch whose drive is pulled ending in the red
// banner and Job Insights, an uninstall through its sheet into the real Trash, and the offload
// and removal confirmations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/AppsEndToEndFixture.h"
#include "AppsWindow/MoveQueueRules.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppsWindow/Views/MoveQueueBanner.h"
#include "AppsWindow/Views/UninstallSheet.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/PopoverButton.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kActionsWaitMs = 120000;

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
QStringList trashListed()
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

class AppsActionsEndToEndTest : public AppsEndToEndFixture
{
protected:
    // The user clicks the tray icon, then the popover's Apps tile; the window once its apps
    // are classified.
    AppsWindowView *openAppsWindow()
    {
        AppDelegate &delegate = m_harness.delegate();
        EXPECT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
        delegate.setUpMainUI();
        QWidget *icon = nullptr;
        if (!QTest::qWaitFor([&] { return (icon = WidgetChecks::trayIconWindow()) != nullptr; }, kActionsWaitMs)
            || !QTest::qWaitFor([&] { return delegate.statusItem()->geometry().isValid(); }, kActionsWaitMs))
            return nullptr;
        QTest::mouseClick(icon, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return delegate.popover()->isShown(); }, kActionsWaitMs))
            return nullptr;
        auto *content = qobject_cast<ContentView *>(delegate.popover()->content());
        PopoverButton *tile = content ? content->actionsSection()->button(u"Apps"_s) : nullptr;
        if (!tile)
            return nullptr;
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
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
        view.state().enqueueMove(*app, verdict->second);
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

    const QStringList trashed = trashListed();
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
    const QStringList trashed = trashListed();
    EXPECT_TRUE(std::any_of(trashed.begin(), trashed.end(),
        [&](const QString &original) { return original.startsWith(m_drive.path()); }))
        << trashed.join(u", "_s).toStdString();
}

} // namespace
