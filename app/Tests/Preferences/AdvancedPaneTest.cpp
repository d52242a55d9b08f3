// The Advanced tab's own boxes on real files of a test home: the discovery setting in the
// service configuration, the autostart entry behind the login switch, the Apps shortcut
// picker, the curtain's tuning in the user's defaults, the Full Disk Access and About rows.
#include "Preferences/Views/AdvancedPane.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "Foundation/LoginItem.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ConfigFile.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Foundation/PrivilegedSession.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkSwitches.h"
#include "JunkCurtain/JunkCurtain.h"
#include "Support/CurtainTable.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Preferences/CurtainTuning.h"
#include "Preferences/DiscoverySetting.h"
#include "Preferences/ShortcutChoices.h"
#include "Preferences/Views/CurtainTuningBox.h"
#include "Preferences/Views/LegacyMountBox.h"
#include "Relocation/BackupStore.h"
#include "Support/FileChecks.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RealPointer.h"
#include "Support/RecordingFileManager.h"
#include "Support/RootBroker.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using Delay = CurtainTuningBox::Delay;
using Slider = CurtainTuningBox::Slider;

namespace
{

// An upper limit in milliseconds for polled waits. They return as soon as their condition holds,
// so the length costs time only when a test is failing.
constexpr int kRunWaitMs = 30000;

// The Junk feature's two switches as a test sets them.
class SetSwitches final : public JunkSwitches
{
public:
    // An empty optional stands for a switch that was never set, which is a different case from
    // false. The curtain's gate asks at each call, so a test can change these after the fixture is
    // built.
    std::optional<bool> manifest;
    std::optional<bool> local;
    std::optional<bool> manifestJunkFlag() const override
    {
        return manifest;
    }
    std::optional<bool> junkEnabledLocally() const override
    {
        return local;
    }
};

// Creates the parent folders and replaces the whole content. It also writes scripts and fstab
// files. The assertion leaves only this helper, so a caller carries on after a failed open with
// the failure recorded.
void writeConfigText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Builds the pane's services on a test home and shows the pane on them. The discovery step is
// replaced by a counter, so tests can tell how many runs an action started. The services are
// handed over as plain pointers to members, so a pane must be gone before the fixture is; the
// tests keep it in a local pointer for that.
class AdvancedPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NeighbourCallLog::clear();
        m_rules = std::make_unique<GeneratedRulesStore>(GeneratedRulesStore::standardUrl());
        BackgroundJobsStore::Options jobs = BackgroundJobsStore::Options::standard();
        jobs.loadAtStart = false;
        m_jobs = std::make_unique<BackgroundJobsStore>(jobs);
        CleanupCoordinator::Options options;
        options.store = m_rules.get();
        options.jobs = m_jobs.get();
        // Returns a finished future with no sources, so a run does no real search, and the count
        // goes up once for each call.
        options.discover = [this] {
            ++m_discoveries;
            return QtFuture::makeReadyFuture(QList<CleanupSource>());
        };
        m_coordinator = std::make_unique<CleanupCoordinator>(std::move(options));
        // The item is given the path explicitly, the same one the tests check, create and delete.
        m_loginItem = std::make_unique<LoginItem>(nullptr, entryPath());
    }

    QString entryPath() const
    {
        return m_home.file(u".config/autostart/com.velmora.app.desktop"_s);
    }
    QString configPath() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }

    // Waits for runs that showing the pane started, so that a later runsAfter() does not count
    // them. To count those as well, wrap this call in runsAfter(), as the discovery test does.
    std::unique_ptr<AdvancedPane> showPane()
    {
        AdvancedPane::Services services;
        services.access = &FullDiskAccess::shared();
        services.loginItem = m_loginItem.get();
        services.fstab = &FstabAuditor::shared();
        services.backups = &m_backups;
        services.appsHotKey = &m_apps;
        services.junkHotKeys = &m_junk;
        services.cleanup = m_coordinator.get();
        services.curtain = &m_curtain;
        services.junkSwitches = &m_switches;
        // Read once, here: a test that wants its own workspace has to set m_otherWorkspace before
        // it calls showPane().
        services.workspace = m_otherWorkspace ? m_otherWorkspace : &m_workspace;
        auto pane = std::make_unique<AdvancedPane>(services);
        pane->resize(720, 900);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        waitForRuns();
        return pane;
    }
    // Every discovery run started so far has ended.
    void waitForRuns()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_coordinator->isRunning(); }, kRunWaitMs));
    }
    // Returns how many runs began during the action or before the coordinator next came to rest. A
    // run that starts only after that is not counted, so the action has to start its run by the
    // time it returns.
    int runsAfter(const std::function<void()> &action)
    {
        const int before = m_discoveries;
        action();
        waitForRuns();
        return m_discoveries - before;
    }

    TempHome m_home;
    TestBundle m_bundle { u"2.0.0"_s, u"7"_s };
    // The rules and jobs stores are declared before the coordinator, which holds pointers to them;
    // members are destroyed in reverse order, so the coordinator goes first.
    std::unique_ptr<GeneratedRulesStore> m_rules;
    std::unique_ptr<BackgroundJobsStore> m_jobs;
    std::unique_ptr<CleanupCoordinator> m_coordinator;
    int m_discoveries = 0;
    std::unique_ptr<LoginItem> m_loginItem;
    BackupStore m_backups;
    GlobalHotKey m_apps;
    JunkHotKeys m_junk;
    SetSwitches m_switches;
    // A real curtain on one table screen with the pointer in its middle; a preview shows as the
    // 2.5-s end it schedules.
    ManualCurtainClock m_curtainClock;
    TableCurtainDisplay m_display = [] {
        TableCurtainDisplay display;
        display.screenList = { { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0 } };
        display.pointerAt = QPointF(700, 450);
        return display;
    }();
    // Shared between the fixture and each panel the curtain makes, so what a panel recorded can
    // outlive the panel.
    std::shared_ptr<RecordingCurtainPanel::Record> m_panelRecord = std::make_shared<RecordingCurtainPanel::Record>();
    // Has to stay below the switches, the clock, the display and the record: its services point to
    // them or capture them, and it must be destroyed before they are.
    JunkCurtain m_curtain { [this] {
        JunkCurtain::Services services;
        services.display = &m_display;
        services.clock = &m_curtainClock;
        services.gate = [this] { return m_switches.junkAllowed(); };
        services.makePanel = [this] { return std::make_unique<RecordingCurtainPanel>(m_curtainClock, m_panelRecord); };
        return services;
    }() };
    Workspace m_workspace { QDBusConnection::sessionBus() };
    // Set by a test that watches the file manager on a bus of its own.
    Workspace *m_otherWorkspace = nullptr;
};

