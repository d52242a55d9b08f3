// The Apps window's sheets and confirmations on a real display, driven by keys and clicks: the
// uninstall sheet's rows, ticks, estimate and states; the tier-three override sheet's
// paragraphs and its move with the override; the Spotlight sheet through the real switch-off
// with its administrator backend; and the offload and removal confirmations with the real
// offloader on a loop-mounted drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppsWindow/SpotlightOffer.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppsWindow/Views/SpotlightFixSheet.h"
#include "AppsWindow/Views/TierThreeOverrideSheet.h"
#include "AppsWindow/Views/UninstallSheet.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Platform/Trash.h"
#include "Service/StatusModel.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

#include "DriveStatus.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit, in milliseconds, for waits on work outside the window, such as a child process or a
// job reaching the engine. qWaitFor returns as soon as its condition holds, so only a failing test
// spends the whole minute; the waits without it use Qt's own shorter default.
constexpr int kSheetWaitMs = 60000;

// Each call makes a fresh random id, so a test must read ids back from the plan. It also keeps two
// rows apart when they share one path, as the bundle and its shortcut do in the first test.
AppUninstaller::Item item(const QString &label, const QString &path, qint64 size, bool bundle = false, bool link = false)
{
    return { QUuid::createUuid(), path, label, size, bundle, link, {} };
}

AppUninstaller::Plan planOf(const QString &name, std::vector<AppUninstaller::Item> items)
{
    return { QUuid::createUuid(), name, u"com.example.plan"_s, std::nullopt, std::move(items) };
}

// Spins the event loop for 200 ms so that a pending layout or repaint reaches the screen before it
// is captured. The two pixels added on each side keep the frame's edge in the picture: a 100 by 50
// sheet gives 104 by 54.
void sheetShot(QWidget *sheet, const QString &name)
{
    QTest::qWait(200);
    WidgetChecks::saveScreenImage(u"apps-sheet-"_s + name, sheet->frameGeometry().adjusted(-2, -2, 2, 2));
}

