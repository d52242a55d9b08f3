// The toolbar's recent-pairings, tier-settings and manifests popovers in a real window: what
// each shows, their controls on the real pair history, mover settings and manifest files, the
// reopen after Refresh and delete, and a Revert the real mover refuses and one it takes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "Support/TreeFiles.h"
#include "Platform/UserDefaults.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverSettings.h"
#include "Support/WidgetChecks.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/Views/TwoPaneManifestsPopover.h"
#include "TwoPane/Views/TwoPaneRecentPairsPopover.h"
#include "TwoPane/Views/TwoPaneTierSettingsPopover.h"
#include "TwoPane/Views/TwoPaneWindowView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Color = TwoPaneWindowModel::ToastColor;
// An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so a generous 30
// seconds costs a passing run nothing. The copying back after a Revert has its own, longer limit.
constexpr int kTwoPanePopoversWaitMs = 30000;

// What is called here are static functions of the window model with phase, fraction and clock
// passed in, so the test needs no window, fixture or manifest file.
TEST(TwoPaneManifestTextsTest, PhasesPercentagesAndTheShortId)
{
    // Revert is offered for Done alone, and delete for the three phases in which a move has ended:
    // Done, Cancelled and Failed. The loop checks just what is listed, so a new phase needs a row
    // of its own.
    const struct {
        MovePhase phase;
        const char16_t *label;
        Color tint;
        bool revert;
        bool remove;
    } rows[] = {
        { MovePhase::Writing, u"Preparing", Color::Secondary, false, false },
        { MovePhase::Copying, u"Copying", Color::Accent, false, false },
        { MovePhase::Hashing, u"Hashing", Color::Accent, false, false },
        { MovePhase::Verifying, u"Verifying", Color::Accent, false, false },
        { MovePhase::CleaningUp, u"Cleaning up", Color::Accent, false, false },
        { MovePhase::Done, u"Completed", Color::Green, true, true },
        { MovePhase::Cancelled, u"Cancelled", Color::Secondary, false, true },
        { MovePhase::Failed, u"Failed", Color::Red, false, true },
        { MovePhase::WaitingForDrive, u"Waiting for drive", Color::Orange, false, false },
    };
    for (const auto &row : rows) {
        const auto style = TwoPaneWindowModel::manifestPhaseStyle(row.phase);
        EXPECT_EQ(style.label, QString::fromUtf16(row.label));
        // The label is streamed so that a failure names its row.
        EXPECT_EQ(style.tint, row.tint) << style.label.toStdString();
        EXPECT_EQ(style.canRevert, row.revert) << style.label.toStdString();
        EXPECT_EQ(style.canDelete, row.remove) << style.label.toStdString();
    }
    // Fractions are rounded to whole percents and capped at the top but not at the bottom: 0.456
    // gives 46%, 1.7 is held at 100%, and -0.2 comes out as -20%. As 0.999 rounds up, a shown 100%
    // doesn't prove that the fraction reached 1.
    const struct {
        double fraction;
        const char16_t *text;
    } percents[] = { { 0.456, u"46%" }, { 1.7, u"100%" }, { 0, u"0%" }, { -0.2, u"-20%" }, { 0.999, u"100%" } };
    for (const auto &row : percents)
        EXPECT_EQ(TwoPaneWindowModel::manifestPercent(row.fraction), QString::fromUtf16(row.text)) << row.fraction;
    // The short id is the first eight hex digits of the UUID, in capitals and without the braces.
    EXPECT_EQ(TwoPaneWindowModel::manifestShortID(QUuid(u"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"_s)), u"0A1B2C3D"_s);
    // A fixed time is passed as now, so the relative text doesn't depend on when the test runs: 2
    // * 3600 seconds earlier reads as 2 hours ago.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(TwoPaneWindowModel::manifestUpdatedText(now.addSecs(-2 * 3600), now), u"Updated 2 hours ago"_s);
}

// Adds nothing to TwoPaneTest; the name of its own gives the loading test a separate suite that
// needs no window.
class TwoPaneTierSettingsLoadTest : public TwoPaneTest
{
};