TEST_F(AdvancedPaneTest, TheDiscoverySettingReadsOnUnlessExactlyZero)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        bool on;
    };
    // Only the value 0 itself, once shell quotes and a trailing comment are taken off, turns
    // discovery off. The first assignment counts, so 1 followed by 0 reads as on, and 00 is a
    // different text from 0. Bytes that are not UTF-8 anywhere make the whole file count as
    // unreadable, which reads as on even with a plain 0 line before them.
    const Case cases[] = {
        { "no file", std::nullopt, true },
        { "key absent", "NVMe=\"/Volumes/NVMe\"\n", true },
        { "one", "CLEANUP_DISCOVER=1\n", true },
        { "empty", "CLEANUP_DISCOVER=\n", true },
        { "yes", "CLEANUP_DISCOVER=yes\n", true },
        { "zero", "CLEANUP_DISCOVER=0\n", false },
        { "quoted zero", "export CLEANUP_DISCOVER='0'\n", false },
        // As bash reads it when the service sources the file.
        { "quoted with a comment", "CLEANUP_DISCOVER='0' # off\n", false },
        { "later line ignored", "CLEANUP_DISCOVER=1\nCLEANUP_DISCOVER=0\n", true },
        { "zero and more", "CLEANUP_DISCOVER=00\n", true },
        { "not utf-8", "CLEANUP_DISCOVER=0\n\xff\xfe\n", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without a file, which is also the whole setup of the row that has none.
        QFile::remove(configPath());
        if (c.file)
            writeConfigText(configPath(), *c.file);
        EXPECT_EQ(DiscoverySetting::isEnabled(ConfigFile(configPath())), c.on);
    }
}

TEST_F(AdvancedPaneTest, DiscoveryChangesLandUnderTheMarkerOnceThenInPlaceEachWithOneRun)
{
    // Three lines without the discovery key: the first save therefore has to add the marker and
    // the setting below them, at index 3 or later.
    const QByteArray original = "# my settings\nNVMe=\"/Volumes/NVMe\"\nWATCH_INTERVAL_SECS=30 # tick\n";
    writeConfigText(configPath(), original);
    auto pane = showPane();
    ASSERT_TRUE(pane->discoverSwitch()->isChecked()) << "absent reads as on";
    // The discovery run rewrites its own auto-rules region; every other line stays as it was.
    const auto lines = [&] {
        return QString::fromUtf8(FileChecks::contentOf(configPath())).split(u'\n');
    };
    const QString marker = QString::fromUtf16(ConfigFile::kMarkerLine);
    const QStringList kept { u"# my settings"_s, u"NVMe=\"/Volumes/NVMe\""_s, u"WATCH_INTERVAL_SECS=30 # tick"_s };
    EXPECT_FALSE(lines().contains(marker)) << "showing the box writes no setting";

    EXPECT_EQ(runsAfter([&] { pane->discoverSwitch()->click(); }), 1);
    QStringList after = lines();
    EXPECT_EQ(after.mid(0, 3), kept);
    const qsizetype at = after.indexOf(marker);
    ASSERT_GE(at, 3);
    // The slice starts one line above the marker, so it also proves the blank line that separates
    // the addition from the user's own text.
    EXPECT_EQ(after.mid(at - 1, 3), (QStringList { QString(), marker, u"CLEANUP_DISCOVER=0"_s }));
    EXPECT_EQ(after.count(marker), 1);

    EXPECT_EQ(runsAfter([&] { pane->discoverSwitch()->click(); }), 1);
    QStringList again = lines();
    EXPECT_EQ(again.mid(0, 3), kept);
    EXPECT_EQ(again.count(marker), 1) << "rewritten in place, no second marker";
    // The same index before and after the second click shows that the value was replaced where it
    // stood and not appended again.
    EXPECT_EQ(again.indexOf(u"CLEANUP_DISCOVER=1"_s), after.indexOf(u"CLEANUP_DISCOVER=0"_s));
    EXPECT_FALSE(again.contains(u"CLEANUP_DISCOVER=0"_s));

    // A pane opened on a file that says "0" shows off (that reads as a change: written again,
    // one run); flipping suggest-only touches only the user default and starts one run.
    ASSERT_TRUE(DiscoverySetting::save(ConfigFile(configPath()), false).ok());
    pane.reset();
    EXPECT_EQ(runsAfter([&] { pane = showPane(); }), 1);
    EXPECT_FALSE(pane->discoverSwitch()->isChecked());
    // Taken after the pane was shown, because showing it writes the setting again. Only the
    // discovery lines are compared below, since a run may rewrite its own region of the file.
    const QStringList off = lines();
    EXPECT_EQ(runsAfter([&] { pane->proposeOnlySwitch()->click(); }), 1);
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kProposeOnlyKey)), QVariant(true));
    EXPECT_EQ(lines().filter(u"CLEANUP_DISCOVER"_s), off.filter(u"CLEANUP_DISCOVER"_s));
    // The button is found by its object name, which is the same text as its label; renaming the
    // label or the object means changing this lookup too.
    EXPECT_EQ(
        runsAfter([&] { QTest::mouseClick(pane->findChild<QPushButton *>(u"Re-scan now"_s), Qt::LeftButton); }), 1);

    // "Review Auto Rules…" asks the application to open the Auto Rules window, and starts no run.
    int opens = 0;
    // The observer is tied to this object and writes to opens by reference, so context is declared
    // after opens and is destroyed before it.
    QObject context;
    AppBus::shared().observe(u"velmora.openAutoRules"_s, &context, [&](const BusNotification &) { ++opens; });
    EXPECT_EQ(
        runsAfter([&] { QTest::mouseClick(pane->findChild<QPushButton *>(u"Review Auto Rules…"_s), Qt::LeftButton); }),
        0);
    EXPECT_EQ(opens, 1);
}