// The sheet alone, its selection held as the window holds it.
struct HeldSheet {
    explicit HeldSheet(AppUninstaller::Plan plan)
    {
        // Every item starts ticked, the bundle included, so the first estimate covers the whole
        // plan.
        for (const AppUninstaller::Item &i : plan.items)
            inputs.selection.insert(i.id);
        // The sheet hands back a whole new selection on each tick and shows the change only once
        // update() returns it. The callbacks capture this, so the struct must stay where it was
        // built; its QWidget member already rules out copying and moving. The first callback also
        // uses the sheet pointer, which is set only after the sheet's constructor has returned.
        sheet = std::make_unique<UninstallSheet>(
            plan, [this](QSet<QUuid> s) { inputs.selection = s; sheet->update(inputs); }, [this] { ++cancels; },
            [this] { ++confirms; }, &host);
        host.resize(700, 500);
        host.show();
        // The inputs go in before open(), so the sheet first appears with its ticks and estimate
        // in place.
        sheet->update(inputs);
        sheet->open();
        // EXPECT and not ASSERT, because ASSERT expands to a return statement that a constructor
        // cannot hold.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    // Replaces all three values on each call: a nullopt clears the text of the state before. The
    // selection is left as it is, so a test can go from ticking to removing to the result without
    // setting it again.
    void set(bool removing, std::optional<QString> progress, std::optional<QString> result)
    {
        inputs.isRemoving = removing;
        inputs.progressText = std::move(progress);
        inputs.resultText = std::move(result);
        sheet->update(inputs);
    }

    // The order of these members matters. They are destroyed last to first, so the sheet goes
    // before the host it was opened on. A Qt parent deletes its children, so with the host gone
    // first the unique_ptr would delete the sheet a second time.
    QWidget host;
    UninstallSheet::Inputs inputs;
    std::unique_ptr<UninstallSheet> sheet;
    int cancels = 0;
    int confirms = 0;
};

// One entry per row, with "-" for a hidden size label, so that positions in the list still match
// the plan's items. isVisibleTo asks whether the label would show along with the sheet, whether or
// not the sheet itself is on screen at that moment.
QStringList sizesShown(const UninstallSheet &sheet)
{
    QStringList sizes;
    for (QLabel *label : sheet.findChildren<QLabel *>(u"uninstallSize"_s))
        sizes << (label->isVisibleTo(&sheet) ? label->text() : u"-"_s);
    return sizes;
}

// gtest builds a new fixture object for each test, so each has its own home. Base members outlive
// those of derived fixtures, so in WindowActionsTest the home is still there while the window and
// the engine are torn down.
class AppsWindowSheetsTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

TEST_F(AppsWindowSheetsTest, UninstallSheetRowsTicksAndEstimate)
{
    // 336 characters without a space, far wider than the sheet, with an ending that can be
    // recognised after shortening.
    const QString longPath = u"/home/user/.config/"_s + QString(300, u'x') + u"/com.example.plan"_s;
    HeldSheet held(planOf(u"Quote \"Q\" and\nline"_s,
        { item(u"Application — Plan.app"_s, u"/Applications/Plan.app"_s, 4'000'000, true),
            item(u"Leftover shortcut in /Applications"_s, u"/Applications/Plan.app"_s, 0, false, true),
            item(u"Cached data"_s, longPath, 2'000'000), item(u"Saved preferences"_s, u"/p.plist"_s, 0) }));
    UninstallSheet &sheet = *held.sheet;
    EXPECT_EQ(sheet.width(), UninstallSheet::kWidth);
    // Sizes are in decimal units, so 4,000,000 bytes read as 4 MB. A link says "shortcut" in place
    // of a size, and an ordinary item of zero bytes shows no size at all. The estimate adds the
    // ticked rows: 4,000,000 + 0 + 2,000,000 + 0 gives 6 MB.
    EXPECT_EQ(sizesShown(sheet), (QStringList { u"4 MB"_s, u"shortcut"_s, u"2 MB"_s, u"-"_s }));
    EXPECT_EQ(sheet.estimateLabel()->text(), u"About 6 MB will be freed"_s);
    EXPECT_EQ(sheet.findChild<QLabel *>(u"uninstallNoLeftovers"_s), nullptr);
    // A long path keeps one line, shortened in its middle.
    const auto paths = sheet.findChildren<QLabel *>(u"uninstallPath"_s);
    ASSERT_EQ(paths.size(), 4);
    EXPECT_TRUE(paths[2]->text().contains(u"…"_s));
    EXPECT_TRUE(paths[2]->text().endsWith(u"com.example.plan"_s)) << paths[2]->text().toStdString();
    // The short path in the last row is the measure of one line. A wrapped path would be a whole
    // line taller, well beyond the one pixel allowed for rounding.
    EXPECT_LE(paths[2]->sizeHint().height(), paths[3]->sizeHint().height() + 1);
    // A name with quotes and a line feed wraps inside the sheet.
    EXPECT_LE(sheet.findChild<QLabel *>(u"uninstallTitle"_s)->width(), UninstallSheet::kWidth);
    sheetShot(&sheet, u"uninstall"_s);

    // The bundle's tick cannot change; a leftover's can, and the estimate follows.
    const AppUninstaller::Plan &plan = sheet.plan();
    QToolButton *bundleTick = sheet.checkBox(plan.items[0].id);
    EXPECT_FALSE(bundleTick->isEnabled());
    QTest::mouseClick(bundleTick, Qt::LeftButton);
    EXPECT_TRUE(held.inputs.selection.contains(plan.items[0].id));
    // Starts at 1 to leave the bundle out. Each click unticks one row, and the callback feeds the
    // smaller set back before the next click, so only the bundle's id remains and the estimate
    // drops to its 4 MB.
    for (std::size_t i = 1; i < plan.items.size(); ++i)
        QTest::mouseClick(sheet.checkBox(plan.items[i].id), Qt::LeftButton);
    EXPECT_EQ(held.inputs.selection, QSet<QUuid> { plan.items[0].id });
    EXPECT_EQ(sheet.estimateLabel()->text(), u"About 4 MB will be freed"_s);
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    // Ticking the cached data again adds its 2 MB to the bundle's 4 MB, which shows that the
    // estimate follows a tick in both directions.
    QTest::mouseClick(sheet.checkBox(plan.items[2].id), Qt::LeftButton);
    EXPECT_EQ(sheet.estimateLabel()->text(), u"About 6 MB will be freed"_s);

    // Removing: both buttons off, Escape and Return do nothing.
    held.set(true, u"Quitting Plan…"_s, std::nullopt);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_TRUE(sheet.progressLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.progressLabel()->text(), u"Quitting Plan…"_s);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The counters only ever go up, so a sum of zero means that neither callback ran.
    EXPECT_EQ(held.cancels + held.confirms, 0);
    // A QDialog hides itself on Escape by default, without any callback of ours. The counters
    // would miss that, so visibility is checked as well.
    EXPECT_TRUE(sheet.isVisible());
    sheetShot(&sheet, u"uninstall-removing"_s);

    // Finished: the result, no estimate, Close alone and on Return.
    held.set(false, std::nullopt, u"Couldn’t remove: Cached data. This app needs administrator access."_s);
    EXPECT_TRUE(sheet.resultLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.estimateLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.confirmButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.cancelButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.closeButton()->isVisibleTo(&sheet));
    sheetShot(&sheet, u"uninstall-result"_s);
    QTest::keyClick(&sheet, Qt::Key_Return);
    // Closing after the result goes through the cancel callback, and Return no longer means
    // confirm: cancels goes from 0 to 1 while confirms stays at 0.
    EXPECT_EQ(held.cancels, 1);
    EXPECT_EQ(held.confirms, 0);
}

TEST_F(AppsWindowSheetsTest, UninstallSheetOfTheBundleAloneAndOfHundredsOfLeftovers)
{
    {
        // The inner braces destroy this sheet and its host before the larger one opens, so they
        // cannot cover it or take its keys.
        HeldSheet held(planOf(u"Solo"_s, { item(u"Application — Solo.app"_s, u"/Applications/Solo.app"_s, 1'500'000, true) }));
        ASSERT_NE(held.sheet->findChild<QLabel *>(u"uninstallNoLeftovers"_s), nullptr);
        EXPECT_EQ(held.sheet->findChild<QLabel *>(u"uninstallNoLeftovers"_s)->text(),
            u"No leftover data found — just the app itself."_s);
        EXPECT_EQ(held.sheet->estimateLabel()->text(), u"About 1.5 MB will be freed"_s);
        // Return is Move to Trash.
        QTest::keyClick(held.sheet.get(), Qt::Key_Return);
        EXPECT_EQ(held.confirms, 1);
        // The callbacks here only count and do not close the sheet, so it is still open after
        // Return and receives Escape too. Closing is left to whoever owns the sheet.
        QTest::keyClick(held.sheet.get(), Qt::Key_Escape);
        EXPECT_EQ(held.cancels, 1);
    }
    // One bundle and 300 leftovers make 301 rows, far more than the list's height limit can show.
    std::vector<AppUninstaller::Item> items { item(u"Application — Many.app"_s, u"/Applications/Many.app"_s, 1000, true) };
    for (int i = 0; i < 300; ++i)
        items.push_back(item(u"Cached data"_s, u"/home/u/.cache/many/%1"_s.arg(i), 1000));
    HeldSheet held(planOf(u"Many"_s, std::move(items)));
    QScrollArea *list = held.sheet->list();
    EXPECT_LE(list->height(), UninstallSheet::kListMaxHeight);
    // A scroll bar maximum above zero means that the rows are taller than the visible part of the
    // list, so the height limit is really at work and the rows beyond it can be reached.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // Header and footer stay on the sheet.
    EXPECT_TRUE(held.sheet->confirmButton()->isVisible());
    EXPECT_LT(held.sheet->height(), 600);
    sheetShot(held.sheet.get(), u"uninstall-many"_s);
}

TEST_F(AppsWindowSheetsTest, AHundredsOfCharactersNameWrapsInsideTheSheets)
{
    // One unbroken word, so ordinary wrapping at spaces cannot help. The sheets have to put in
    // break points of their own.
    const QString name = QString(300, u'W');
    HeldSheet held(planOf(name, { item(u"Application — W.app"_s, u"/Applications/W.app"_s, 1000, true) }));
    QLabel *title = held.sheet->findChild<QLabel *>(u"uninstallTitle"_s);
    EXPECT_EQ(held.sheet->width(), UninstallSheet::kWidth);
    EXPECT_LE(title->geometry().right(), UninstallSheet::kWidth);
    // More than three lines of text proves that the title wrapped and was not cut off. The break
    // points are zero-width spaces (U+200B), which have to be taken out before the text is
    // compared with the name.
    EXPECT_GT(title->height(), 3 * title->fontMetrics().height());
    // The breaks are invisible: the name reads as it is.
    EXPECT_EQ(title->text().remove(QChar(0x200B)), u"Uninstall “"_s + name + u"”?"_s);

    AppEntry app;
    app.name = name;
    // Without a bundle ID the identity line falls back to the path, so it carries the long name
    // too and is put to the same wrapping check as the title.
    app.path = u"/Applications/"_s + name + u".app"_s;
    app.id = app.path;
    // Declared after held, so it is destroyed before the host it was given. A Qt parent that went
    // first would try to delete this stack object.
    TierThreeOverrideSheet sheet(app, AppClassificationResult {}, [] {}, [] {}, &held.host);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.width(), TierThreeOverrideSheet::kWidth);
    for (const QString &label : { u"overrideTitle"_s, u"overrideIdentity"_s }) {
        QLabel *shown = sheet.findChild<QLabel *>(label);
        EXPECT_LE(shown->geometry().right(), TierThreeOverrideSheet::kWidth) << label.toStdString();
        EXPECT_GT(shown->height(), 2 * shown->fontMetrics().height()) << label.toStdString();
    }
    sheetShot(&sheet, u"override-long-name"_s);
}