// The values go straight into the defaults, past the setters of MoverSettings, because it is the
// loading that has to bring them within bounds here.
TEST_F(TwoPaneTierSettingsLoadTest, StoredValuesOutOfRangeLoadWithinBounds)
{
    // A count of 0 or -3 falls back to 5, while 40 is held at the upper limit of 16. A window of 0
    // falls back to 12 hours and 200 is held at 168. Values within the range, such as 1 and 72,
    // load unchanged.
    const struct {
        qlonglong count;
        int countLoaded;
        qlonglong window;
        int windowLoaded;
    } rows[] = { { 0, 5, 0, 12 }, { -3, 5, 200, 168 }, { 40, 16, 72, 72 }, { 1, 1, 2, 2 } };
    UserDefaults &defaults = UserDefaults::shared();
    for (const auto &row : rows) {
        defaults.setValue(QString::fromLatin1(MoverSettings::kMaxConcurrentKey), row.count);
        defaults.setValue(QString::fromLatin1(MoverSettings::kRecentWriteWindowHoursKey), row.window);
        // A new instance for each row, made after both keys are stored, so that it loads this
        // row's values. The shared instance would not show what loading does.
        const MoverSettings settings;
        EXPECT_EQ(settings.maxConcurrent(), row.countLoaded) << row.count;
        EXPECT_EQ(settings.recentWriteWindowHours(), row.windowLoaded) << row.window;
    }
    // The keys are removed so that a later reader of the defaults doesn't find the 1 and 2 of the
    // last row.
    defaults.remove(QString::fromLatin1(MoverSettings::kMaxConcurrentKey));
    defaults.remove(QString::fromLatin1(MoverSettings::kRecentWriteWindowHoursKey));
}

