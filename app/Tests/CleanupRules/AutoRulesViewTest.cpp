// The Auto Rules view over a real rule store seeded through its file, a real coordinator whose
// discovery the test holds, and the real configuration file, read back by bash.
#include "CleanupRules/Views/AutoRulesView.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "CleanupFixtures.h"
#include "CleanupRules/RulesArray.h"
#include "CleanupRules/Views/RuleBadge.h"
#include "CoordinatorFixture.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/AppBus.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;

namespace
{

// Drives an AutoRulesView with mouse clicks and follows each effect into its rows, the rule store,
// the stored defaults and the configuration file. A test calls seed to write the store's file and
// build the fixture and view, then show or showAndSettle, which brings the view on screen and so
// asks for a run. The fixture steers that run: hold keeps it unfinished until release, now sets
// the clock, and discoveries counts the runs begun. Results are compared as text, with layout
// describing the sections and sourcedRules giving the rules as bash reads them.
constexpr int kAutoRulesViewWaitMs = 30000;
// The three titles are also keys: layout compares a shown title with them to decide which kind of
// row belongs under it.
const QString kSuggested = u"Suggested — needs your approval"_s;
const QString kApplied = u"Applied automatically"_s;
const QString kDismissed = u"Dismissed — reclaim anytime"_s;

// One record of state/generated-rules.json as the store writes it.
QByteArray record(const QString &id,
    const QString &status,
    qint64 bytes,
    const QString &source = u"$HOME/.cache/Big"_s,
    const QString &action = u"delete_old"_s,
    const QString &reason = u"Old cache files"_s)
{
    // Age, destination and extras are fixed because the decision test expects them again in the
    // configuration: a record for Big ends in "| _N/A | 30 | ", with nothing after the last
    // separator since extras is empty.
    const nlohmann::json object = {
        { "bytes", bytes },
        { "generatedAt", 800000000 },
        { "id", id.toStdString() },
        { "reason", reason.toStdString() },
        { "spec",
            { { "action", action.toStdString() },
                { "ageDays", 30 },
                { "dest", "_N/A" },
                { "extras", "" },
                { "source", source.toStdString() } } },
        { "status", status.toStdString() },
        { "tier", 2 },
    };
    return QByteArray::fromStdString(object.dump());
}

// Creates missing parent folders and replaces earlier content. It returns void because the ASSERT
// macros need that; a failure leaves only this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// m_fixture and m_view stay null until seed runs, so a test calls seed before any other helper.
class AutoRulesViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The RULES array starts empty, so elements that bash reports later come from the test's
        // own runs, decisions or rewrites of this file.
        writeFile(CleanupCoordinator::configPath(), "NVMe=\"/Volumes/NVMe\"\nRULES=(\n)\n");
    }

    // Ends a run still in progress before the members are destroyed, so the coordinator does not
    // go away in the middle of it. The null check covers a test that stopped before seed.
    void TearDown() override
    {
        if (!m_fixture || !m_fixture->coordinator().isRunning())
            return;
        // A held run cannot finish by itself, so waiting for it would use up the whole timeout; it
        // has to be released.
        if (m_fixture->hold)
            m_fixture->release();
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_fixture->coordinator().isRunning(); }, kAutoRulesViewWaitMs));
    }

    // The store's file holds these records; then the fixture loads it and the view is built.
    void seed(const QList<QByteArray> &records)
    {
        // The file must be complete before the fixture is built, since the store loads it then.
        // Joining gives a valid JSON array for each size: no records become "[]", and two are
        // separated by one comma.
        writeFile(GeneratedRulesStore::standardUrl(), '[' + records.join(',') + ']');
        m_fixture = std::make_unique<CoordinatorFixture>();
        m_fixture->launch();
        // The view works on the fixture's own store and coordinator, so a test can check a click
        // on either side.
        m_view = std::make_unique<AutoRulesView>(m_fixture->store(), m_fixture->coordinator());
        m_view->resize(600, 520);
    }

    // Waits for the window to be exposed, because isVisible is false for a child whose window is
    // not shown.
    void show()
    {
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Showing the view may start a run, so the wait lets it finish before rows and counts are
    // compared. When no run is due the condition holds at once.
    void showAndSettle()
    {
        show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture->coordinator().isRunning(); }, kAutoRulesViewWaitMs));
    }

    // Searches the view's current rows on each call, so a test asks again after a click instead of
    // keeping an old pointer. The result is null when no row has the id.
    AutoRuleRowView *row(const QString &id) const
    {
        for (AutoRuleRowView *row : m_view->rows()) {
            if (row->ruleId() == id)
                return row;
        }
        return nullptr;
    }

    // Row ids of each section shown, "<title>: id id …".
    QStringList layout() const
    {
        // Keeps the view's own order for sections and for the rows in them, so a wrong order shows
        // up as different text. A section without rows would appear as its bare title and fail the
        // comparison too.
        QStringList sections;
        for (const QString &title : m_view->sectionTitles()) {
            QStringList ids;
            // A title other than the first two counts as Dismissed; an unexpected one still fails,
            // since the title itself is part of the text compared.
            const AutoRuleRowView::Kind kind = title == kSuggested ? AutoRuleRowView::Kind::Suggested
                : title == kApplied                                ? AutoRuleRowView::Kind::Applied
                                                                   : AutoRuleRowView::Kind::Dismissed;
            for (AutoRuleRowView *row : m_view->rows()) {
                if (row->kind() == kind)
                    ids << row->ruleId();
            }
            sections << title + u": "_s + ids.join(u' ');
        }
        return sections;
    }

    // Clicks the real button, so the view's own signal handling is tested and not just the store.
    // A missing row or button ends only this helper; the caller's next expectations then report
    // the unchanged state.
    void press(const QString &id, const QString &button)
    {
        AutoRuleRowView *found = row(id);
        ASSERT_NE(found, nullptr) << id.toStdString();
        QPushButton *pressed = child<QPushButton>(*found, button);
        ASSERT_NE(pressed, nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

    // The RULES elements as the service's bash sees them.
    QStringList sourcedRules() const
    {
        // Quoting the array expansion keeps an element with spaces on one line. For an empty array
        // printf still prints one blank line, which the split below drops, giving an empty list.
        // Bash also expands $HOME, so expected values carry the real home path.
        const CleanupFixtures::Sourced sourced = CleanupFixtures::sourceInBash(
            CleanupCoordinator::configPath(), m_home.path(), u"printf '%s\\n' \"${RULES[@]}\""_s);
        EXPECT_EQ(sourced.status, 0) << sourced.output.toStdString();
        return sourced.output.split(u'\n', Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order: the view goes first, then the fixture whose store
    // and coordinator it was given, and the temporary home last.
    TempHome m_home;
    std::unique_ptr<CoordinatorFixture> m_fixture;
    std::unique_ptr<AutoRulesView> m_view;
};

struct SectionCase {
    const char *name;
    QList<QByteArray> records;
    // Written in the format of the fixture's layout(), one string for each section shown.
    QStringList layout;
    bool empty;

    // GoogleTest finds this friend through its argument and prints the case name in place of the
    // object's raw bytes.
    friend void PrintTo(const SectionCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class AutoRulesSectionTest : public AutoRulesViewTest, public ::testing::WithParamInterface<SectionCase>
{
};

// Only the sections with rules, always in the same order, each keeping the store's order.
TEST_P(AutoRulesSectionTest, ShowsTheNonEmptySectionsInOrder)
{
    const SectionCase &c = GetParam();
    seed(c.records);
    showAndSettle();
    EXPECT_EQ(layout(), c.layout);
    EXPECT_EQ(m_view->showsEmptyState(), c.empty);
    auto *empty = m_view->findChild<QWidget *>(u"emptyState"_s);
    // The flag and the widget must agree. A widget that does not exist counts as not shown, so the
    // view may create it only when it is needed.
    EXPECT_EQ(empty != nullptr && empty->isVisible(), c.empty);
}

// AllThreeInOrder shows the regrouping: the file holds d1 a1 p1 a2 p2, and the view must give p1
// p2, then a1 a2, then d1. Statuses auto and approved share one section. The lambda turns each
// name into part of a test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Stores,
    AutoRulesSectionTest,
    ::testing::Values(SectionCase { "NoRules", {}, {}, true },
        SectionCase { "AllDismissed",
            { record(u"d1"_s, u"dismissed"_s, 900), record(u"d2"_s, u"dismissed"_s, 800) },
            { kDismissed + u": d1 d2"_s },
            false },
        SectionCase { "AllThreeInOrder",
            { record(u"d1"_s, u"dismissed"_s, 900),
                record(u"a1"_s, u"auto"_s, 800),
                record(u"p1"_s, u"proposed"_s, 700),
                record(u"a2"_s, u"approved"_s, 600),
                record(u"p2"_s, u"proposed"_s, 500) },
            { kSuggested + u": p1 p2"_s, kApplied + u": a1 a2"_s, kDismissed + u": d1"_s },
            false },
        // The store skips a record it cannot read; the view never sees it.
        SectionCase { "UnknownStatusSkipped",
            { record(u"x1"_s, u"someday"_s, 900), record(u"a1"_s, u"auto"_s, 800) },
            { kApplied + u": a1"_s },
            false }),
    [](const auto &info) { return std::string(info.param.name); });

struct RowCase {
    const char *name;
    QString source;
    QString action;
    QString status;
    // May hold the placeholder <home>, since the temporary home's folder name is known only while
    // the test runs.
    QString shownName;
    QString actionBadge;
    QColor actionColour;
    QString statusBadge;
    // An invalid colour stands for the palette's secondary colour, which is looked up from the row
    // widget and so cannot be written in the table.
    QColor statusColour;
    QString section;

    friend void PrintTo(const RowCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class AutoRulesRowTest : public AutoRulesViewTest, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(AutoRulesRowTest, ShowsNameBadgesSizeAndReason)
{
    const RowCase &c = GetParam();
    const qint64 bytes = 1234567890;
    // The reason carries markup and an ampersand on purpose: the label must show them literally,
    // which the text format check at the end confirms.
    seed({ record(u"r"_s, c.status, bytes, c.source, c.action, u"<b>Old</b> & unused"_s) });
    showAndSettle();
    EXPECT_EQ(m_view->sectionTitles(), QStringList { c.section });
    AutoRuleRowView *shown = row(u"r"_s);
    ASSERT_NE(shown, nullptr);
    QString expectedName = c.shownName;
    // Only the ExactlyHome case contains the placeholder; for the others this changes nothing.
    expectedName.replace(u"<home>"_s, QFileInfo(m_home.path()).fileName());
    EXPECT_EQ(child<QLabel>(*shown, u"name"_s)->text(), expectedName);
    auto *action = child<RuleBadge>(*shown, u"actionBadge"_s);
    EXPECT_EQ(action->text(), c.actionBadge);
    EXPECT_EQ(action->colour(), c.actionColour);
    EXPECT_EQ(action->style(), RuleBadge::Style::Outlined);
    auto *status = child<RuleBadge>(*shown, u"statusBadge"_s);
    EXPECT_EQ(status->text(), c.statusBadge);
    EXPECT_EQ(status->colour(), c.statusColour.isValid() ? c.statusColour : InspectorPalette::secondary(shown));
    EXPECT_EQ(status->style(), RuleBadge::Style::Filled);
    // Compared with the shared formatter's result, so the test does not fix the wording or the
    // units of a size.
    EXPECT_EQ(child<QLabel>(*shown, u"size"_s)->text(), Formatters::sharedByteCountFormatter().string(bytes));
    auto *reason = child<QLabel>(*shown, u"reason"_s);
    EXPECT_EQ(reason->text(), u"<b>Old</b> & unused"_s);
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
}

// The Delete badge needs the exact action delete_old: with a trailing space or a capital D the row
// must say Move in blue. The shown name is the last path component, and the trailing slash in
// ".cache/Tool/" still gives "Tool".
INSTANTIATE_TEST_SUITE_P(Rules,
    AutoRulesRowTest,
    ::testing::Values(RowCase { "ProposedDelete",
                          u"$HOME/.cache/Big"_s,
                          u"delete_old"_s,
                          u"proposed"_s,
                          u"Big"_s,
                          u"Delete"_s,
                          InspectorPalette::red(),
                          u"Suggested"_s,
                          InspectorPalette::orange(),
                          kSuggested },
        RowCase { "ApprovedArchive",
            u"$HOME/Downloads"_s,
            u"archive_old"_s,
            u"approved"_s,
            u"Downloads"_s,
            u"Move"_s,
            InspectorPalette::blue(),
            u"Approved"_s,
            InspectorPalette::blue(),
            kApplied },
        RowCase { "AutoCacheClean",
            u"$HOME/.cache/Tool/"_s,
            u"app_cache_clean"_s,
            u"auto"_s,
            u"Tool"_s,
            u"Move"_s,
            InspectorPalette::blue(),
            u"Auto"_s,
            InspectorPalette::green(),
            kApplied },
        RowCase { "DismissedNearlyDelete",
            u"/srv/data/old"_s,
            u"delete_old "_s,
            u"dismissed"_s,
            u"old"_s,
            u"Move"_s,
            InspectorPalette::blue(),
            u"Dismissed"_s,
            QColor(),
            kDismissed },
        RowCase { "UpperCaseDelete",
            u"$HOME/tmp"_s,
            u"Delete_old"_s,
            u"auto"_s,
            u"tmp"_s,
            u"Move"_s,
            InspectorPalette::blue(),
            u"Auto"_s,
            InspectorPalette::green(),
            kApplied },
        RowCase { "ExactlyHome",
            u"$HOME"_s,
            u"archive_old"_s,
            u"proposed"_s,
            u"<home>"_s,
            u"Move"_s,
            InspectorPalette::blue(),
            u"Suggested"_s,
            InspectorPalette::orange(),
            kSuggested }),
    [](const auto &info) { return std::string(info.param.name); });

// Each decision goes to the store and into the configuration's region at once, where the
// service's bash finds it.
TEST_F(AutoRulesViewTest, DecisionsRewriteTheRegionAtOnce)
{
    seed({ record(u"p"_s, u"proposed"_s, 5000000000), record(u"a"_s, u"auto"_s, 100, u"$HOME/.npm/_cacache"_s) });
    showAndSettle();
    // The store keeps $HOME in the source, while bash hands back the expanded path, so the
    // expected lines are built from the temporary home.
    const QString big = u"delete_old | "_s + m_home.path() + u"/.cache/Big | _N/A | 30 | "_s;
    const QString npm = u"delete_old | "_s + m_home.path() + u"/.npm/_cacache | _N/A | 30 | "_s;
    // Only the auto rule is in the region after the first run; the proposed one has to wait for
    // approval.
    EXPECT_EQ(sourcedRules(), QStringList { npm });

    press(u"p"_s, u"approve"_s);
    // Index 0 stays p through all the decisions, because a change of status does not move a record
    // within the store.
    EXPECT_EQ(m_fixture->store().rules()[0].status, GeneratedRuleStatus::Approved);
    // The approved rule comes before npm, following the store's order and not the order of
    // decisions.
    EXPECT_EQ(sourcedRules(), (QStringList { big, npm }));
    EXPECT_EQ(layout(), QStringList { kApplied + u": p a"_s });
    EXPECT_EQ(child<RuleBadge>(*row(u"p"_s), u"statusBadge"_s)->text(), u"Approved"_s);

    // Dismissed from "Applied automatically": the line goes.
    press(u"p"_s, u"dismiss"_s);
    EXPECT_EQ(sourcedRules(), QStringList { npm });
    EXPECT_EQ(layout(), (QStringList { kApplied + u": a"_s, kDismissed + u": p"_s }));

    // Restoring leaves the active rules as they were, yet the region is written again: here
    // into a file the user replaced meanwhile.
    writeFile(CleanupCoordinator::configPath(), "RULES=(\n  \"archive_old|$HOME/Projects|Projects|90|\"\n)\n");
    press(u"p"_s, u"restore"_s);
    EXPECT_EQ(layout(), (QStringList { kSuggested + u": p"_s, kApplied + u": a"_s }));
    // Restoring goes back to Proposed, not to the Approved status the rule had before it was
    // dismissed, so it needs approval again.
    EXPECT_EQ(m_fixture->store().rules()[0].status, GeneratedRuleStatus::Proposed);
    // The user's line survives with its own spacing and stays first; the generated line is added
    // after it.
    EXPECT_EQ(sourcedRules(), (QStringList { u"archive_old|"_s + m_home.path() + u"/Projects|Projects|90|"_s, npm }));

    // Dismissing a suggestion changes no active rule.
    press(u"p"_s, u"dismiss"_s);
    EXPECT_EQ(layout(), (QStringList { kApplied + u": a"_s, kDismissed + u": p"_s }));
    // The two elements are the user's line and npm.
    EXPECT_EQ(sourcedRules().size(), 2);
    // What the store saved is what a new store reads.
    GeneratedRulesStore reread(GeneratedRulesStore::standardUrl());
    // A second store reads the file from scratch, so this checks what was saved and not what the
    // first store holds in memory.
    ASSERT_EQ(reread.rules().size(), 2);
    EXPECT_EQ(reread.rules()[0].status, GeneratedRuleStatus::Dismissed);
}

// While a run lasts the re-scan button gives way to the spinner, and neither it nor the switch
// starts a second run; the switch's value is saved before the run it starts reads it.
TEST_F(AutoRulesViewTest, ARunInProgressIsNeverDoubled)
{
    seed({});
    // Set before show, because showing the view starts the run that has to be held.
    m_fixture->hold = true;
    show();
    EXPECT_EQ(m_fixture->discoveries, 1) << "showing asks for a due run";
    auto *spinner = child<QWidget>(*m_view, u"spinner"_s);
    auto *rescan = child<QToolButton>(*m_view, u"rescan"_s);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(rescan->isVisible());
    auto *proposeOnly = child<QCheckBox>(*m_view, u"proposeOnly"_s);
    EXPECT_FALSE(proposeOnly->isChecked());
    QTest::mouseClick(proposeOnly, Qt::LeftButton);
    EXPECT_TRUE(proposeOnly->isChecked());
    // The setting is saved although a run is in progress; the unchanged count on the next line
    // shows that the click started no other.
    EXPECT_EQ(UserDefaults::shared().value(u"CleanupProposeOnly"_s), QVariant(true));
    EXPECT_EQ(m_fixture->discoveries, 1);
    // The run is over when release returns, so the spinner and the button are checked without
    // waiting.
    m_fixture->release();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(rescan->isVisible());
    EXPECT_EQ(rescan->toolTip(), u"Re-scan now"_s);

    // Off again, with a safe source found: the run reads the saved value, so the rule applies
    // on its own.
    m_fixture->hold = false;
    m_fixture->sources = { CleanupSource { m_home.file(u".npm/_cacache"_s),
        u"_cacache"_s,
        2000000000,
        m_fixture->now.addDays(-40),
        CleanupCategory::DevCache,
        std::nullopt,
        true } };
    // With no run in progress, one click does both things: it saves false and begins the second
    // run.
    QTest::mouseClick(proposeOnly, Qt::LeftButton);
    EXPECT_EQ(UserDefaults::shared().value(u"CleanupProposeOnly"_s), QVariant(false));
    EXPECT_EQ(m_fixture->discoveries, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture->coordinator().isRunning(); }, kAutoRulesViewWaitMs));
    ASSERT_EQ(m_fixture->store().rules().size(), 1);
    EXPECT_EQ(m_fixture->store().rules()[0].status, GeneratedRuleStatus::Auto);
    // The run makes up the rule's id, so the expected text takes it from the store.
    EXPECT_EQ(layout(), QStringList { kApplied + u": "_s + m_fixture->store().rules()[0].id });

    // On, and the next run only proposes.
    m_fixture->store().reset();
    QTest::mouseClick(proposeOnly, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture->coordinator().isRunning(); }, kAutoRulesViewWaitMs));
    ASSERT_EQ(m_fixture->store().rules().size(), 1);
    EXPECT_EQ(m_fixture->store().rules()[0].status, GeneratedRuleStatus::Proposed);

    // Re-scan starts a run of its own.
    QTest::mouseClick(rescan, Qt::LeftButton);
    // The four are the first showing, the switch turned off, the switch turned on and this
    // re-scan. The click made during the held run added none.
    EXPECT_EQ(m_fixture->discoveries, 4);
}

// The switch shows the stored default, read again each time the view comes on screen.
TEST_F(AutoRulesViewTest, TheSwitchFollowsTheStoredDefault)
{
    // Stored before seed builds the view, so the first showing already has a value to read.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"CleanupProposeOnly"_s, true));
    seed({});
    showAndSettle();
    auto *proposeOnly = child<QCheckBox>(*m_view, u"proposeOnly"_s);
    EXPECT_TRUE(proposeOnly->isChecked());
    m_view->hide();
    // QVariant::toBool turns the text "yes" into true, so an unchecked box here means that the
    // stored type counts and not just its conversion.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"CleanupProposeOnly"_s, u"yes"_s));
    // The fixture's clock does not move between the two showings, so no run is due and a higher
    // count could only come from the switch being set.
    const int runs = m_fixture->discoveries;
    showAndSettle();
    EXPECT_FALSE(proposeOnly->isChecked()) << "text under the key is no flag";
    EXPECT_EQ(m_fixture->discoveries, runs) << "reading the default starts no run";
}

TEST_F(AutoRulesViewTest, PauseAndResumeFollowIsPaused)
{
    seed({});
    showAndSettle();
    auto *pause = child<QPushButton>(*m_view, u"pause"_s);
    EXPECT_EQ(pause->text(), u"Pause optimizing"_s);
    EXPECT_EQ(pause->property("symbol").toString(), u"pause.fill"_s);
    EXPECT_EQ(
        pause->toolTip(), u"Pause background scanning + rule optimization (it runs only when your Mac is idle)"_s);

    QTest::mouseClick(pause, Qt::LeftButton);
    // One click must change four things together: the coordinator's state, the stored default, the
    // button's text with its symbol, and the tooltip.
    EXPECT_TRUE(m_fixture->coordinator().isPaused());
    EXPECT_EQ(UserDefaults::shared().value(u"CleanupScanPaused"_s), QVariant(true));
    EXPECT_EQ(pause->text(), u"Resume optimizing"_s);
    EXPECT_EQ(pause->property("symbol").toString(), u"play.fill"_s);
    EXPECT_EQ(pause->toolTip(), u"Resume background scanning + rule optimization"_s);

    // Resuming past six hours after the last run asks for one, which is then due.
    const int runs = m_fixture->discoveries;
    // Six hours are 21600 seconds, so 21601 puts the clock just past the interval.
    m_fixture->now = m_fixture->now.addSecs(21601);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(m_fixture->coordinator().isPaused());
    EXPECT_EQ(UserDefaults::shared().value(u"CleanupScanPaused"_s), QVariant(false));
    EXPECT_EQ(pause->text(), u"Pause optimizing"_s);
    EXPECT_EQ(pause->property("symbol").toString(), u"pause.fill"_s);
    // The count rises within the click itself, so no wait is needed. The run may still be going
    // when the test ends, and TearDown waits for it.
    EXPECT_EQ(m_fixture->discoveries, runs + 1);
}

// Each time the view comes on screen it asks for a run, which happens only when one is due.
TEST_F(AutoRulesViewTest, ComingOnScreenAsksForADueRun)
{
    seed({});
    showAndSettle();
    EXPECT_EQ(m_fixture->discoveries, 1);
    m_view->hide();
    // One second short of six hours, so this showing must not start a run.
    m_fixture->now = m_fixture->now.addSecs(21599);
    showAndSettle();
    EXPECT_EQ(m_fixture->discoveries, 1);
    m_view->hide();
    // Together 21601 seconds since the only run, which makes one due. Had the refused request
    // above restarted the interval, just 2 seconds would have passed and the count would stay at
    // 1.
    m_fixture->now = m_fixture->now.addSecs(2);
    showAndSettle();
    EXPECT_EQ(m_fixture->discoveries, 2);
}

TEST_F(AutoRulesViewTest, HeaderAndFooterTexts)
{
    seed({ record(u"p"_s, u"proposed"_s, 5000000000) });
    // Before any run of this process the summary is empty.
    auto *subtitle = child<QLabel>(*m_view, u"subtitle"_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"title"_s)->text(), u"Auto Rules"_s);
    EXPECT_EQ(subtitle->text(), u"Velmora finds safe space to reclaim and keeps your Mac tidy."_s);
    EXPECT_EQ(subtitle->textFormat(), Qt::PlainText);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture->coordinator().isRunning(); }, kAutoRulesViewWaitMs));
    // The run's summary takes the subtitle's place.
    EXPECT_EQ(subtitle->text(), m_fixture->coordinator().reviewSummary());
    // The text is checked only up to the amount, whose formatting is left open; the comparison
    // above covers the whole summary.
    EXPECT_TRUE(subtitle->text().startsWith(u"Found 1 cleanup suggestion that could free about "_s));
    EXPECT_EQ(child<QCheckBox>(*m_view, u"proposeOnly"_s)->text(), u"Suggest only — never apply automatically"_s);
    auto *editor = child<QPushButton>(*m_view, u"openRuleEditor"_s);
    EXPECT_EQ(editor->text(), u"Open Rule Editor…"_s);
    EXPECT_EQ(editor->toolTip(), u"Edit your own rules + global limits in Settings ▸ Rules"_s);
    EXPECT_EQ(child<QPushButton>(*row(u"p"_s), u"approve"_s)->text(), u"Approve"_s);
    EXPECT_EQ(m_view->minimumSize(), QSize(560, 480));
}

