// The installation check's sweep: every row's inputs and texts, the audit shared by one sweep,
// the summary, and a sweep that is already running.
#include <QSignalSpy>
#include <QTimeZone>

#include "Space/VerifyFixtures.h"

using namespace VerifyFixtures;

namespace
{

// Each test gets a fresh fixture: a temporary home, a status model with no file yet, scripted
// inputs and a model built on them. The model has no status model until a test calls
// setStatusModel, so a test that skips this sees what the rows say without one.
class VerifyConfigurationModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // m_model took its sources from m_scripted before this line ran, yet the report set here
        // still reaches it. Tests rely on that: they change m_scripted between sweeps and expect
        // the next sweep to see the new values.
        m_scripted.report = healthyReport();
        m_drive = m_home.file(u"drive"_s);
        QDir().mkpath(m_drive);
    }
    // The changes are laid over a fresh healthy status for each call, so fields altered by an
    // earlier call do not linger. Writing the file is not enough: m_status holds the old values
    // until it is refreshed. A failed ASSERT leaves only this helper, so the calling test goes on,
    // marked as failed.
    void writeStatus(const QJsonObject &changes = {})
    {
        ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive, changes)));
        ASSERT_TRUE(refreshed(m_status));
    }

    // Declaration order matters. The home is set up before anything that may look inside it and
    // goes last, and m_scripted has to exist before m_model, whose initializer calls sources() on
    // it.
    TempHome m_home;
    QString m_drive;
    StatusModel m_status;
    Scripted m_scripted;
    Model m_model { m_scripted.sources() };
};

TEST_F(VerifyConfigurationModelTest, StartsWithEightPendingRowsAndReadyToScan)
{
    ASSERT_EQ(m_model.checks().size(), 8);
    QStringList ids;
    for (const auto &c : m_model.checks()) {
        ids << c.id;
        EXPECT_EQ(c.status.kind, Kind::Pending);
    }
    // Pins the order as well as the ids. The order is the one in which a sweep visits the rows,
    // and the ids are the keys by which the other tests and the window find a row.
    EXPECT_EQ(ids,
        QStringList({ u"updateProfile"_s, u"appConfig"_s, u"schedules"_s, u"backgroundSvc"_s, u"selfHealScripts"_s,
            u"nvmeFolder"_s, u"appRelocator"_s, u"launchAtLogin"_s }));
    EXPECT_EQ(m_model.summaryText(), u"Ready to scan."_s);
    EXPECT_EQ(m_model.summaryColor(), Model::Tint::Secondary);
    EXPECT_EQ(m_model.summarySymbol(), u"magnifyingglass"_s);
}

// The three rows that read the status file fail here: appConfig, schedules and nvmeFolder. The
// other five draw on the scripted sources and the empty record folder and stay healthy, hence the
// 3 in the summary.
TEST_F(VerifyConfigurationModelTest, WithoutAStatusModelThreeRowsNeedAttention)
{
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(row(m_model, u"appConfig"_s).detail, u"Rules file is empty or unreachable."_s);
    EXPECT_EQ(row(m_model, u"schedules"_s).detail, u"The background service hasn't reported its schedule yet."_s);
    EXPECT_EQ(row(m_model, u"nvmeFolder"_s).detail, u"Couldn't read the NVMe status. Try Remount NVMe."_s);
    // The text speaks of a remount, but the row itself offers no button for it.
    EXPECT_EQ(row(m_model, u"nvmeFolder"_s).actions, QList<Model::CheckAction>());
    EXPECT_EQ(m_model.summaryText(), u"3 items need attention."_s);
    EXPECT_EQ(m_model.summaryColor(), Model::Tint::Orange);
    EXPECT_EQ(m_model.summarySymbol(), u"exclamationmark.triangle.fill"_s);
}