TEST_F(AdvancedPaneTest, AConfigThatCannotBeWrittenKeepsTheSwitchAsSetAndStillRuns)
{
    // A folder where the file should be: nothing can read or replace it.
    ASSERT_TRUE(QDir().mkpath(configPath()));
    auto pane = showPane();
    ASSERT_TRUE(pane->discoverSwitch()->isChecked());
    // The unreadable setting reads as on, so this click asks for off. The save fails, yet the
    // switch stays off and the run starts. The login switch below behaves differently and goes
    // back to the real state.
    EXPECT_EQ(runsAfter([&] { pane->discoverSwitch()->click(); }), 1);
    EXPECT_FALSE(pane->discoverSwitch()->isChecked());
    EXPECT_TRUE(QFileInfo(configPath()).isDir());
}

TEST_F(AdvancedPaneTest, TheLoginSwitchAndTheAutostartEntryAgreeBothWays)
{
    auto pane = showPane();
    EXPECT_FALSE(pane->loginSwitch()->isChecked());
    pane->loginSwitch()->click();
    EXPECT_TRUE(QFile::exists(entryPath()));
    EXPECT_TRUE(pane->loginSwitch()->isChecked());
    EXPECT_EQ(pane->loginError(), QString());

    // Removed by the session's own settings while the window is closed: the next showing agrees.
    pane->hide();
    ASSERT_TRUE(QFile::remove(entryPath()));
    pane->show();
    // Checked right after show() with no wait: the pane has to read the autostart entry during the
    // showing itself.
    EXPECT_FALSE(pane->loginSwitch()->isChecked());
    pane->hide();
    // A second item on the same path writes the entry, so the pane's own item is not told of it
    // and can learn it only from the file.
    LoginItem(nullptr, entryPath()).setEnabled(true);
    pane->show();
    EXPECT_TRUE(pane->loginSwitch()->isChecked());
    pane->loginSwitch()->click();
    EXPECT_FALSE(QFile::exists(entryPath()));

    // A refused registration: a file where the autostart folder should be.
    ASSERT_TRUE(QDir(m_home.file(u".config/autostart"_s)).removeRecursively());
    // A plain file at the folder's path stops the entry from being created even for root, which a
    // folder without write permission would not.
    writeConfigText(m_home.file(u".config/autostart"_s), "not a folder");
    pane->loginSwitch()->click();
    EXPECT_FALSE(pane->loginSwitch()->isChecked()) << "back to what the system reports";
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(m_loginItem->lastError());
    EXPECT_EQ(pane->loginError(), *m_loginItem->lastError());
    EXPECT_FALSE(pane->loginError().isEmpty());
}