// A window on screen, its toolbar's buttons clicked as a user would.
class TwoPanePopoversTest : public TwoPaneDriveTest
{
protected:
    void SetUp() override
    {
        // Asked before the base set-up, so on another platform nothing of the drive fixture is
        // prepared. GTEST_SKIP returns from SetUp, and googletest then leaves out the test body.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X display of the widget tests";
        TwoPaneDriveTest::SetUp();
    }
    // The mouse clicks and screen images of the tests need a window that is really on screen,
    // hence the wait for its exposure. A second call would replace the window, and pointers to its
    // buttons and popovers would go with it.
    void open()
    {
        m_view = std::make_unique<TwoPaneWindowView>(std::function<void()> {});
        m_view->resize(1180, 660);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    // Searches all descendants by object name, so the toolbar's layout can change without touching
    // the tests. An unknown name gives null.
    QToolButton *button(const QString &name) const { return m_view->findChild<QToolButton *>(name); }
    // A manifest file as the mover writes it.
    static MoveManifest writeManifest(const QString &src, const QString &finalDst, MovePhase phase, qint64 startedSecs,
        std::optional<QString> error = std::nullopt, double fraction = 0)
    {
        MoveManifest manifest;
        manifest.id = QUuid::createUuid();
        manifest.src = src;
        // Derived from finalDst, so the two destination fields can't disagree.
        manifest.dstParent = QFileInfo(finalDst).path();
        manifest.finalDst = finalDst;
        // The start time sets the place in the list: the popover shows the latest start first, so
        // 1'700'000'300 comes above 1'700'000'200.
        manifest.startedAt = QDateTime::fromSecsSinceEpoch(startedSecs, Qt::UTC);
        manifest.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        manifest.phase = phase;
        manifest.lastError = std::move(error);
        manifest.fractionAtLastWrite = fraction;
        // The returned store isn't used. The call makes sure that the shared store exists before a
        // file is put into its folder.
        ManifestStore::shared();
        const std::optional<QByteArray> json = manifest.encode();
        // encode() may give nothing; the && then fails the expectation before the empty optional
        // is read.
        EXPECT_TRUE(json && TreeFiles::writeFile(ManifestStore::url(manifest.id), *json));
        return manifest;
    }
    // Gives the texts of all labels with this object name in the order of findChildren, which the
    // tests compare as the order of the rows. A label with a fullText property is read through
    // that property, so the whole string is compared even where the label itself shows something
    // else.
    static QStringList rowTexts(const QWidget &popover, const QString &name)
    {
        QStringList texts;
        for (const QLabel *label : popover.findChildren<QLabel *>(name))
            texts.append(label->property("fullText").isValid() ? label->property("fullText").toString() : label->text());
        return texts;
    }

    // Owns the window, and through it the tests reach the popovers. The view returns null for a
    // popover once it is closed, so the tests take the raw pointer again after each reopening.
    std::unique_ptr<TwoPaneWindowView> m_view;
};

// One window goes through the states in turn: empty, two rows, one pinned, restored, cleared and
// empty again. Each step starts from the history the last one left, so the steps can't change
// places.
TEST_F(TwoPanePopoversTest, RecentPairingsListPinForgetClearAndRestore)
{
    PairHistory &history = PairHistory::shared();
    // The history is a shared instance, so records from elsewhere are dropped first. The button's
    // text without a number and the empty state both depend on it.
    history.setRecords({});
    open();
    QToolButton *recent = button(u"recentPairsButton"_s);
    EXPECT_EQ(recent->text(), u"Recent"_s);
    QTest::mouseClick(recent, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->recentPairsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    TwoPaneRecentPairsPopover *popover = m_view->recentPairsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    EXPECT_NE(popover->findChild<QLabel *>(u"recentPairsEmpty"_s), nullptr);
    EXPECT_EQ(popover->findChild<QPushButton *>(u"recentPairsClear"_s), nullptr);
    // Escape closes it, and the flag follows.
    QTest::keyClick(popover->window(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->recentPairsPopover() == nullptr; }, kTwoPanePopoversWaitMs));
    EXPECT_FALSE(m_view->model().showRecentPairs);

    const QString photos = folder(u"Photos"_s);
    const QString drivePhotos = m_drive.path() + u"/Photos"_s;
    // Photos is the pair restored further down, so its side on the drive is a real folder. The
    // paths /x/Old and /y/Old only supply a second entry and are never opened here.
    ASSERT_TRUE(QDir().mkpath(drivePhotos));
    // Recorded first and therefore listed second: the newest pair comes on top, which gives
    // Photos, Old.
    history.record(u"/x/Old"_s, u"/y/Old"_s, PairKind::Sync);
    history.record(photos, drivePhotos, PairKind::Move);
    // Read without a wait, so the number on the button has to follow the history within the call
    // to record().
    EXPECT_EQ(recent->text(), u"Recent (2)"_s);
    QTest::mouseClick(recent, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->recentPairsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    // The first popover is closed, so its pointer is stale and the new one is taken from the view.
    popover = m_view->recentPairsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    EXPECT_EQ(popover->findChildren<QWidget *>(u"recentPairRow"_s).size(), 2);
    EXPECT_EQ(rowTexts(*popover, u"recentPairTitle"_s), (QStringList { u"Photos"_s, u"Old"_s }));

    // Pinning the older one moves it up with the orange wash and the badge; the list follows.
    QList<QToolButton *> pins = popover->findChildren<QToolButton *>(u"recentPairPin"_s);
    // Asserted because pins[1] is read next. Index 1 is Old, by the order of the titles checked
    // above.
    ASSERT_EQ(pins.size(), 2);
    QTest::mouseClick(pins[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rowTexts(*popover, u"recentPairTitle"_s).first() == u"Old"_s; }, kTwoPanePopoversWaitMs));
    EXPECT_TRUE(history.records().first().isPinned);
    EXPECT_EQ(popover->findChildren<QLabel *>(u"recentPairPinned"_s).size(), 1);
    const QList<QWidget *> rows = popover->findChildren<QWidget *>(u"recentPairRow"_s);
    // The wash is read from a property of the row instead of from pixels. Exactly one row may
    // carry it, so a wash left on the wrong row fails too.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](QWidget *r) { return r->property("pinnedWash").toBool(); }), 1);
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*popover->window(), *popover, kTwoPanePopoversWaitMs));
    WidgetChecks::saveScreenImage(u"tier-recent-pairings"_s);

    // Restoring the pair on the drive: the popover closes, both panes open it, paired.
    QList<QPushButton *> restores = popover->findChildren<QPushButton *>(u"recentPairRestore"_s);
    // Pinning has swapped the rows: Old is now first, so index 1 is Photos, the pair with real
    // folders.
    ASSERT_EQ(restores.size(), 2);
    QTest::mouseClick(restores[1], Qt::LeftButton);
    // The wait is for the pairing, and the popover must be gone by then, so it may not close later
    // than the panes are paired.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->model().isPaired(); }, kTwoPanePopoversWaitMs));
    EXPECT_EQ(m_view->recentPairsPopover(), nullptr);
    EXPECT_EQ(m_view->model().leftPath(), photos);
    EXPECT_EQ(m_view->model().rightPath(), drivePhotos);
    EXPECT_EQ(m_view->model().statusColor(), Color::Green);
    QTest::mouseClick(recent, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->recentPairsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    popover = m_view->recentPairsPopover();
    QList<QLabel *> kinds = popover->findChildren<QLabel *>(u"recentPairKind"_s);
    // Index 1 is Photos again. It was recorded as a Move, so the tool tip and symbol of a manual
    // pair show that restoring it has changed the kind of its record.
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds[1]->toolTip(), u"Manually paired"_s);
    EXPECT_EQ(kinds[1]->property("symbol").toString(), u"link.circle.fill"_s);

    // Clear recent keeps the pinned one; its × forgets it; the empty state returns.
    QPushButton *clear = popover->findChild<QPushButton *>(u"recentPairsClear"_s);
    ASSERT_NE(clear, nullptr);
    clear->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popover->findChildren<QWidget *>(u"recentPairRow"_s).size() == 1; }, kTwoPanePopoversWaitMs));
    // Just the pinned row is left, which Clear recent doesn't touch, so the button goes away
    // although the list isn't empty.
    EXPECT_EQ(popover->findChild<QPushButton *>(u"recentPairsClear"_s), nullptr);
    EXPECT_EQ(recent->text(), u"Recent (1)"_s);
    // With one row left there is one forget button, so the lookup by name can't hit the wrong row.
    popover->findChild<QToolButton *>(u"recentPairForget"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popover->findChild<QLabel *>(u"recentPairsEmpty"_s) != nullptr; }, kTwoPanePopoversWaitMs));
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(recent->text(), u"Recent"_s);
}