TEST_F(VerifyConfigurationModelTest, AHealthyInstallSaysSo)
{
    writeStatus();
    m_model.setStatusModel(&m_status);
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(row(m_model, u"appConfig"_s), Model::CheckStatus::ok(u"4 rules and 2 tracked apps are loaded."_s));
    EXPECT_EQ(row(m_model, u"nvmeFolder"_s), Model::CheckStatus::ok(u"Velmora folder is in place and marked."_s));
    EXPECT_EQ(row(m_model, u"appRelocator"_s),
        Model::CheckStatus::ok(u"No apps have been moved yet. Ready when you are."_s));
    // The first count is the healthy rows. All eight land there, so the three other counts must be
    // zero.
    EXPECT_EQ(m_model.statusCounts(), (Model::StatusCounts { 8, 0, 0, 0 }));
    EXPECT_EQ(m_model.summaryText(), u"Everything looks healthy."_s);
    EXPECT_EQ(m_model.summaryColor(), Model::Tint::Green);
    EXPECT_EQ(m_model.summarySymbol(), u"checkmark.seal.fill"_s);
    EXPECT_TRUE(m_model.lastRunAt().has_value());
    // The audit report lives only as long as the sweep that asked for it. Were it kept, a later
    // sweep could show old results.
    EXPECT_FALSE(m_model.auditReportThisSweep().has_value());
}

// Each case changes one field of a healthy status and checks only the row that reads it. The hour
// is valid from 0 to 23, so 24 and -1 are the nearest values outside. A rule count of zero or less
// reads as an empty file, and a value of the wrong JSON type counts as missing: "yes" for mounted
// gives the same text as having no status at all.
TEST_F(VerifyConfigurationModelTest, StatusFileFieldsGiveTheirRows)
{
    struct Case {
        const char *name;
        QJsonObject changes;
        QString id;
        Model::CheckStatus expected;
    };
    // Builds the one-button list a row is expected to offer. Going through Model::action keeps the
    // label and flag out of the table, so a case names just the id.
    const auto action = [](const char16_t *id) { return QList { Model::action(QString::fromUtf16(id)) }; };
    const QList<Case> cases {
        { "hour 0", { { u"auto_relocate_hour"_s, 0 } }, u"schedules"_s,
            Model::CheckStatus::ok(u"Daily free-up runs at 0:00. Watcher sweeps every 10 minutes."_s) },
        { "hour 23", { { u"auto_relocate_hour"_s, 23 } }, u"schedules"_s,
            Model::CheckStatus::ok(u"Daily free-up runs at 23:00. Watcher sweeps every 10 minutes."_s) },
        { "hour 24", { { u"auto_relocate_hour"_s, 24 } }, u"schedules"_s,
            Model::CheckStatus::needsAttention(u"Daily run hour (24:00) is out of range."_s, action(u"reapply")) },
        { "hour -1", { { u"auto_relocate_hour"_s, -1 } }, u"schedules"_s,
            Model::CheckStatus::needsAttention(u"Daily run hour (-1:00) is out of range."_s, action(u"reapply")) },
        { "no rules", { { u"rule_count"_s, 0 } }, u"appConfig"_s,
            Model::CheckStatus::needsAttention(u"Rules file is empty or unreachable."_s, action(u"redeploy")) },
        { "negative rules", { { u"rule_count"_s, -3 } }, u"appConfig"_s,
            Model::CheckStatus::needsAttention(u"Rules file is empty or unreachable."_s, action(u"redeploy")) },
        { "unmounted", { { u"mounted"_s, false } }, u"nvmeFolder"_s,
            Model::CheckStatus::needsAttention(u"Your NVMe drive isn't mounted right now."_s) },
        { "unmarked", { { u"marker_ok"_s, false } }, u"nvmeFolder"_s,
            Model::CheckStatus::needsAttention(
                u"The Velmora folder on NVMe is missing or unmarked."_s, action(u"recreate")) },
        { "mistyped mounted", { { u"mounted"_s, u"yes"_s } }, u"nvmeFolder"_s,
            Model::CheckStatus::needsAttention(u"Couldn't read the NVMe status. Try Remount NVMe."_s) },
        { "mistyped rules", { { u"rule_count"_s, u"four"_s } }, u"appConfig"_s,
            Model::CheckStatus::needsAttention(u"Rules file is empty or unreachable."_s, action(u"redeploy")) },
    };
    // Set once for all cases: writeStatus refreshes this same object, and the model reads its
    // current values at each check.
    m_model.setStatusModel(&m_status);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeStatus(c.changes);
        const auto status = check(m_model, c.id);
        ASSERT_TRUE(status.has_value());
        // Compared part by part so that a failure tells which of kind, text or buttons differs.
        EXPECT_EQ(status->kind, c.expected.kind);
        EXPECT_EQ(status->detail, c.expected.detail);
        EXPECT_EQ(status->actions, c.expected.actions);
    }
}