TEST_F(AdvancedPaneTest, TheAppsPickerOffersTheSharedFilterAndIsOffWithItsSwitch)
{
    // Set before the pane is built, so the list of choices is made while a Junk shortcut is in
    // use. The expected list comes from the same filter the pane should use, called with the same
    // two objects, and not from fixed numbers.
    m_junk.setEnabled(JunkHotKeys::Action::Open, true);
    auto pane = showPane();
    const auto offered = [&] {
        QList<int> ids;
        for (int i = 0; i < pane->appsPresetMenu()->count(); ++i)
            ids.append(pane->appsPresetMenu()->itemData(i).toInt());
        return ids;
    };
    QList<int> expected;
    for (const HotKeyPreset &preset : ShortcutChoices::appsMenu(m_apps, m_junk))
        expected.append(preset.id);
    EXPECT_EQ(offered(), expected);
    ASSERT_GE(pane->appsPresetMenu()->count(), 2);

    const int other = pane->appsPresetMenu()->itemData(1).toInt();
    pane->appsPresetMenu()->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which a combo box sends only for a
    // user's choice, so the test sends it by hand.
    Q_EMIT pane->appsPresetMenu()->activated(1);
    EXPECT_EQ(m_apps.presetID(), other);
    EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(GlobalHotKey::kPresetKey)).toInt(), other);

    pane->appsSwitch()->click();
    EXPECT_FALSE(m_apps.enabled());
    EXPECT_FALSE(pane->appsPresetMenu()->isEnabled());
    EXPECT_EQ(pane->appsPresetMenu()->currentData().toInt(), other) << "the stored preset stays shown";
}

TEST_F(AdvancedPaneTest, CurtainTextsBoundsAndResetFollowTheStoredValues)
{
    auto pane = showPane();
    CurtainTuningBox *box = pane->curtainBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->delayText(Delay::Open), u"100 ms"_s);
    EXPECT_EQ(box->sliderText(Slider::Background), u"32%"_s);
    EXPECT_EQ(box->sliderText(Slider::WheelSpeed), u"1.00×"_s);
    EXPECT_FALSE(box->resetButton()->isEnabled()) << "all six at their defaults";

    // Each step is 50 ms; the steppers stop at 0 and at 1000 or 3000.
    QTest::mouseClick(box->stepUp(Delay::Open), Qt::LeftButton);
    EXPECT_EQ(box->delayText(Delay::Open), u"150 ms"_s);
    EXPECT_EQ(CurtainTuning::value(CurtainTuning::kOpenDelay), 150);
    EXPECT_TRUE(box->resetButton()->isEnabled());
    // From 150 ms, 25 steps would reach 1400 ms; the limit of 1000 is met after 17, and click() on
    // the button, disabled by then, does nothing. In the same way 80 steps from 100 would pass
    // 3000, and 70 steps down from 3000 would pass 0, which is reached after 60.
    for (int i = 0; i < 25; ++i)
        box->stepUp(Delay::Open)->click();
    EXPECT_EQ(box->delayText(Delay::Open), u"1000 ms"_s);
    EXPECT_FALSE(box->stepUp(Delay::Open)->isEnabled());
    for (int i = 0; i < 80; ++i)
        box->stepUp(Delay::Close)->click();
    EXPECT_EQ(box->delayText(Delay::Close), u"3000 ms"_s);
    for (int i = 0; i < 70; ++i)
        box->stepDown(Delay::Close)->click();
    EXPECT_EQ(box->delayText(Delay::Close), u"0 ms"_s);
    EXPECT_FALSE(box->stepDown(Delay::Close)->isEnabled());

    // The sliders' ends and their texts.
    struct Case {
        Slider slider;
        bool atMinimum;
        QString text;
    };
    const Case ends[] = {
        { Slider::Background, true, u"5%"_s },
        { Slider::Background, false, u"100%"_s },
        { Slider::EdgeSpeed, true, u"0.25×"_s },
        { Slider::MoveSpeed, false, u"5.00×"_s },
    };
    for (const Case &c : ends) {
        SCOPED_TRACE(c.text.toStdString());
        QSlider *slider = box->slider(c.slider);
        // Going to the slider's own ends checks the range and the text together: a range set
        // wrongly would show as a different text.
        slider->setValue(c.atMinimum ? slider->minimum() : slider->maximum());
        EXPECT_EQ(box->sliderText(c.slider), c.text);
    }

    QTest::mouseClick(box->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(box->resetButton()->isEnabled());
    EXPECT_EQ(box->delayText(Delay::Open), u"100 ms"_s);
    EXPECT_EQ(box->delayText(Delay::Close), u"100 ms"_s);
    EXPECT_EQ(box->sliderText(Slider::Background), u"32%"_s);
    EXPECT_EQ(box->sliderText(Slider::MoveSpeed), u"1.00×"_s);
    // Reset stores the default value and does not remove the key. The Reset button is disabled all
    // the same, so it must go by the values and not by whether keys are present.
    EXPECT_EQ(UserDefaults::shared().value(u"JunkCurtainBgOpacity"_s), QVariant(0.32)) << "written explicitly";
}

TEST(CurtainTuningTextsTest, PercentCutsTowardZeroAndSpeedsKeepTwoDecimals)
{
    struct Case {
        double value;
        QString percent;
        QString speed;
    };
    // The row with 0.999 tells the two rules apart: as a percentage it is 99.9, cut to 99%, while
    // as a speed it is rounded to 1.00×.
    const Case cases[] = {
        { 0.32, u"32%"_s, u"0.32×"_s },
        { 0.05, u"5%"_s, u"0.05×"_s },
        { 1.0, u"100%"_s, u"1.00×"_s },
        { 0.999, u"99%"_s, u"1.00×"_s },
        { 0.25, u"25%"_s, u"0.25×"_s },
        { 5.0, u"500%"_s, u"5.00×"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CurtainTuning::percentText(c.value), c.percent);
        EXPECT_EQ(CurtainTuning::speedText(c.value), c.speed);
    }
    EXPECT_EQ(CurtainTuning::delayText(0), u"0 ms"_s);
    EXPECT_EQ(CurtainTuning::delayText(3000), u"3000 ms"_s);
}