TEST_F(TwoPanePopoversTest, TierSettingsAreStoredAsTheyAreChosen)
{
    MoverSettings &settings = MoverSettings::shared();
    // Level and guard are set before the popover opens, because its controls are compared with
    // them. The count of 5 and the window of 12 h are expected as they stand, which is why tests
    // that change these shared settings put them back.
    settings.setVerificationLevel(VerificationLevel::Fast);
    settings.setRecentWriteGuardEnabled(true);
    open();
    QTest::mouseClick(button(u"tierSettingsButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->tierSettingsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    TwoPaneTierSettingsPopover *popover = m_view->tierSettingsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    // The popover stays the same object until Return closes it near the end, so these pointers can
    // be used throughout.
    auto *count = popover->findChild<QComboBox *>(u"tierMaxConcurrent"_s);
    auto *window = popover->findChild<QComboBox *>(u"tierWindowHours"_s);
    auto *bypass = popover->findChild<QCheckBox *>(u"tierBypassGuard"_s);
    auto *levelText = popover->findChild<QLabel *>(u"tierLevelDescription"_s);
    EXPECT_EQ(count->currentText(), u"5"_s);
    // One choice for each allowed count, which matches the limit of 16 applied to stored values.
    EXPECT_EQ(count->count(), 16);
    EXPECT_TRUE(popover->findChild<QRadioButton *>(u"tierLevel_fast"_s)->isChecked());
    EXPECT_EQ(levelText->text(), description(VerificationLevel::Fast));
    EXPECT_FALSE(bypass->isChecked());
    EXPECT_EQ(window->currentText(), u"12 h"_s);
    EXPECT_TRUE(window->isEnabled());
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*popover->window(), *popover, kTwoPanePopoversWaitMs));
    WidgetChecks::saveScreenImage(u"tier-settings"_s);

    // Fast is already chosen, so only the two other levels are clicked. Thorough comes last and is
    // the level expected after the popover has closed.
    const struct {
        const char *radio;
        VerificationLevel level;
        const char *raw;
    } levels[] = { { "tierLevel_off", VerificationLevel::Off, "off" },
        { "tierLevel_thorough", VerificationLevel::Thorough, "thorough" } };
    for (const auto &row : levels) {
        auto *radio = popover->findChild<QRadioButton *>(QString::fromLatin1(row.radio));
        // QTest clicks the centre unless told otherwise, and a button stretched wider than its
        // text may not react there. The point at x = 6 and half the height lies on the indicator
        // at the left.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        EXPECT_EQ(settings.verificationLevel(), row.level);
        // The defaults are read as well, since a choice has to be stored when it is made and not
        // on closing. The raw words are the stored form, so renaming one would change how saved
        // settings are read.
        EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(MoverSettings::kVerificationLevelKey)).toString(),
            QString::fromLatin1(row.raw));
        EXPECT_EQ(levelText->text(), description(row.level));
    }
    // The bypass stores the guard off and holds the window's value while disabled.
    QTest::mouseClick(bypass, Qt::LeftButton, {}, QPoint(6, bypass->height() / 2));
    EXPECT_FALSE(settings.recentWriteGuardEnabled());
    EXPECT_FALSE(window->isEnabled());
    EXPECT_EQ(window->currentText(), u"12 h"_s);
    QTest::mouseClick(bypass, Qt::LeftButton, {}, QPoint(6, bypass->height() / 2));
    EXPECT_TRUE(settings.recentWriteGuardEnabled());
    EXPECT_TRUE(window->isEnabled());
    // QComboBox emits activated for a user's choice but not for an index set from code, so the
    // signal is sent by hand. The current index isn't moved first, which means that the handler
    // has to work from the index it is given.
    window->activated(window->findData(48));
    EXPECT_EQ(settings.recentWriteWindowHours(), 48);
    count->activated(count->findData(1));
    EXPECT_EQ(settings.maxConcurrent(), 1);
    EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(MoverSettings::kMaxConcurrentKey)).toInt(), 1);

    // Values set elsewhere show at once; 200 hours is held at 168, none of the choices.
    settings.setMaxConcurrent(40);
    // The setter holds 40 at 16, and the box shows it without a wait, so the change must reach an
    // open popover within the call.
    EXPECT_EQ(count->currentText(), u"16"_s);
    settings.setRecentWriteWindowHours(200);
    EXPECT_EQ(window->currentIndex(), -1);
    EXPECT_EQ(settings.recentWriteWindowHours(), 168);
    // Return closes it like Done; every change stays.
    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->tierSettingsPopover() == nullptr; }, kTwoPanePopoversWaitMs));
    EXPECT_FALSE(m_view->model().showTierSettings);
    EXPECT_EQ(settings.recentWriteWindowHours(), 168);
    EXPECT_EQ(settings.verificationLevel(), VerificationLevel::Thorough);
    // These settings are shared by the tests of this process, so the count of 5 and the window of
    // 12 h are put back. The guard is left off; a test that needs it turns it on itself.
    settings.setVerificationLevel(VerificationLevel::Fast);
    settings.setRecentWriteGuardEnabled(false);
    settings.setRecentWriteWindowHours(12);
    settings.setMaxConcurrent(5);
}