// Sets only the tier and the reason. Everything else keeps its default, so each case below adds
// just the one finding it is about.
AppClassificationResult verdict(const QString &reason)
{
    AppClassificationResult result;
    result.tier = 3;
    result.reason = reason;
    return result;
}

AppEntry overrideApp(std::optional<QString> bundleID)
{
    AppEntry entry;
    entry.name = u"Forge"_s;
    entry.path = u"/Applications/Forge.app"_s;
    entry.bundleID = bundleID;
    // The id falls back to the path when there is no bundle ID, so nullopt gives
    // "/Applications/Forge.app" both as id and as path.
    entry.id = bundleID.value_or(entry.path);
    return entry;
}

TEST_F(AppsWindowSheetsTest, OverrideSheetShowsOnlyTheRisksThatApply)
{
    struct Case {
        const char *name;
        AppClassificationResult classification;
        std::optional<QString> bundleID;
        QStringList paragraphs;
        QStringList paths;
    };
    AppClassificationResult withUpdater = verdict(u"It updates itself."_s);
    withUpdater.updateFramework.framework = UpdateFramework::Sparkle2App;
    AppClassificationResult withPermissions = verdict(u"It asks for permissions."_s);
    withPermissions.tccEntitlements.entitlements.push_back(
        TCCEntitlement { u"NSCameraUsageDescription"_s, u"Camera"_s, TCCEntitlement::Source::InfoPlistUsageDescription });
    // Five paths, two more than the sheet lists: the case expects bin1 to bin3 and nothing for
    // bin4 and bin5.
    AppClassificationResult fivePaths = verdict(u"It names its own place."_s);
    for (int i = 1; i <= 5; ++i)
        fivePaths.dependencyReport.loadCommands.push_back(
            { u"Contents/MacOS/bin%1"_s.arg(i), u"/Applications/Forge.app/lib"_s, BundleLoadCommand::Kind::HardcodedAppPath });
    // Same kind of record as above but with another Kind. It must bring up neither the link
    // paragraph nor a path row, which shows that the paragraph depends on hardcoded app paths and
    // not on the list being non-empty.
    AppClassificationResult onlyUnsupported = verdict(u"Odd paths."_s);
    onlyUnsupported.dependencyReport.loadCommands.push_back(
        { u"Contents/MacOS/Forge"_s, u"/opt/lib.dylib"_s, BundleLoadCommand::Kind::UnsupportedAbsolute });
    // The paragraphs are named by their symbols, in the order shown. The reason comes first in
    // each case, and the other symbols appear only with their own finding. AnUpdater is the case
    // without a bundle ID, so it also covers the identity line that shows the path.
    const std::vector<Case> cases = {
        { "ReasonAlone", verdict(u"Moves need care."_s), u"com.example.forge"_s, { u"info.circle"_s }, {} },
        { "AnUpdater", withUpdater, std::nullopt, { u"info.circle"_s, u"arrow.triangle.2.circlepath"_s }, {} },
        { "Permissions", withPermissions, u"com.example.forge"_s, { u"info.circle"_s, u"hand.raised"_s }, {} },
        { "FiveHardcodedPaths", fivePaths, u"com.example.forge"_s, { u"info.circle"_s, u"link"_s },
            { u"  • Contents/MacOS/bin1"_s, u"  • Contents/MacOS/bin2"_s, u"  • Contents/MacOS/bin3"_s } },
        { "OnlyUnsupportedPaths", onlyUnsupported, u"com.example.forge"_s, { u"info.circle"_s }, {} },
    };
    QWidget host;
    host.resize(700, 500);
    host.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int cancels = 0;
        int moves = 0;
        // A new sheet and new counters for each case, so nothing carries over. The host stands
        // outside the loop and outlives every sheet.
        TierThreeOverrideSheet sheet(overrideApp(c.bundleID), c.classification, [&] { ++cancels; }, [&] { ++moves; }, &host);
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_EQ(sheet.width(), TierThreeOverrideSheet::kWidth);
        EXPECT_EQ(sheet.findChild<QLabel *>(u"overrideTitle"_s)->text(), u"Override → Move Forge"_s);
        EXPECT_EQ(sheet.findChild<QLabel *>(u"overrideIdentity"_s)->text(),
            c.bundleID.value_or(u"/Applications/Forge.app"_s));
        EXPECT_EQ(sheet.paragraphSymbols(), c.paragraphs);
        EXPECT_EQ(sheet.paragraph(u"info.circle"_s)->text(), c.classification.reason);
        QStringList paths;
        for (QLabel *label : sheet.findChildren<QLabel *>(u"overridePath"_s))
            paths << label->text();
        EXPECT_EQ(paths, c.paths);
        // paragraph() gives null for a symbol that is not shown. Skipping the text check then
        // hides nothing, because the comparison with c.paragraphs has already settled which
        // paragraphs must exist. This label is rich text, so the warning is expected in its
        // HTML-escaped form after the bold heading.
        if (QLabel *updater = sheet.paragraph(u"arrow.triangle.2.circlepath"_s))
            EXPECT_EQ(updater->text(), u"<b>Sparkle 2 (app mode).</b> "_s
                    + UpdateFrameworks::relocationWarning(UpdateFramework::Sparkle2App)->toHtmlEscaped());
        if (QLabel *permissions = sheet.paragraph(u"hand.raised"_s))
            EXPECT_EQ(permissions->text(), u"After relocation, macOS may re-prompt for: "_s
                    + c.classification.tccEntitlements.joinedDisplayNames()
                    + u". Click Allow when prompted — this is normal."_s);
        if (std::string(c.name) == "FiveHardcodedPaths")
            sheetShot(&sheet, u"override"_s);
        // Both keys go to the same sheet, since these callbacks do not close it. Counts of exactly
        // one show that each key reaches its own callback, once.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(moves, 1);
    }
}