TEST_F(AdvancedPaneTest, MistypedCurtainValuesReadAsTheDefaults)
{
    // Each value here would pass a loose conversion or be easy to mistake for a number: true could
    // become 1 ms and the text 0.9 could become 90%. The stored type has to be numeric, otherwise
    // the default is used.
    UserDefaults::shared().setValue(u"JunkCurtainOpenDelayMs"_s, u"fast"_s);
    UserDefaults::shared().setValue(u"JunkCurtainCloseDelayMs"_s, true);
    UserDefaults::shared().setValue(u"JunkCurtainBgOpacity"_s, u"0.9"_s);
    UserDefaults::shared().setValue(u"JunkCurtainEdgeScrollSpeed"_s, QVariantList { 2 });
    UserDefaults::shared().setValue(u"JunkCurtainWheelScrollSpeed"_s, 2);
    auto pane = showPane();
    CurtainTuningBox *box = pane->curtainBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->delayText(Delay::Open), u"100 ms"_s);
    EXPECT_EQ(box->delayText(Delay::Close), u"100 ms"_s);
    EXPECT_EQ(box->sliderText(Slider::Background), u"32%"_s);
    EXPECT_EQ(box->sliderText(Slider::EdgeSpeed), u"1.00×"_s);
    EXPECT_EQ(box->sliderText(Slider::WheelSpeed), u"2.00×"_s) << "an integer is a number";
    // The wheel speed of 2 was accepted and differs from its default of 1, so there is something
    // to reset.
    EXPECT_TRUE(box->resetButton()->isEnabled());
}

TEST_F(AdvancedPaneTest, TheCurtainBoxShowsOnlyWhileTheJunkFeatureIsAllowed)
{
    struct Case {
        const char *name;
        std::optional<bool> manifest, local;
        bool shown;
    };
    // An unset switch does not forbid the feature, and a false in either one does: the local
    // switch set to true cannot bring back what the manifest turned off.
    const Case cases[] = {
        { "both unset", std::nullopt, std::nullopt, true },
        { "both on", true, true, true },
        { "manifest off", false, std::nullopt, false },
        { "local off", std::nullopt, false, false },
        { "manifest off, local on", false, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_switches.manifest = c.manifest;
        m_switches.local = c.local;
        // The switches are set first and a new pane is built for each row, so this covers the
        // choice made when a pane is shown, not a change under an open one.
        auto pane = showPane();
        EXPECT_EQ(pane->curtainBox() != nullptr, c.shown);
    }
}

TEST_F(AdvancedPaneTest, DraggingASliderPreviewsTheCurtain)
{
    auto pane = showPane();
    CurtainTuningBox *box = pane->curtainBox();
    ASSERT_NE(box, nullptr);
    // Counts the ends scheduled with the preview's length. The count only serves as a tally here:
    // the clock is moved by hand, so the test does not wait for a preview to finish.
    const auto previews = [this] {
        return m_curtainClock.scheduledCount(JunkCurtain::kPreviewMs);
    };
    // A press starts a drag only when it lands on the handle; on the groove the slider would page
    // instead. Where the handle lies depends on the style and the current value, so the style is
    // asked for it, separately for each slider.
    const auto handleOf = [](QSlider *slider) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    };
    EXPECT_EQ(previews(), 0);

    // A speed slider: once, when the drag starts.
    QSlider *speed = box->slider(Slider::EdgeSpeed);
    QPoint at = handleOf(speed);
    QTest::mousePress(speed, Qt::LeftButton, {}, at);
    EXPECT_EQ(previews(), 1);
    QTest::mouseMove(speed, at + QPoint(30, 0));
    QTest::mouseRelease(speed, Qt::LeftButton, {}, at + QPoint(30, 0));
    EXPECT_EQ(previews(), 1);

    // The background slider: at the start and again with every change.
    QSlider *background = box->slider(Slider::Background);
    at = handleOf(background);
    QTest::mousePress(background, Qt::LeftButton, {}, at);
    EXPECT_EQ(previews(), 2);
    QTest::mouseMove(background, at + QPoint(40, 0));
    QTest::mouseRelease(background, Qt::LeftButton, {}, at + QPoint(40, 0));
    // No exact number, because how many value changes a drag of 40 pixels makes depends on the
    // slider's width.
    EXPECT_GT(previews(), 2);
    EXPECT_GT(CurtainTuning::value(CurtainTuning::kBackground), 0.32);
}