// Destroying the status model must leave the check working. It needs its own StatusModel, since
// the fixture's member would outlive the test body. Afterwards the pointer reads as null and the
// row falls back to the text it has without a status.
TEST_F(VerifyConfigurationModelTest, TheStatusModelIsHeldWeakly)
{
    auto status = std::make_unique<StatusModel>();
    m_model.setStatusModel(status.get());
    status.reset();
    EXPECT_EQ(m_model.statusModel(), nullptr);
    const auto config = check(m_model, u"appConfig"_s);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->detail, u"Rules file is empty or unreachable."_s);
}

// The cases show which input wins. An error hides the version and time that are also present, a
// missing version comes next, then an available update, and only after those does the age of the
// last check appear.
TEST_F(VerifyConfigurationModelTest, UpdateProfileFollowsTheFetcher)
{
    struct Case {
        const char *name;
        std::optional<QString> error;
        std::optional<QString> version;
        bool updateAvailable;
        // Seconds before now. A negative value puts the check in the future, and nullopt means
        // there was none; both read "just now".
        std::optional<qint64> checkedSecondsAgo;
        Model::CheckStatus expected;
    };
    const QList<Case> cases {
        { "unreachable", u"timed out"_s, u"1.0"_s, false, 10,
            Model::CheckStatus::couldNotCheck(u"Couldn't reach the update server. timed out"_s) },
        { "nothing fetched", std::nullopt, std::nullopt, false, std::nullopt,
            Model::CheckStatus::needsAttention(
                u"Haven't fetched the latest version info yet."_s, { Model::action(u"refresh"_s) }) },
        { "update available", std::nullopt, u"4.2.0"_s, true, 10,
            Model::CheckStatus::needsAttention(u"Update available: v4.2.0. Open Settings → About to install."_s) },
        { "119 seconds", std::nullopt, u"1.0"_s, false, 119,
            Model::CheckStatus::ok(u"You're on the latest version (last checked 1 min ago)."_s) },
        { "never checked", std::nullopt, u"1.0"_s, false, std::nullopt,
            Model::CheckStatus::ok(u"You're on the latest version (last checked just now)."_s) },
        { "in the future", std::nullopt, u"1.0"_s, false, -7200,
            Model::CheckStatus::ok(u"You're on the latest version (last checked just now)."_s) },
        { "three days", std::nullopt, u"1.0"_s, false, 3 * 86400 + 5,
            Model::CheckStatus::ok(u"You're on the latest version (last checked 3 day(s) ago)."_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_scripted.lastError = c.error;
        m_scripted.version = c.version;
        m_scripted.updateAvailable = c.updateAvailable;
        // The explicit std::optional gives both branches a common type; a bare QDateTime and
        // std::nullopt have none. The sign is flipped because the table counts backwards, so 119
        // becomes a time 119 seconds ago, which is one whole minute and reads "1 min ago".
        m_scripted.lastChecked = c.checkedSecondsAgo
            ? std::optional(QDateTime::currentDateTimeUtc().addSecs(-*c.checkedSecondsAgo))
            : std::nullopt;
        const auto status = check(m_model, u"updateProfile"_s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.expected);
    }
}

// A fixed "now" is passed in, so the cases can sit exactly on the borders without the clock
// moving. 3599 seconds is 59 whole minutes and 86399 is 23 whole hours; one second more moves each
// to the next unit.
TEST_F(VerifyConfigurationModelTest, AgesTruncateTowardZero)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
    const QList<std::pair<qint64, QString>> cases { { 0, u"just now"_s }, { 59, u"just now"_s },
        { 60, u"1 min ago"_s }, { 3599, u"59 min ago"_s }, { 3600, u"1 hr ago"_s }, { 86399, u"23 hr ago"_s },
        { 86400, u"1 day(s) ago"_s }, { -30, u"just now"_s } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(Model::ageText(now.addSecs(-seconds), now), text) << seconds;
}

// LaunchAgent and Liveness results count towards the service row; DaemonScript, StateDirectory and
// LogFile towards the scripts row. Within a row a warning beats any repairs: one Warned and two
// Repaired give "1 item", with the repairs left out of the count. A row with no results of its own
// is healthy, and so is an empty report.
TEST_F(VerifyConfigurationModelTest, AuditResultsMapToTheServiceAndScriptRows)
{
    using S = SelfHealAudit::Status;
    using P = SelfHealAudit::ProbeKind;
    struct Case {
        const char *name;
        QList<SelfHealAudit::ProbeResult> results;
        Model::CheckStatus service;
        Model::CheckStatus scripts;
    };
    const auto repair = QList { Model::action(u"repair"_s) };
    const QList<Case> cases {
        { "one failed two repaired",
            { { P::LaunchAgent, S::Warned, {} }, { P::Liveness, S::Repaired, {} }, { P::LaunchAgent, S::Repaired, {} } },
            Model::CheckStatus::needsAttention(u"Background service: 1 item need attention."_s, repair),
            Model::CheckStatus::ok(u"All internal scripts match the bundled copies."_s) },
        { "two repaired", { { P::LaunchAgent, S::Repaired, {} }, { P::Liveness, S::Repaired, {} } },
            Model::CheckStatus::repaired(u"Repaired the background service (2 auto-repairs applied)."_s),
            Model::CheckStatus::ok(u"All internal scripts match the bundled copies."_s) },
        { "scripts failing",
            { { P::DaemonScript, S::Warned, {} }, { P::StateDirectory, S::Warned, {} }, { P::LogFile, S::Repaired, {} } },
            Model::CheckStatus::ok(u"Service is running and responded recently."_s),
            Model::CheckStatus::needsAttention(u"Internal scripts: 2 items need attention."_s, repair) },
        { "one repaired script", { { P::LogFile, S::Repaired, {} } },
            Model::CheckStatus::ok(u"Service is running and responded recently."_s),
            Model::CheckStatus::repaired(u"Re-deployed internal scripts (1 auto-repair applied)."_s) },
        { "empty report", {}, Model::CheckStatus::ok(u"Service is running and responded recently."_s),
            Model::CheckStatus::ok(u"All internal scripts match the bundled copies."_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_scripted.report.results = c.results;
        // A whole sweep, because both rows have to be judged from the same audit.
        ASSERT_TRUE(sweep(m_model));
        EXPECT_EQ(row(m_model, u"backgroundSvc"_s), c.service);
        EXPECT_EQ(row(m_model, u"selfHealScripts"_s), c.scripts);
    }
}

// Two rows need the audit but a sweep runs it once for both. The next sweep must ask again, so the
// total goes to 2, not 1 or 4.
TEST_F(VerifyConfigurationModelTest, OneAuditPerSweep)
{
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(m_scripted.audits, 1);
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(m_scripted.audits, 2);
}

// runAll returns while its sweep is still going. A second call then invokes its own callback at
// once and starts nothing, which leaves the first sweep and its callback untouched.
TEST_F(VerifyConfigurationModelTest, ASecondSweepDuringOneDoesNothing)
{
    bool first = false;
    bool second = false;
    m_model.runAll([&first] { first = true; });
    ASSERT_TRUE(m_model.isRunning());
    EXPECT_EQ(m_model.summaryText(), u"Scanning your Velmora install…"_s);
    EXPECT_EQ(m_model.summarySymbol(), u"circle.dotted"_s);
    m_model.runAll([&second] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    // The first callback writes to a local variable, so the test has to stay until it has run. The
    // audit count then shows that the second call added no work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kWaitMs));
    EXPECT_EQ(m_scripted.audits, 1);
}

TEST_F(VerifyConfigurationModelTest, RowsTurnCheckingOneAtATimeInOrder)
{
    QStringList order;
    bool overlapped = false;
    QObject::connect(&m_model, &Model::checksChanged, &m_model, [&] {
        int checking = 0;
        for (const auto &c : m_model.checks()) {
            if (c.status.kind == Kind::Checking) {
                ++checking;
                // The signal may come several times while one row is checking, so repeats of the
                // last id are dropped. A row that went back to checking later would still be added
                // again and fail the comparison at the end.
                if (order.isEmpty() || order.last() != c.id)
                    order << c.id;
            }
        }
        // Stays true once set, so an overlap in any single change is caught even if the following
        // ones are in order.
        overlapped = overlapped || checking > 1;
    });
    ASSERT_TRUE(sweep(m_model));
    EXPECT_FALSE(overlapped);
    QStringList ids;
    for (const auto &c : Model::initialChecks())
        ids << c.id;
    EXPECT_EQ(order, ids);
}

// Failed, Cancelled and WaitingForDrive count as unfinished, and a single one is enough to ask for
// attention. In the second case three records give "2 move(s)", since the Done one is not counted.
// Only when all are Done does the row report them as relocated.
TEST_F(VerifyConfigurationModelTest, AppMoveRecordsCountByPhase)
{
    struct Case {
        const char *name;
        QList<AppMovePhase> phases;
        Model::CheckStatus expected;
    };
    const QList<Model::CheckAction> both { Model::action(u"resume"_s), Model::action(u"discard"_s) };
    const QList<Case> cases {
        { "failed", { AppMovePhase::Failed }, Model::CheckStatus::needsAttention(
              u"1 move(s) didn't finish cleanly. Resume them, or discard and clean up the leftovers."_s, both) },
        { "cancelled and waiting", { AppMovePhase::Cancelled, AppMovePhase::WaitingForDrive, AppMovePhase::Done },
            Model::CheckStatus::needsAttention(
                u"2 move(s) didn't finish cleanly. Resume them, or discard and clean up the leftovers."_s, both) },
        { "done", { AppMovePhase::Done, AppMovePhase::Done },
            Model::CheckStatus::ok(u"2 app(s) safely relocated. Watcher is monitoring for reinstalls."_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Records stay on disk between cases, so without this the counts would add up.
        QDir(AppManifestStore::folder()).removeRecursively();
        // Every record names the same app and copy, yet two Done records are expected to read "2
        // app(s)": the row counts records, not distinct paths.
        for (const AppMovePhase phase : c.phases)
            record(u"/Applications/A.app"_s, m_drive + u"/A.app"_s, phase);
        const auto status = check(m_model, u"appRelocator"_s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.expected);
    }
    // The label holds a plain ampersand here. The window doubles it for its button, where a single
    // one would mark a shortcut key.
    EXPECT_EQ(Model::action(u"discard"_s), (Model::CheckAction { u"discard"_s, u"Discard & clean"_s, true }));
}

TEST_F(VerifyConfigurationModelTest, UnparsableRecordsAreSkipped)
{
    // Placed at the path a real record would have, so the store does come across it. It must be
    // passed over without an error and left on disk.
    const QString junk = AppManifestStore::url(QUuid::createUuid());
    ASSERT_TRUE(SpaceStubs::writeBytes(junk, "{ not json"));
    const auto status = check(m_model, u"appRelocator"_s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->detail, u"No apps have been moved yet. Ready when you are."_s);
    EXPECT_TRUE(QFile::exists(junk));
}

// Having sign-in launch off is the user's choice, so both states are healthy rows with different
// texts, and the summary stays healthy too.
TEST_F(VerifyConfigurationModelTest, LaunchAtSignInIsReportedNeverFlagged)
{
    writeStatus();
    m_model.setStatusModel(&m_status);
    m_scripted.loginEnabled = false;
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(row(m_model, u"launchAtLogin"_s),
        Model::CheckStatus::ok(u"Velmora won't open at sign-in. (Set in More → Setup & maintenance.)"_s));
    EXPECT_EQ(m_model.summaryText(), u"Everything looks healthy."_s);
    m_scripted.loginEnabled = true;
    EXPECT_EQ(check(m_model, u"launchAtLogin"_s), Model::CheckStatus::ok(u"Velmora will open when you sign in."_s));
}

// The first sweep has one repaired row (backgroundSvc) and one that could not be checked
// (updateProfile), and the repair decides the summary. With the report healthy again while the
// error stays, the unchecked row is the only one left to speak of.
TEST_F(VerifyConfigurationModelTest, SummaryPrefersAttentionThenRepairedThenUnchecked)
{
    using S = SelfHealAudit::Status;
    writeStatus();
    m_model.setStatusModel(&m_status);
    m_scripted.report.results = { { SelfHealAudit::ProbeKind::LaunchAgent, S::Repaired, {} } };
    m_scripted.lastError = u"offline"_s;
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(m_model.summaryText(), u"Repaired 1 item. Everything else looks good."_s);
    EXPECT_EQ(m_model.summaryColor(), Model::Tint::Blue);
    EXPECT_EQ(m_model.summarySymbol(), u"checkmark.seal.fill"_s);

    m_scripted.report = healthyReport();
    ASSERT_TRUE(sweep(m_model));
    EXPECT_EQ(m_model.summaryText(), u"Couldn't check 1 item. The rest are healthy."_s);
    EXPECT_EQ(m_model.summaryColor(), Model::Tint::Grey);
}

// An id with no row still yields a result. An empty optional would not equal the expected status,
// so this also shows that a value came back.
TEST_F(VerifyConfigurationModelTest, AnUnknownCheckCouldNotBeChecked)
{
    EXPECT_EQ(check(m_model, u"nope"_s), Model::CheckStatus::couldNotCheck(u"Unknown check."_s));
}

} // namespace