// The window's own state and dialogs over a real engine whose jobs are held.
class WindowActionsTest : public AppsWindowSheetsTest
{
protected:
    void SetUp() override
    {
        RelocatorLock::shared();
        // Starts from the real services and replaces only what would depend on the machine: the
        // app list, the verdicts and the Dock. The other services stay real, which the test on a
        // mounted drive relies on. The engine is the fixture's own, so each started job lands in
        // m_started.
        AppsWindowState::Services services = AppsWindowState::defaultServices();
        services.discover = [](QObject *context, AppDiscovery::ListHandler done) {
            // Answers with an empty list on a later pass of the event loop, not from inside the
            // call. The timer is tied to context, so the answer is dropped if that object is
            // destroyed first.
            QTimer::singleShot(0, context, [done] { done({}); });
        };
        services.classify = [](const ClassifierInput &) { return AppClassificationResult {}; };
        services.dockBundleIdentifiers = [] { return QSet<QString>(); };
        services.engine = &m_engine;
        m_view = std::make_unique<AppsWindowView>(&m_status, false, nullptr, services);
        m_view->resize(900, 560);
        m_view->show();
        // A fatal failure here makes gtest skip the test body but still run TearDown, which copes
        // with a window that was only partly set up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the status model and engine it points to still exist. The
        // runner and the tool path belong to the whole process and not to this fixture; left set,
        // they would lead the next test to scripts in a temporary folder that is already gone.
        m_view.reset();
        PrivilegedSession::shared().setRunner(nullptr);
        PlatformTools::setToolPathForTesting(Tool::Mdutil, std::nullopt);
    }
    // Reports a drive at this path to the status model; nothing has to be mounted there. An empty
    // path stands for a drive whose mount point is not known. A failed ASSERT leaves only this
    // helper, and the test carries on.
    void setDrive(const QString &path)
    {
        ASSERT_TRUE(reportDrive(m_status, path.toUtf8()));
    }
    AppsWindowState &state() { return m_view->state(); }
    AppsWindowDialogs &dialogs() { return *m_view->dialogs(); }