// The files are planted by hand with chosen phases, so each kind of row can be checked without
// running a move first. Only the last step, the accepted Revert, puts the real mover to work.
TEST_F(TwoPanePopoversTest, ManifestsListRefreshDeleteAndRevert)
{
    open();
    QToolButton *manifests = button(u"manifestsButton"_s);
    QTest::mouseClick(manifests, Qt::LeftButton);
    // Opened while there is no manifest, for the empty state and the (0). The files planted below
    // are then read through Refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->manifestsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    TwoPaneManifestsPopover *popover = m_view->manifestsPopover();
    EXPECT_NE(popover->findChild<QWidget *>(u"manifestsEmpty"_s), nullptr);
    EXPECT_EQ(popover->findChild<QLabel *>(u"manifestsCount"_s)->text(), u"(0)"_s);

    // A completed move whose copy is on the drive, its source gone; a failed one whose original
    // is still at home and a running one; a file that is no manifest.
    const QString home = QDir::homePath();
    const QString copy = perMac() + u"/Docs"_s;
    plantOld(copy, { u"a.txt"_s, u"sub/"_s });
    // The error here is present but empty, unlike the absent one of the copying manifest, so the
    // row must look at the text and not just at whether there is one.
    const MoveManifest done = writeManifest(home + u"/Docs"_s, copy, MovePhase::Done, 1'700'000'300, u""_s, 1.0);
    ASSERT_TRUE(QDir().mkpath(home + u"/Music"_s));
    // The stored rsync text isn't shown as it is; the row has a sentence that names the folder
    // instead. The fraction of 0.456 appears as 46%.
    const MoveManifest failed = writeManifest(home + u"/Music"_s, perMac() + u"/Music"_s, MovePhase::Failed,
        1'700'000'200, u"rsync exited with code 23"_s, 0.456);
    // The markup is in the source path alone, while the destination ends in plain Films. The row's
    // name is therefore seen to come from the source.
    const MoveManifest copying = writeManifest(home + u"/<b>Films<b>"_s, perMac() + u"/Films"_s, MovePhase::Copying, 1'700'000'100);
    // Well-formed JSON with the right file ending, but with a number as id, so it can't be read as
    // a manifest. The list must leave it out and hold 3 entries, not 4.
    ASSERT_TRUE(TreeFiles::writeFile(ManifestStore::folder() + u"/not-a-manifest.json"_s, "{\"id\": 3}"));

    popover->findChild<QPushButton *>(u"manifestsRefresh"_s)->click();
    // Refresh closes the popover and opens it again, so the condition asks the view each time and
    // allows for null in between. The pointer from before the click is replaced afterwards.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->manifestsPopover() && m_view->manifestsPopover()->manifests().size() == 3; },
        kTwoPanePopoversWaitMs));
    popover = m_view->manifestsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    EXPECT_EQ(popover->findChild<QLabel *>(u"manifestsCount"_s)->text(), u"(3)"_s);
    EXPECT_EQ(rowTexts(*popover, u"manifestPhase"_s), (QStringList { u"Completed"_s, u"Failed"_s, u"Copying"_s }));
    EXPECT_EQ(rowTexts(*popover, u"manifestPercent"_s), (QStringList { u"100%"_s, u"46%"_s, u"0%"_s }));
    // A name with markup is shown as it is written.
    EXPECT_EQ(rowTexts(*popover, u"manifestName"_s), (QStringList { u"Docs"_s, u"Music"_s, u"<b>Films<b>"_s }));
    const QList<QLabel *> names = popover->findChildren<QLabel *>(u"manifestName"_s);
    EXPECT_EQ(names.last()->textFormat(), Qt::PlainText);
    // Qt shows a tool tip as rich text when it looks like markup, so the plain format of the label
    // doesn't help there and the name has to be escaped.
    EXPECT_TRUE(names.last()->toolTip().contains(u"&lt;b&gt;Films&lt;b&gt;"_s));
    // As the phase styles say: Revert for the completed move, delete for the completed and the
    // failed one, and neither for the one still copying.
    EXPECT_EQ(popover->findChildren<QPushButton *>(u"manifestRevert"_s).size(), 1);
    EXPECT_EQ(popover->findChildren<QToolButton *>(u"manifestDelete"_s).size(), 2);
    // The empty error of the completed move shows no line; the failed one's is explained.
    EXPECT_EQ(rowTexts(*popover, u"manifestError"_s),
        QStringList { u"Velmora couldn't finish moving “Music”. Your original is safe and untouched."_s });
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*popover->window(), *popover, kTwoPanePopoversWaitMs));
    WidgetChecks::saveScreenImage(u"tier-manifests"_s);

    // Deleting the failed one's file: closed, then read again without it.
    const QList<QToolButton *> deletes = popover->findChildren<QToolButton *>(u"manifestDelete"_s);
    // The copying row has no delete button, so the two found belong to Docs and Music, and index 1
    // is the failed Music.
    QTest::mouseClick(deletes[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->manifestsPopover() && m_view->manifestsPopover()->manifests().size() == 2; },
        kTwoPanePopoversWaitMs));
    EXPECT_FALSE(QFileInfo::exists(ManifestStore::url(failed.id)));
    popover = m_view->manifestsPopover();

    // Something back at the source: refused in orange, the popover stays.
    ASSERT_TRUE(QDir().mkpath(home + u"/Docs"_s));
    popover->findChild<QPushButton *>(u"manifestRevert"_s)->click();
    // Compared straight after the click, so the source path has to be checked within it and not
    // later by the mover.
    EXPECT_EQ(m_view->model().statusMessage(),
        u"Something already exists at the original source path "_s + home
            + u"/Docs. Move or delete it before reverting."_s);
    EXPECT_EQ(m_view->model().statusColor(), Color::Orange);
    // The same pointer as before: unlike Refresh and delete, a refusal doesn't reopen the popover.
    EXPECT_EQ(m_view->manifestsPopover(), popover);
    EXPECT_TRUE(m_view->model().showManifests);

    // With the source clear the real mover copies the folder back.
    ASSERT_TRUE(QDir(home + u"/Docs"_s).removeRecursively());
    popover->findChild<QPushButton *>(u"manifestRevert"_s)->click();
    EXPECT_EQ(m_view->model().statusMessage(), u"Revert enqueued — copying Docs back to "_s + home + u"."_s);
    EXPECT_EQ(m_view->model().statusColor(), Color::Green);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->manifestsPopover() == nullptr; }, kTwoPanePopoversWaitMs));
    EXPECT_FALSE(m_view->model().showManifests);
    EXPECT_FALSE(manifests->isChecked());
    // The popover closes when the job is queued, while the copying goes on in the background,
    // hence the separate limit of two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home + u"/Docs/a.txt"_s); }, 120000));
    // This folder was planted empty, so a copy that carried over files alone would lose it.
    EXPECT_TRUE(QFileInfo(home + u"/Docs/sub"_s).isDir());
    (void)copying;
    (void)done;
}

