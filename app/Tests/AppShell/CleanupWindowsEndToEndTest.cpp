// The cleanup windows as a user meets them: a discovery run over a seeded home with the real
// service script, the Auto Rules window opened by its notice, an approval, the configuration
// read back in the Rules & Config window and the script's dry run with the drive unplugged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/Views/AutoRulesView.h"
#include "CleanupRules/Views/LogWindowView.h"
#include "CleanupRules/Views/RulesWindowView.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Preferences/Views/PreferencesView.h"
#include "Service/StatusModel.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kCleanupWindowsWaitMs = 90000;

QWidget *windowTitled(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == title && window->isVisible())
            return window;
    }
    return nullptr;
}

// A folder holding one file of 64 MiB allocated on disk, dated `age` ago ("now" for today).
void allocated(const QString &folder, const QString &age)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString blob = folder + u"/blob"_s;
    ASSERT_EQ(QProcess::execute(u"fallocate"_s, { u"-l"_s, u"64M"_s, blob }), 0);
    ASSERT_EQ(QProcess::execute(u"touch"_s, { u"-d"_s, age, blob, folder }), 0);
}

class CleanupWindowsEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NeighbourCallLog::clear();
        pointServicesAtClosedPort(m_env);
        installBundledScripts(m_home.path());
        // The drive's folder is there but nothing is mounted on it: the drive is unplugged.
        const QString drive = m_home.file(u"Volumes/NVMe"_s);
        ASSERT_TRUE(QDir().mkpath(drive));
        writeFile(m_home.file(u".velmora/velmora.conf"_s),
            "NVMe=\"" + drive.toUtf8() + "\"\nRULES=(\n  \"archive_old|$HOME/Projects|Projects|90|\"\n)\n");
        writeFile(m_home.file(u".velmora/state/status.json"_s), statusFile(drive, false, false));
        // A developer cache the service may clean on its own, and an app's cache that waits.
        allocated(m_home.file(u".npm/_cacache/content-v2"_s), u"60 days ago"_s);
        allocated(m_home.file(u".cache/PhotoTool"_s), u"now"_s);
        m_harness.cleanupDiscovery = [] {
            return CleanupDiscovery::discoverSources();
        };
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(CleanupWindowsEndToEndTest, ApproveASuggestionSeeItInTheConfigAndPreviewWithoutTheDrive)
{
    AppDelegate &delegate = m_harness.delegate();
    // Building the interface starts the launch's discovery run.
    delegate.setUpMainUI();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_harness.cleanupCoordinator->isRunning() && m_harness.generatedRules->rules().size() == 2; },
        kCleanupWindowsWaitMs))
        << m_harness.generatedRules->rules().size();
    QString suggestion;
    for (const GeneratedRule &rule : m_harness.generatedRules->rules()) {
        if (rule.status == GeneratedRuleStatus::Proposed)
            suggestion = rule.id;
    }
    ASSERT_FALSE(suggestion.isEmpty());

    AppBus::shared().post(u"velmora.openAutoRules"_s);
    QWidget *autoRules = windowTitled(u"Velmora — Auto Rules"_s);
    ASSERT_NE(autoRules, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(autoRules));
    auto *view = autoRules->findChild<AutoRulesView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(
        view->sectionTitles(), (QStringList { u"Suggested — needs your approval"_s, u"Applied automatically"_s }));

    delegate.openRulesWindow();
    QWidget *rules = windowTitled(u"Velmora — Rules & Config"_s);
    ASSERT_NE(rules, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rules));
    auto *config = rules->findChild<QPlainTextEdit *>(u"config"_s);
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->toPlainText().contains(u".npm/_cacache"_s)) << config->toPlainText().toStdString();
    EXPECT_FALSE(config->toPlainText().contains(u".cache/PhotoTool"_s));

    // Approve the waiting suggestion in the Auto Rules window.
    delegate.openAutoRules();
    AutoRuleRowView *row = nullptr;
    for (AutoRuleRowView *candidate : view->rows()) {
        if (candidate->ruleId() == suggestion)
            row = candidate;
    }
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->findChild<QPushButton *>(u"approve"_s), Qt::LeftButton);
    EXPECT_EQ(view->sectionTitles(), QStringList { u"Applied automatically"_s });
    WidgetChecks::saveScreenshot(*autoRules, u"end-to-end-auto-rules"_s);

    // The Rules & Config window shows the new line once reloaded.
    delegate.openRulesWindow();
    EXPECT_FALSE(config->toPlainText().contains(u".cache/PhotoTool"_s)) << "read only on show and Reload";
    QTest::mouseClick(rules->findChild<QPushButton *>(u"reload"_s), Qt::LeftButton);
    EXPECT_TRUE(config->toPlainText().contains(u".cache/PhotoTool"_s)) << config->toPlainText().toStdString();

    // The real script's dry run, with the drive unplugged.
    auto *rulesView = rules->findChild<RulesWindowView *>();
    ASSERT_NE(rulesView, nullptr);
    QTest::mouseClick(rules->findChild<QPushButton *>(u"runPreview"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rulesView->isPreviewRunning(); }, kCleanupWindowsWaitMs));
    EXPECT_TRUE(rulesView->previewText().contains(u"(NVMe not present)"_s)) << rulesView->previewText().toStdString();
    EXPECT_TRUE(rules->findChild<QPlainTextEdit *>(u"preview"_s)->toPlainText().contains(u"(NVMe not present)"_s));
    WidgetChecks::saveScreenshot(*rules, u"end-to-end-rules-and-config"_s);

    // The log window follows the service's log, which the dry run wrote to.
    delegate.openLogWindow();
    QWidget *log = windowTitled(u"Velmora — Log"_s);
    ASSERT_NE(log, nullptr);
    auto *logView = log->findChild<LogWindowView *>();
    ASSERT_NE(logView, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !logView->text().isEmpty() && !logView->isReloading(); }, kCleanupWindowsWaitMs));
    WidgetChecks::saveScreenshot(*log, u"end-to-end-log"_s);

    // "Open Rule Editor…" lands the settings on their Rules tab.
    QTest::mouseClick(autoRules->findChild<QPushButton *>(u"openRuleEditor"_s), Qt::LeftButton);
    QWidget *preferences = delegate.preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    auto *settings = preferences->findChild<PreferencesView *>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings->tab() == PreferencesTab::Rules; }, kCleanupWindowsWaitMs))
        << PreferencesTabs::rawValue(settings->tab()).toStdString();
    EXPECT_TRUE(preferences->isVisible());
}

} // namespace