    // Declared before the engine, whose handler appends to it, so it is built first and destroyed
    // last of the two.
    std::vector<EngineJob> m_started;
    // Records the job and drops the completion callback, so a started job never reports its end.
    // That keeps the state still for the checks, and no files are moved.
    AppRelocatorEngine m_engine { [this](const EngineJob &job, std::function<void(std::optional<QString>)>) {
        m_started.push_back(job);
    } };
    // The measuring function returns no value, so made-up mount points such as /media/fast can be
    // used without a real volume behind them.
    StatusModel m_status { nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); } };
    std::unique_ptr<AppsWindowView> m_view;
};

TEST_F(WindowActionsTest, MoveAnywayQueuesWithTheOverrideAndANewRequestShowsTheSheetAgain)
{
    setDrive(u"/media/fast"_s);
    const AppEntry app = overrideApp(u"com.example.forge"_s);
    state().requestOverride(app, verdict(u"Careful."_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().overrideSheet() && dialogs().overrideSheet()->isVisible(); }));
    TierThreeOverrideSheet *first = dialogs().overrideSheet();
    QTest::keyClick(first, Qt::Key_Escape);
    // Checked without waiting: the key press clears the request and drops the sheet before it
    // returns. The pointer in first must not be used from here on.
    EXPECT_EQ(state().pendingOverride(), std::nullopt);
    EXPECT_EQ(dialogs().overrideSheet(), nullptr);
    // The same app again is a new request: the sheet comes back.
    state().requestOverride(app, verdict(u"Careful."_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().overrideSheet() && dialogs().overrideSheet()->isVisible(); }));
    QTest::mouseClick(dialogs().overrideSheet()->moveAnywayButton(), Qt::LeftButton);
    EXPECT_EQ(state().pendingOverride(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_started.empty(); }, kSheetWaitMs));
    EXPECT_TRUE(m_started[0].overrideAccepted);
    EXPECT_EQ(m_started[0].entry.id, app.id);
    // Apps go into an Apps folder inside the drive's per-Mac folder, not to the root of the drive.
    EXPECT_EQ(m_started[0].destDir, perMacFolder(u"/media/fast"_s) + u"/Apps"_s);

    // Without a drive path: the sheet closes, the error line says why, nothing more is queued.
    setDrive({});
    state().requestOverride(overrideApp(u"com.example.other"_s), verdict(u"Careful."_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().overrideSheet() != nullptr; }));
    QTest::keyClick(dialogs().overrideSheet(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().errorMessage().has_value(); }));
    EXPECT_EQ(state().errorMessage(), u"NVMe path unknown. Refresh the status and try again."_s);
    // Both counts are needed, because a new job could be either waiting or started. The first job
    // is still held but has left the queue, so the queue is empty and m_started keeps its single
    // entry.
    EXPECT_EQ(m_engine.queue().size(), 0u);
    EXPECT_EQ(m_started.size(), 1u);
}