TEST_F(AdvancedPaneTest, AWheelOverAnUnfocusedSliderOrPickerScrollsThePaneAndChangesNothing)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    auto pane = showPane();
    // Shorter than its content, so the pane can scroll.
    pane->resize(720, 360);
    CurtainTuningBox *box = pane->curtainBox();
    ASSERT_NE(box, nullptr);
    auto *scroll = pane->findChild<QScrollArea *>(u"paneScroll"_s);
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, kRunWaitMs));
    struct Case {
        const char *name;
        QWidget *control;
        std::function<QVariant()> value;
    };
    QSlider *background = box->slider(Slider::Background);
    QComboBox *preset = pane->appsPresetMenu();
    const Case cases[] = {
        { "Panel background",
            background,
            [&] {
                // Both the slider's value and the stored one are compared, so a wheel step that
                // reached only one of them would still be noticed.
                return QVariant(QVariantList {
                    background->value(), UserDefaults::shared().value(QString::fromUtf16(CurtainTuning::kBackground.key)) });
            } },
        { "the Apps shortcut", preset, [&] { return QVariant(preset->currentIndex()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scroll->ensureWidgetVisible(c.control, 0, 40);
        // If bringing the control into view has already taken the pane to its lower end, a wheel
        // step down could not move it and the wait below would run out; the step then goes up.
        const bool down = bar->value() < bar->maximum();
        const int scrolled = bar->value();
        const QVariant before = c.value();
        ASSERT_TRUE(RealPointer::moveTo(*c.control, c.control->rect().center()));
        // The pointer's arrival is an event that still has to be delivered. A wheel step sent
        // before it could go to another widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.control->underMouse(); }, kRunWaitMs));
        ASSERT_TRUE(RealPointer::wheel(down ? RealPointer::Wheel::Down : RealPointer::Wheel::Up));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() != scrolled; }, kRunWaitMs));
        // Compared only after the pane has moved, when the wheel step has been handled; checked
        // earlier, the value would be unchanged whatever happened later.
        EXPECT_EQ(c.value(), before);
        EXPECT_FALSE(c.control->hasFocus());
    }
}

TEST_F(AdvancedPaneTest, RevealConfigFileShowsItInTheFileManager)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingFileManager fileManager;
    ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &fileManager));
    // Declared before the pane, which keeps a pointer to it, so it is destroyed after the pane.
    // The bus and the file manager come earlier still for the same reason.
    Workspace workspace(bus.newClient());
    m_otherWorkspace = &workspace;
    auto pane = showPane();
    // Connected before the click, since the answer may arrive while the click is still being
    // handled.
    QSignalSpy revealed(&workspace, &Workspace::revealFinished);
    QTest::mouseClick(pane->findChild<QPushButton *>(u"Reveal config file in Finder"_s), Qt::LeftButton);
    // An answer that is ready at once comes inside the click: wait for it, not for one after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, 10000));
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(fileManager.shown.first(), QStringList { QUrl::fromLocalFile(configPath()).toString() });
}

TEST_F(AdvancedPaneTest, AboutAndPermissionsShowThisSystemsFacts)
{
    m_bundle.writeInfoPlist(u"<key>CFBundleShortVersionString</key><string>2.0.0</string>"
                            u"<key>CFBundleVersion</key><string>7</string>"
                            u"<key>CFBundleIdentifier</key><string>com.velmora.app</string>"_s);
    auto pane = showPane();
    EXPECT_EQ(pane->versionText(), u"Velmora 2.0.0 (build 7)"_s);
    EXPECT_EQ(pane->bundleText(), u"com.velmora.app"_s);
    EXPECT_EQ(pane->configText(), m_home.file(u".velmora/velmora.conf"_s));
    // No such gate here: each showing probes it as granted.
    FullDiskAccess::shared().setGranted(false);
    pane->hide();
    pane->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->accessTitle() == u"Full Disk Access granted"_s; }, 5000));
    // These buttons must not exist at all in a pane with access granted; one that was merely
    // hidden would still be found by findChild and fail here.
    for (const QString &hidden : { u"Show Velmora in Finder"_s, u"Open Full Disk Access"_s, u"Re-check"_s })
        EXPECT_EQ(pane->findChild<QPushButton *>(hidden), nullptr) << hidden.toStdString();

    // The build number now equals the version, so it is left out of the text, and the missing
    // identifier is shown as a dash.
    m_bundle.writeInfoPlist(u"<key>CFBundleShortVersionString</key><string>2.0.0</string>"
                            u"<key>CFBundleVersion</key><string>2.0.0</string>"_s);
    pane = showPane();
    EXPECT_EQ(pane->versionText(), u"Velmora 2.0.0"_s);
    EXPECT_EQ(pane->bundleText(), u"—"_s);
}