TEST_F(AutoRulesViewTest, OpenRuleEditorPostsTheNotice)
{
    seed({});
    QStringList posted;
    QObject context;
    // The handler collects each notice in a list, so the final comparison catches a missing notice
    // as well as a doubled one.
    AppBus::shared().observe(u"velmora.openRulesEditor"_s, &context, [&](const BusNotification &notification) {
        posted << notification.name;
    });
    // The view has not been shown here, so no run is asked for. The notice must arrive before the
    // click returns, as nothing waits for it.
    QTest::mouseClick(child<QPushButton>(*m_view, u"openRuleEditor"_s), Qt::LeftButton);
    EXPECT_EQ(posted, QStringList { u"velmora.openRulesEditor"_s });
}

TEST_F(AutoRulesViewTest, Screenshot)
{
    // Five records fill all three sections and mix both action badges with each status; a2 relies
    // on the default action and reason.
    seed({ record(u"p1"_s,
               u"proposed"_s,
               3400000000,
               u"$HOME/.cache/PhotoTool"_s,
               u"delete_old"_s,
               u"Cache folder not touched for 45 days; safe to clear after review."_s),
        record(u"p2"_s,
            u"proposed"_s,
            2100000000,
            u"$HOME/Downloads"_s,
            u"archive_old"_s,
            u"Downloads older than 90 days can move to the fast drive."_s),
        record(u"a1"_s,
            u"auto"_s,
            1800000000,
            u"$HOME/.npm/_cacache"_s,
            u"delete_old"_s,
            u"Developer cache that rebuilds itself."_s),
        record(u"a2"_s, u"approved"_s, 900000000, u"$HOME/.cache/pip"_s),
        record(u"d1"_s,
            u"dismissed"_s,
            400000000,
            u"$HOME/Projects/old"_s,
            u"archive_old"_s,
            u"Personal folder; only ever suggested."_s) });
    // The run has to end first, or the picture would show the spinner in place of the re-scan
    // button.
    showAndSettle();
    WidgetChecks::saveScreenshot(*m_view, u"auto-rules-window"_s);
}

} // namespace