struct SpotlightCase {
    const char *name;
    QString volume; // empty: the drive folder of the test
    QByteArray pkexec; // the administrator backend's answer
    std::optional<QString> error;
    bool queued;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// SpotlightCase. Without it, a failing case would be printed as raw bytes and not by its name.
void PrintTo(const SpotlightCase &c, std::ostream *os)
{
    *os << c.name;
}

// WindowActionsTest already derives from ::testing::Test, so only the parameter interface is
// added. TestWithParam would bring in a second Test base.
class SpotlightSheetTest : public WindowActionsTest, public ::testing::WithParamInterface<SpotlightCase>
{
};

TEST_P(SpotlightSheetTest, ReturnSwitchesOffAndThenMovesOrSaysWhyNot)
{
    const SpotlightCase &c = GetParam();
    QTemporaryDir tools;
    const QString pkexec = tools.path() + u"/pkexec"_s;
    const QString asked = tools.path() + u"/asked"_s;
    ASSERT_TRUE(TreeFiles::writeFile(pkexec, "#!/bin/sh\necho asked >> '" + asked.toUtf8() + "'\n" + c.pkexec, 0755));
    // This mdutil succeeds and does nothing, so no volume's indexing is changed and the outcome
    // depends on the pkexec script alone.
    ASSERT_TRUE(TreeFiles::writeFile(tools.path() + u"/mdutil"_s, "#!/bin/sh\nexit 0\n", 0755));
    PlatformTools::setToolPathForTesting(Tool::Mdutil, tools.path() + u"/mdutil"_s);
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(pkexec));
    setDrive(u"/media/fast"_s);
    const QString volume = c.volume.isEmpty() ? tools.path() : c.volume;
    const AppEntry app = overrideApp(u"com.example.spot"_s);
    // The suggestion is set directly, so the sheet opens without a bundle large enough to earn the
    // offer.
    state().setSpotlightFixSuggestion(
        AppsWindowState::SpotlightFixSuggestion { QUuid::createUuid(), volume, app, AppClassificationResult {} });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().spotlightSheet() && dialogs().spotlightSheet()->isVisible(); }));
    SpotlightFixSheet *sheet = dialogs().spotlightSheet();
    EXPECT_EQ(sheet->width(), SpotlightFixSheet::kWidth);
    EXPECT_EQ(sheet->volumeLabel()->text().remove(QChar(0x200B)), volume);
    EXPECT_EQ(sheet->moveAnywayButton()->toolTip(),
        u"Proceed without disabling Spotlight. The move may take 5–15 minutes."_s);
    EXPECT_TRUE(sheet->whatLabel()->text().contains(u"<code>mdutil -i off</code>"_s)) << sheet->whatLabel()->text().toStdString();
    if (std::string(c.name) == "Succeeds")
        sheetShot(sheet, u"spotlight"_s);
    QTest::keyClick(sheet, Qt::Key_Return);
    // The suggestion is cleared when the attempt is over, whether it worked or not, so this one
    // wait serves all the cases and the error can be read straight after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().spotlightFixSuggestion(); }, kSheetWaitMs));
    EXPECT_EQ(state().errorMessage(), c.error);
    if (c.queued) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_started.empty(); }, kSheetWaitMs));
        EXPECT_FALSE(m_started[0].overrideAccepted);
    } else {
        // A job that must not come gives nothing to wait for, so the event loop runs for a moment
        // to let a wrongly queued one show up.
        QTest::qWait(100);
        EXPECT_TRUE(m_started.empty());
    }
    // An unsafe path never reaches the administrator.
    EXPECT_EQ(QFile::exists(asked), c.volume.isEmpty());
    EXPECT_EQ(dialogs().spotlightSheet(), nullptr);
}