// Six moves against a limit of five leave one waiting. Lowering the limit to one while five are
// running shows that it governs the starting of moves and doesn't interrupt any.
TEST_F(TwoPanePopoversTest, LoweringTheCountStopsNoRunningMove)
{
    open();
    LocalFolderMover &mover = LocalFolderMover::shared();
    MoverSettings::shared().setMaxConcurrent(5);
    // Paused while the six are queued, so that none starts, or even finishes, before the last one
    // is in.
    mover.setPaused(true);
    std::vector<QUuid> ids;
    for (int i = 0; i < 6; ++i) {
        const QString source = folder(u"Batch/Item%1"_s.arg(i));
        plantOld(source, { u"a.txt"_s, u"sub/"_s });
        const std::optional<QUuid> id =
            mover.enqueue(source, perMac(), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        // The ids keep the order of queueing, which the checks below rely on: 0 to 4 start and 5
        // is the one left over.
        ids.push_back(*id);
    }
    // Asks the mover anew on each call, so the phase is the present one. The id must belong to a
    // job the mover knows, as the result is used without a check.
    const auto phase = [&mover](const QUuid &id) { return mover.job(id)->manifest.phase; };
    mover.setPaused(false);
    // The event loop doesn't run between this call and the checks below, so the five are seen in
    // Copying before one of them can report its end.
    mover.scheduleWork();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(phase(ids[i]), MovePhase::Copying) << i;
    // A queued move that hasn't been started stays in Writing.
    EXPECT_EQ(phase(ids[5]), MovePhase::Writing);

    QTest::mouseClick(button(u"tierSettingsButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->tierSettingsPopover() != nullptr; }, kTwoPanePopoversWaitMs));
    auto *count = m_view->tierSettingsPopover()->findChild<QComboBox *>(u"tierMaxConcurrent"_s);
    count->activated(count->findData(1));
    EXPECT_EQ(MoverSettings::shared().maxConcurrent(), 1);
    // The five keep copying and the sixth waits; then every one completes.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(phase(ids[i]), MovePhase::Copying) << i;
    EXPECT_EQ(phase(ids[5]), MovePhase::Writing);
    // With a limit of one, the sixth can start only when all five earlier moves have ended, so its
    // Done also shows that the lowered limit doesn't leave it stuck.
    for (const QUuid &id : ids)
        EXPECT_TRUE(awaitPhase(id, MovePhase::Done));
    // The mover was given the parent folder, so each source lands in it under its own name, Item0
    // to Item5.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(QFileInfo::exists(perMac() + u"/Item%1/a.txt"_s.arg(i))) << i;
    // The count is shared, and the tier settings test expects to find 5.
    MoverSettings::shared().setMaxConcurrent(5);
}

} // namespace