// The legacy mount box against the system's own /etc/fstab, which these tests may only touch
// inside a mount namespace whose /etc is a private overlay (set up by the test below); the
// privileged command runs through the real pkexec backend with a pkexec that runs it as this
// (root) user, or answers as a dismissed prompt does.
class LegacyMountInsideTest : public AdvancedPaneTest
{
protected:
    void SetUp() override
    {
        // Comes before anything else: a fatal failure in SetUp leaves at once, before the lines
        // below delete or write in /etc, and the test body is then not run.
        ASSERT_TRUE(etcIsPrivateOverlay()) << "refusing to touch the host's /etc/fstab";
        // The cases share the namespace's /etc: each starts without the backups of the others.
        for (const QString &name : fstabBackups())
            QFile::remove(u"/etc/"_s + name);
        AdvancedPaneTest::SetUp();
        PlatformTools::setOffersLegacyFstabRemovalForTesting(true);
        // Stands in for an accepted prompt: it notes the call in a file beside itself, which
        // promptShown() looks for, and then runs the command it was given as the current user.
        usePkexec("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/pkexec.calls\"\nexec \"$@\"\n");
    }
    void TearDown() override
    {
        // The session is shared and outlives the fixture, while its runner points to a script in
        // this test's home, so the runner is taken away here.
        PrivilegedSession::shared().setRunner(nullptr);
        PlatformTools::setOffersLegacyFstabRemovalForTesting(std::nullopt);
    }
    // /etc of this process is an overlay mount: what the namespace below arranges.
    static bool etcIsPrivateOverlay()
    {
        // The variable only says that the namespace was meant to be set up; the mount table below
        // has to confirm it, so setting the variable by hand is not enough.
        if (!qEnvironmentVariableIsSet("VELMORA_TEST_PRIVATE_ETC"))
            return false;
        QFile info(u"/proc/self/mountinfo"_s);
        if (!info.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : info.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // A mountinfo line has a varying number of optional fields before a lone dash, and the
            // filesystem type follows the dash. In "36 35 0:30 / /etc rw - overlay overlay rw" the
            // mount point is field 4, the dash is field 6 and the type is field 7.
            const qsizetype separator = fields.indexOf("-");
            if (fields.size() > 4 && fields[4] == "/etc" && separator > 0 && separator + 1 < fields.size()
                && fields[separator + 1] == "overlay")
                return true;
        }
        return false;
    }
    // Can be called again within a test: the script is overwritten and the new runner replaces the
    // one from SetUp. The execute permission is needed because the file is started as a program.
    void usePkexec(const QByteArray &text)
    {
        const QString path = m_home.file(u"pkexec"_s);
        writeConfigText(path, text);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(path));
    }
    bool promptShown() const
    {
        return QFile::exists(m_home.file(u"pkexec.calls"_s));
    }
    static QStringList fstabBackups()
    {
        return QDir(u"/etc"_s).entryList({ u"fstab.velmora-backup-*"_s }, QDir::Files);
    }
    // False means that the time ran out. It is also true at once when no removal has begun, so the
    // click before it has to have started one.
    static bool removed(LegacyMountBox *box)
    {
        return QTest::qWaitFor([&] { return !box->isRemoving(); }, kRunWaitMs);
    }

    // The legacy line comes last, so a correct removal leaves exactly the first two lines, comment
    // included.
    const QByteArray m_legacyFstab = "# /etc/fstab\nUUID=b / ext4 defaults 0 1\nUUID=a /Volumes/NVMe apfs rw 0 2\n";
};

// The DISABLED_ prefix keeps an ordinary run from starting this case; the namespace test at the
// end of the file asks for disabled tests explicitly.
TEST_F(LegacyMountInsideTest, DISABLED_TheBoxShowsWhileALineExistsAndRemovalKeepsADatedBackup)
{
    writeConfigText(u"/etc/fstab"_s, "UUID=b / ext4 defaults 0 1\n");
    auto pane = showPane();
    EXPECT_EQ(pane->legacyMountBox(), nullptr) << "no legacy line";

    writeConfigText(u"/etc/fstab"_s, m_legacyFstab);
    PlatformTools::setOffersLegacyFstabRemovalForTesting(false);
    pane = showPane();
    EXPECT_EQ(pane->legacyMountBox(), nullptr) << "this platform does not offer it";
    PlatformTools::setOffersLegacyFstabRemovalForTesting(true);
    pane = showPane();
    LegacyMountBox *box = pane->legacyMountBox();
    ASSERT_NE(box, nullptr) << "every showing probes the line again";

    QTest::mouseClick(box->removeButton(), Qt::LeftButton);
    // Read straight after the click, without a wait: the button has to change before the
    // privileged command ends, which also keeps a second click from starting another removal.
    EXPECT_EQ(box->removeButton()->text(), u"Removing…"_s);
    EXPECT_FALSE(box->removeButton()->isEnabled());
    ASSERT_TRUE(removed(box));
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(FileChecks::contentOf(u"/etc/fstab"_s), "# /etc/fstab\nUUID=b / ext4 defaults 0 1\n");
    const QStringList backups = fstabBackups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(uR"(^fstab\.velmora-backup-\d{4}-\d\d-\d\dT\d{6}Z$)"_s).match(backups[0]).hasMatch());
    // The backup holds the file as it was before the edit, with the legacy line still in it.
    EXPECT_EQ(FileChecks::contentOf(u"/etc/"_s + backups[0]), m_legacyFstab);
    // Asks the pane again and leaves the earlier pointer alone, since the pane lets go of the box
    // once the line is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->legacyMountBox() == nullptr; }, 5000)) << "the re-probe hides it";
}