// Exit code 126 is what pkexec returns when the user dismisses the prompt. In the two path cases
// the script would succeed if it ran, so their error can only come from the check on the path
// before it. The names double as gtest test names, hence no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Spotlight, SpotlightSheetTest,
    ::testing::Values(SpotlightCase { "Succeeds", {}, "exec \"$@\"\n", std::nullopt, true },
        SpotlightCase { "PromptDismissed", {},
            "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
            u"Password prompt was dismissed."_s, false },
        SpotlightCase { "SemicolonInThePath", u"/media/a;b"_s, "exec \"$@\"\n",
            u"The drive's mount path contains unexpected characters; skipping Spotlight change for safety."_s, false },
        SpotlightCase { "QuoteInThePath", u"/media/a\"b"_s, "exec \"$@\"\n",
            u"The drive's mount path contains unexpected characters; skipping Spotlight change for safety."_s, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowActionsTest, MoveAnywayOnTheSpotlightSheetIsAnOrdinaryMove)
{
    setDrive(u"/media/fast"_s);
    state().setSpotlightFixSuggestion(AppsWindowState::SpotlightFixSuggestion {
        QUuid::createUuid(), u"/media/fast"_s, overrideApp(u"com.example.spot"_s), AppClassificationResult {} });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().spotlightSheet() != nullptr; }));
    QTest::mouseClick(dialogs().spotlightSheet()->moveAnywayButton(), Qt::LeftButton);
    EXPECT_EQ(state().spotlightFixSuggestion(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_started.empty(); }, kSheetWaitMs));
    // Skipping the Spotlight change is not the same as accepting a tier-three risk, so the job
    // must not carry the override.
    EXPECT_FALSE(m_started[0].overrideAccepted);
    // Without an app the sheet only closes.
    state().setSpotlightFixSuggestion(
        AppsWindowState::SpotlightFixSuggestion { QUuid::createUuid(), u"/media/fast"_s, std::nullopt, std::nullopt });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().spotlightSheet() != nullptr; }));
    QTest::mouseClick(dialogs().spotlightSheet()->moveAnywayButton(), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(m_started.size(), 1u);
    EXPECT_FALSE(state().errorMessage().has_value());
}