TEST_F(LegacyMountInsideTest, DISABLED_ADismissedPromptSaysCancelledAndAnUnsafePathTheRenameAdvice)
{
    writeConfigText(u"/etc/fstab"_s, m_legacyFstab);
    // Notes the call but does not run the command, and ends with 126, the status pkexec gives when
    // its prompt is dismissed. The file therefore has to stay as it was, and no backup may appear.
    usePkexec("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/pkexec.calls\"\nexit 126\n");
    auto pane = showPane();
    LegacyMountBox *box = pane->legacyMountBox();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(removed(box));
    EXPECT_EQ(box->message(), u"Cancelled."_s);
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(FileChecks::contentOf(u"/etc/fstab"_s), m_legacyFstab);
    EXPECT_TRUE(fstabBackups().isEmpty());
    EXPECT_NE(pane->legacyMountBox(), nullptr) << "the box stays";

    // A drive path the command cannot carry safely: nothing runs, the advice shows.
    QFile::remove(m_home.file(u"pkexec.calls"_s));
    // The path holds a quote and a command substitution, which a shell would interpret if they
    // were pasted into a command line. The removal has to stop before the prompt, so the call note
    // must stay absent.
    writeConfigText(
        m_home.file(u".velmora/state/status.json"_s), R"js({"nvme_path":"/media/me/Bob's $(touch pwned)"})js");
    QTest::mouseClick(box->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(removed(box));
    EXPECT_EQ(box->message(),
        u"Couldn't clean up the fstab entry: the drive's mount path contains unexpected characters. Please rename the "
        u"drive to letters/numbers and try again."_s);
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(FileChecks::contentOf(u"/etc/fstab"_s), m_legacyFstab);
}

// As an unprivileged user, whose pkexec hands the line to a broker running as root: the
// removal edits the root-owned file and keeps its backup.
TEST_F(LegacyMountInsideTest, DISABLED_AsAUserTheRemovalGoesThroughTheAdministratorBackend)
{
    // The body runs in two processes. The root parent skips this branch, prepares the file and the
    // broker, and starts this same test as another user; that child takes the branch and returns
    // at its end.
    if (TestUser::isChild()) {
        // Replaces the script from SetUp, which would run the command as this unprivileged user
        // and could not change the file.
        PrivilegedSession::shared().setRunner(
            std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_BROKER_PKEXEC")));
        ASSERT_FALSE(QFileInfo(u"/etc/fstab"_s).isWritable()) << "the file is the administrator's";
        auto pane = showPane();
        LegacyMountBox *box = pane->legacyMountBox();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->removeButton(), Qt::LeftButton);
        ASSERT_TRUE(removed(box));
        EXPECT_EQ(box->message(), QString());
        EXPECT_EQ(FileChecks::contentOf(u"/etc/fstab"_s), "# /etc/fstab\nUUID=b / ext4 defaults 0 1\n");
        EXPECT_EQ(fstabBackups().size(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->legacyMountBox() == nullptr; }, 5000));
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    writeConfigText(u"/etc/fstab"_s, m_legacyFstab);
    // Readable for everyone and writable for its owner alone, so the child can find the line but
    // cannot edit the file itself.
    QFile::setPermissions(u"/etc/fstab"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QTemporaryDir brokerDir;
    // A temporary folder is created for its owner only. The child's pkexec and the broker run as
    // different users and meet in this one, so it is opened to both; the tools folder below needs
    // just reading and entering.
    ASSERT_EQ(::chmod(QFile::encodeName(brokerDir.path()).constData(), 0777), 0);
    RootBroker broker(brokerDir.path());
    QTemporaryDir tools;
    ASSERT_EQ(::chmod(QFile::encodeName(tools.path()).constData(), 0755), 0);
    const QString pkexec = tools.path() + u"/pkexec"_s;
    writeConfigText(pkexec, RootBroker::pkexec(brokerDir.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(pkexec).constData(), 0755), 0);
    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_BROKER_PKEXEC"_s, pkexec);
    // Blocks until the child has finished or the time is up. The file, the broker and the script
    // all have to be in place before this call.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra, 120000);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    const QStringList lines = broker.lines();
    // Exactly one command may have reached the broker. Fatal, because the next line reads the
    // first entry.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u"/etc/fstab.velmora-backup-"_s)) << lines[0].toStdString();
}

// Runs the cases above in this program again, inside a mount namespace whose /etc is an
// overlay on a private tmpfs: their writes to /etc never reach the host.
TEST(LegacyMountBoxTest, RunsAgainstAPrivateEtcInItsOwnMountNamespace)
{
    // Skipped and not failed, as mounting is refused to an ordinary user whatever state the code
    // is in.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace with an overlay needs root";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sign that etcIsPrivateOverlay() asks for first; it is set in the child's environment
    // alone.
    environment.insert(u"VELMORA_TEST_PRIVATE_ETC"_s, u"1"_s);
    child.setProcessEnvironment(environment);
    // Private propagation keeps the mounts from reaching the host. In the script the first
    // argument is the scratch folder; after the shift the rest is this program with its test
    // options. The upper and work folders share one tmpfs because an overlay needs both on the
    // same filesystem. Status 77 is kept for a refused overlay mount, and exec then puts the tests
    // in the shell's place. The filter does not match this test, so it does not start itself
    // again.
    child.start(u"unshare"_s,
        { u"--mount"_s,
            u"--propagation"_s,
            u"private"_s,
            u"/bin/sh"_s,
            u"-c"_s,
            u"set -e; t=\"$1\"; shift; mount -t tmpfs none \"$t\"; mkdir \"$t/upper\" \"$t/work\"; "
            u"mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$t/upper,workdir=$t/work\" /etc || exit 77; "
            u"exec \"$@\""_s,
            u"sh"_s,
            scratch.path(),
            QCoreApplication::applicationFilePath(),
            u"--gtest_also_run_disabled_tests"_s,
            u"--gtest_filter=LegacyMountInsideTest.*"_s });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitCode() == 77)
        GTEST_SKIP() << "no overlay mounts here: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A zero exit status would also come from a filter that matched nothing, so the number of
    // passed cases is checked too. It has to be changed whenever a case is added to or removed
    // from LegacyMountInsideTest.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 3 tests."_s)) << output.toStdString();
}

} // namespace