// Which moves get the offer, on a real drive Spotlight indexes, with the real mdutil: a bundle
// one file short of 2,000 never; one of 2,000 does, and queues nothing until the sheet says;
// "Move anyway" queues it and holds for the drive, so the next large bundle moves without the
// sheet while indexing stays on.
TEST_F(WindowActionsTest, MoveAnywayIsRememberedForTheDriveAndSmallBundlesAreNeverAsked)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    setDrive(drive.path());
    // Builds a real bundle on disk with exactly the given number of one-byte files, spread over
    // seven folders. The folder is i % 7 and the file name is i, so file 9 becomes
    // Resources/2/9.txt and no two files collide. Failures are reported with EXPECT, since a
    // lambda that returns a value cannot use ASSERT.
    const auto bundle = [&](const QString &name, int files) {
        AppEntry entry;
        entry.name = name;
        entry.path = m_home.file(u"Applications/"_s + name + u".app"_s);
        entry.id = entry.path;
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(QDir().mkpath(entry.path + u"/Contents/Resources/%1"_s.arg(i)));
        for (int i = 0; i < files; ++i)
            EXPECT_TRUE(TreeFiles::writeFile(entry.path + u"/Contents/Resources/%1/%2.txt"_s.arg(i % 7).arg(i), "x"));
        return entry;
    };
    // The three sizes sit around the limit: 1,999 files, exactly 2,000, and 2,010. The first two
    // show that the limit itself already counts as large.
    const AppEntry small = bundle(u"Small"_s, SpotlightOffer::kFileThreshold - 1);
    const AppEntry large = bundle(u"Large"_s, SpotlightOffer::kFileThreshold);
    const AppEntry other = bundle(u"Other"_s, SpotlightOffer::kFileThreshold + 10);
    // True once the engine has the app, whether started or waiting. Both places are searched
    // because the first job never finishes, so later ones may stay in the queue and never reach
    // m_started.
    const auto held = [&](const AppEntry &app) {
        return std::any_of(m_started.begin(), m_started.end(), [&](const EngineJob &j) { return j.entry.id == app.id; })
            || m_engine.queuePosition(app.id).has_value();
    };
    int offers = 0;
    QObject::connect(&state(), &AppsWindowState::spotlightFixSuggestionChanged, m_view.get(), [&] {
        // The signal also fires when the suggestion is cleared, so only a change to a real value
        // counts. One sheet opened and then closed adds one, not two.
        if (state().spotlightFixSuggestion())
            ++offers;
    });

    state().requestMove(small, AppClassificationResult {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return held(small); }, kSheetWaitMs));
    EXPECT_EQ(offers, 0);

    state().requestMove(large, AppClassificationResult {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().spotlightSheet() && dialogs().spotlightSheet()->isVisible(); },
        kSheetWaitMs));
    EXPECT_EQ(state().spotlightFixSuggestion()->volumePath, drive.path());
    // While the sheet is up the move is neither started nor queued; the click below is what
    // releases it.
    EXPECT_FALSE(held(large));
    QTest::mouseClick(dialogs().spotlightSheet()->moveAnywayButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held(large); }, kSheetWaitMs));

    state().requestMove(other, AppClassificationResult {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return held(other); }, kSheetWaitMs));
    // Still the single offer made for Large: Other is over the limit too, yet it was queued
    // without a second one.
    EXPECT_EQ(offers, 1);
    // Together with mdutil's own report below, this shows that indexing was never switched off.
    // The missing second offer therefore comes from the remembered choice, and not from a drive
    // that no longer needs asking about.
    EXPECT_FALSE(QFileInfo::exists(drive.path() + u"/.metadata_never_index"_s));
    QProcess mdutil;
    mdutil.start(PlatformTools::path(Tool::Mdutil), { u"-s"_s, drive.path() });
    ASSERT_TRUE(mdutil.waitForFinished(kSheetWaitMs));
    EXPECT_EQ(mdutil.readAllStandardOutput(), drive.path().toUtf8() + ":\n\tIndexing enabled.\n");
}

} // namespace
