// The health rows over a real status model reading real status files, a launchctl that
// answers as the test says, a real drive mount and the neighbours' stand-ins.
#include "Service/ServiceHealth.h"

#include <map>
#include <memory>
#include <ostream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLocale>
#include <QTest>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/VendorReinstallMonitor.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/FullDiskAccess.h"
#include "Platform/InternetDate.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Service/SelfHealAudit.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Support/HeldScriptRun.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"
#include "Support/SyncJobStates.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using ID = ServiceHealth::ServiceID;
using Light = ServiceHealth::Light;

// Puts the application's state into a chosen condition and compares the light, texts and button
// label of the health row that describes it. The fixture gives each test a temporary HOME, a
// scripted launchctl, a fixed clock and freshly reset shared objects. A test then writes files or
// sets those objects, and shown() refreshes all rows and returns the wanted one in comparable
// form. Most rows are checked by tables whose entries also fix which condition wins when several
// hold. Because the shared objects outlive a test, state has to be reset before the next one
// relies on it.
std::ostream &operator<<(std::ostream &os, Light light)
{
    return os << (light == Light::Green ? "green" : light == Light::Yellow ? "yellow" : "red");
}

// What a row shows, for comparing whole rows at once.
struct Shown {
    // Row itself holds a callback, which can't be compared, so only the visible parts are copied
    // here.
    Light light;
    QString status;
    QString detail;
    std::optional<QString> actionLabel;

    // Compares all four members, so a wrong detail text or an unexpected button fails a case just
    // as a wrong light does.
    friend bool operator==(const Shown &, const Shown &) = default;
    friend void PrintTo(const Shown &shown, std::ostream *os)
    {
        *os << shown.light << " | " << shown.status.toStdString() << " | " << shown.detail.toStdString() << " | "
            << (shown.actionLabel ? shown.actionLabel->toStdString() : "(no action)");
    }
};

// Shared ground for the row tests: serviceState() and status() build what the service would have
// left behind, while row() and shown() read the result. The clock stays at m_now unless a test
// moves it, so ages are exact however long the test takes.
class ServiceHealthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cut to whole seconds because status timestamps are written without a fraction. A
        // left-over half second would blur boundaries such as 180 against 181 seconds.
        m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        QDir().mkpath(m_home.file(u"bin"_s));
        const QString launchctl = m_home.file(u"bin/launchctl"_s);
        QFile tool(launchctl);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // For "list" the script exits with the number held in list-status, or 113 when that file
        // is missing; any other command succeeds. The file is read at each call, so a test changes
        // the answer by rewriting it and the tool stays as it is.
        tool.write("#!/bin/bash\n[ \"$1\" = list ] && exit \"$(cat \"$HOME/list-status\" 2>/dev/null || echo 113)\"\nexit 0\n");
        tool.close();
        // A newly written file isn't executable, and the tool is run as a program.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PlatformTools::setToolPathForTesting(Tool::Launchctl, launchctl);

        // The lookup passed here answers nothing for any path, so the model has to work from the
        // files in HOME and from launchctl.
        m_model = std::make_unique<StatusModel>(nullptr, [](const QString &) { return std::nullopt; });
        ServiceHealth &health = ServiceHealth::shared();
        health.resetForTesting();
        // The lambda reads m_now at each call, so a test can move time just by assigning to it. It
        // holds the fixture's address and mustn't be called once the fixture is gone.
        health.setClockForTesting([this] { return m_now; });
        ServiceHealth::setStatusModel(m_model.get());
        // As the application does: the rows read the shared free-space result and transfers.
        FreeSpaceResult::reportToServiceHealth();
        SyncManager::reportToServiceHealth();

        FreeSpaceResult::shared().resetForTesting();
        SyncManager::resetSharedForTesting();
        VendorReinstallMonitor::shared().resetForTesting();
        // The permission starts out granted so that its row is green whatever the machine running
        // the test allows; one test takes it away to see the red row.
        FullDiskAccess::shared().setGranted(true);
        HeartbeatManager::shared().resetForTesting();
        SelfHealAudit::shared().resetForTesting();
        RemoteManager::resetSharedForTesting();
    }

    void TearDown() override
    {
        SyncManager::resetSharedForTesting();
        ServiceHealth::shared().resetForTesting();
        // The script disappears with the temporary HOME, so the override has to go too, or later
        // tests in the process would be pointed at a missing tool.
        PlatformTools::setToolPathForTesting(Tool::Launchctl, std::nullopt);
    }

    // The script installed or not, the agent loaded or not, and the status file's text
    // (none: no file).
    void serviceState(bool installed, bool loaded, const std::optional<QByteArray> &status)
    {
        // Only the presence of the script matters to these tests, so its content is a bare first
        // line.
        const QString script = m_home.file(u".velmora/velmora.sh"_s);
        if (installed)
            writeFile(script, "#!/bin/bash\n");
        else
            QFile::remove(script);
        // This is the exit status the scripted launchctl gives for "list": 0 says the agent is
        // loaded, 113 says it isn't.
        writeFile(m_home.file(u"list-status"_s), loaded ? "0" : "113");
        const QString statusFile = m_home.file(u".velmora/state/status.json"_s);
        if (status)
            writeFile(statusFile, *status);
        else
            QFile::remove(statusFile);
        // A null time makes the model ask launchctl again; a remembered answer would hide the
        // change made just above.
        m_model->setLastServiceLoadedCheck(QDateTime());
        bool done = false;
        m_model->refresh([&] { done = true; });
        // The callback refers to the local flag, so the wait keeps it alive until the refresh is
        // done. A failed ASSERT leaves this helper only, and the calling test goes on to its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }

    // A status file the service could have written `age` seconds ago.
    QByteArray status(qint64 age, bool paused = false, const std::optional<QString> &lastEvent = {},
        const QString &drive = {}, bool markerOk = false) const
    {
        // The JSON is joined from plain text without escaping, so an event or drive path passed in
        // mustn't contain quotes or backslashes. The timestamp is m_now less the age: status(181)
        // is dated 181 seconds before the fixture's clock.
        QByteArray text = R"({"timestamp":")" + InternetDate::format(m_now.addSecs(-age)).toUtf8()
            + R"(","version":1,"nvme_path":")" + drive.toUtf8() + R"(","mounted":false,"marker_ok":)"
            + (markerOk ? "true" : "false")
            + R"(,"internal_free_gb":1,"internal_total_gb":9,"idle_secs":0,"quiet_hours":false,"paused":)"
            + (paused ? "true" : "false")
            + R"(,"auto_enabled":false,"low_space_warn_gb":40,"low_space_critical_gb":15,)"
              R"("auto_relocate_hour":3,"quiet_hours_blocked":"","rule_count":0,"app_cache_path_count":0)";
        // With no event the field is left out altogether, which is a different input from a field
        // that is present but empty.
        if (lastEvent)
            text += R"(,"last_event":")" + lastEvent->toUtf8() + '"';
        return text + "}";
    }

    // Replaces the whole file, and the QFile destructor closes and flushes it before the caller
    // goes on. It returns void because ASSERT_TRUE can't be used in a function that returns a
    // value.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Refreshes on each call, so a state set just before is what the row shows. The row is
    // returned as a copy, which a later refresh can't change under the caller.
    ServiceHealth::Row row(ID id)
    {
        ServiceHealth::shared().refresh();
        for (const ServiceHealth::Row &row : ServiceHealth::shared().rows()) {
            if (row.id == id)
                return row;
        }
        // ADD_FAILURE records the problem and carries on, as this function has to return a row.
        // The default row that follows keeps the caller running.
        ADD_FAILURE() << "no row " << ServiceHealth::rawValue(id).toStdString();
        return {};
    }

    // Turns a row into its comparable form and checks on the way that a label and its action come
    // together, a rule no table entry has to repeat. A missing detail becomes "(none)", so it is
    // told apart from a detail that is present but blank.
    Shown shown(ID id)
    {
        const ServiceHealth::Row r = row(id);
        EXPECT_EQ(r.actionLabel.has_value(), bool(r.action)) << "a label without its action or the reverse";
        return { r.light, r.status, r.detail.value_or(u"(none)"_s), r.actionLabel };
    }

    // The model is declared after the home, so it is destroyed while the folder it reads still
    // exists.
    TempHome m_home;
    QDateTime m_now;
    std::unique_ptr<StatusModel> m_model;
};

// The pieces join into one UTF-16 literal: a piece without a prefix takes the u of its neighbour.
// The texts that several tests or table entries share are kept here, so a change of wording is
// made once.
const QString kRestartDetail = u"The background service hasn't reported in. Tap Restart to repair — the self-healing "
                               "monitor will also try to fix this automatically on its next pass."_s;
const QString kNormalDetail = u"Watch loop is alive and responding."_s;
const QString kPausedDetail
    = u"You paused automatic actions. Free Up Space and scheduled relocate are sleeping until you resume."_s;
const QString kNotInstalledDetail = u"Run the setup wizard from the menu bar to install the background helper."_s;
const QString kStoppedDetail = u"The macOS LaunchAgent isn't running. Tap Restart to repair."_s;

// Raw values have to survive a round trip through idFromRaw, so each entry is checked in both
// directions.
TEST(ServiceHealthIDTest, CasesTitlesSymbolsAndRawValues)
{
    struct Case {
        ID id;
        const char16_t *raw;
        const char16_t *title;
        const char16_t *symbol;
    };
    // The order matters as well: the ids are collected from this table and compared with allIDs().
    // A new service has to be put at its proper place here, not just added.
    const Case cases[] = {
        { ID::BackgroundHelper, u"backgroundHelper", u"Background service", u"gearshape.2" },
        { ID::ExternalDrive, u"externalDrive", u"External drive", u"externaldrive" },
        { ID::FreeUpSpace, u"freeUpSpace", u"Free Up Space engine", u"sparkles" },
        { ID::Transfers, u"transfers", u"Transfers", u"arrow.up.arrow.down.circle" },
        { ID::Tier, u"tier", u"Tier (file mover)", u"rectangle.split.2x1" },
        { ID::RelocatedAppsWatch, u"relocatedAppsWatch", u"Relocated apps watch", u"eye.circle" },
        { ID::SoftwareUpdates, u"softwareUpdates", u"Software updates", u"arrow.triangle.2.circlepath" },
        { ID::CloudAccounts, u"cloudAccounts", u"Cloud accounts", u"cloud" },
        { ID::AppPermissions, u"appPermissions", u"App permissions", u"lock.shield" },
        { ID::DailyStorageSnapshots, u"dailyStorageSnapshots", u"Daily storage snapshots", u"chart.line.uptrend.xyaxis" },
        { ID::ActivityReporting, u"activityReporting", u"Anonymous activity reporting", u"chart.bar" },
        { ID::SelfHealingMonitor, u"selfHealingMonitor", u"Self-healing monitor", u"stethoscope" },
    };
    QList<ID> order;
    for (const Case &c : cases) {
        order.append(c.id);
        EXPECT_EQ(ServiceHealth::rawValue(c.id), QString::fromUtf16(c.raw));
        EXPECT_EQ(ServiceHealth::idFromRaw(QString::fromUtf16(c.raw)), c.id);
        EXPECT_EQ(ServiceHealth::title(c.id), QString::fromUtf16(c.title));
        EXPECT_EQ(ServiceHealth::symbol(c.id), QString::fromUtf16(c.symbol));
    }
    EXPECT_EQ(ServiceHealth::allIDs(), order);
    // Raw values are matched exactly: a different case or a trailing space gives no id instead of
    // a near match.
    for (const QString &raw : { u"BackgroundHelper"_s, u""_s, u"tier "_s })
        EXPECT_EQ(ServiceHealth::idFromRaw(raw), std::nullopt) << raw.toStdString();
}

// Pins both sides of every change of unit. Units are cut down, not rounded: 299 seconds is 4m,
// 3599 is 59m and 86399 is 23h.
TEST(ServiceHealthRelativeTimeTest, AgesAndTheirBoundaries)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 age;
        QString text;
    };
    // 172800 seconds is two full days, the first age shown as a date.
    const QDateTime longAgo = now.addSecs(-172800);
    // A negative age is a time in the future, as after a clock change, and reads "just now".
    // "yesterday" goes by elapsed seconds and not by the calendar: it covers 86400 up to 172799.
    const Case cases[] = {
        { -3600, u"just now"_s },
        { 0, u"just now"_s },
        { 59, u"just now"_s },
        { 60, u"1m ago"_s },
        { 299, u"4m ago"_s },
        { 3599, u"59m ago"_s },
        { 3600, u"1h ago"_s },
        { 86399, u"23h ago"_s },
        { 86400, u"yesterday"_s },
        { 172799, u"yesterday"_s },
        { 172800, QLocale().toString(longAgo.toLocalTime().date(), u"MMM d"_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(ServiceHealth::relativeTime(now.addSecs(-c.age), now), c.text);
    }
    // A default-constructed QLocale takes the default set here, so month names can be checked in a
    // known language whatever the machine uses.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Given in local time at noon, so the local date is the 5th in any zone. It lies about five
    // days before now, well past the two-day limit for words.
    EXPECT_EQ(ServiceHealth::relativeTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0)), now), u"Mar 5"_s);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ServiceHealth::relativeTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0)), now), u"März 5"_s);
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow. The checks above are EXPECTs, which don't return early and skip this.
    QLocale::setDefault(QLocale::system());
}

TEST_F(ServiceHealthTest, NoRowsBeforeTheFirstRefreshThenTwelveInOrder)
{
    // A reset leaves the list empty and the refresh time unset; rows come into being only with a
    // refresh.
    EXPECT_TRUE(ServiceHealth::shared().rows().isEmpty());
    EXPECT_FALSE(ServiceHealth::shared().lastRefreshed());
    ServiceHealth::shared().refresh();
    QList<ID> ids;
    for (const ServiceHealth::Row &row : ServiceHealth::shared().rows()) {
        ids.append(row.id);
        // The detail is optional in the type, yet each service is expected to fill it with some
        // text.
        EXPECT_TRUE(row.detail && !row.detail->isEmpty()) << ServiceHealth::rawValue(row.id).toStdString();
    }
    EXPECT_EQ(ids, ServiceHealth::allIDs());
    // Equality holds to the millisecond because the refresh time comes from the fixture's clock
    // and not from the system's.
    EXPECT_EQ(ServiceHealth::shared().lastRefreshed(), m_now);
}

// One state of the background service and the row it should give. The inputs are chosen
// independently, so a case can combine conditions that compete, such as a missing script with a
// loaded agent.
struct HelperCase {
    const char *name;
    bool installed;
    bool loaded;
    qint64 age; // of the status timestamp; -1: no status file
    bool paused;
    std::optional<QString> lastEvent;
    Shown expected;
};

// GoogleTest finds this by the argument's type and prints the name in failure messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const HelperCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds the parameter to the ordinary fixture, so each case gets its own SetUp, with a new HOME and
// a new model.
class BackgroundHelperRowTest : public ServiceHealthTest, public ::testing::WithParamInterface<HelperCase>
{
};

TEST_P(BackgroundHelperRowTest, Ladder)
{
    const HelperCase &c = GetParam();
    // A negative age means no status file at all; any other age is written into one. With 181 the
    // file is dated 181 seconds back and the row reads "3m ago", since 181 / 60 is cut to 3.
    serviceState(c.installed, c.loaded, c.age < 0 ? std::nullopt : std::optional(status(c.age, c.paused, c.lastEvent)));
    EXPECT_EQ(shown(ID::BackgroundHelper), c.expected);
}

// The first matching rung wins: not installed, stopped, stale, paused, then normal. So a loaded
// agent doesn't help when the script is missing, and a status 600 seconds old is reported as not
// responding although it says paused. Staleness begins above 180 seconds. A loaded agent without a
// status file still counts as normal. Case names become part of the test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, BackgroundHelperRowTest,
    ::testing::Values(
        HelperCase { "NotInstalledEvenWhenPaused", false, false, 10, true, {},
            { Light::Red, u"Not installed"_s, kNotInstalledDetail, std::nullopt } },
        HelperCase { "NotInstalledButLoaded", false, true, 10, false, {},
            { Light::Red, u"Not installed"_s, kNotInstalledDetail, std::nullopt } },
        HelperCase { "Stopped", true, false, 10, false, {},
            { Light::Red, u"Stopped"_s, kStoppedDetail, u"Restart now"_s } },
        HelperCase { "StoppedWithoutStatus", true, false, -1, false, {},
            { Light::Red, u"Stopped"_s, kStoppedDetail, u"Restart now"_s } },
        HelperCase { "FreshAt180Seconds", true, true, 180, false, {},
            { Light::Green, u"Working normally"_s, kNormalDetail, std::nullopt } },
        HelperCase { "StaleAt181Seconds", true, true, 181, false, u"moved Downloads"_s,
            { Light::Red, u"Not responding · last update 3m ago"_s, kRestartDetail, u"Restart now"_s } },
        HelperCase { "StaleFor3599Seconds", true, true, 3599, false, {},
            { Light::Red, u"Not responding · last update 59m ago"_s, kRestartDetail, u"Restart now"_s } },
        HelperCase { "StaleWinsOverPaused", true, true, 600, true, {},
            { Light::Red, u"Not responding · last update 10m ago"_s, kRestartDetail, u"Restart now"_s } },
        HelperCase { "Paused", true, true, 5, true, u"moved Downloads"_s,
            { Light::Yellow, u"Paused"_s, kPausedDetail, std::nullopt } },
        HelperCase { "LastActivity", true, true, 5, false, u"moved Downloads · 3 GB"_s,
            { Light::Green, u"Working normally · last activity: moved Downloads · 3 GB"_s, kNormalDetail, std::nullopt } },
        HelperCase { "EmptyLastEvent", true, true, 5, false, u""_s,
            { Light::Green, u"Working normally"_s, kNormalDetail, std::nullopt } },
        HelperCase { "NoStatusFile", true, true, -1, false, {},
            { Light::Green, u"Working normally"_s, kNormalDetail, std::nullopt } }),
    [](const ::testing::TestParamInfo<HelperCase> &info) { return info.param.name; });

TEST_F(ServiceHealthTest, BadStatusFilesFallBackAsTheModelDecodesThem)
{
    struct Case {
        const char *name;
        QByteArray text;
        Shown helper;
    };
    // The age of 5000 seconds would be stale if it could be read. Seeing "Paused" therefore shows
    // that the other fields were used and that just the age test dropped out.
    QByteArray badStamp = status(5000, true);
    badStamp.replace(InternetDate::format(m_now.addSecs(-5000)).toUtf8(), "2026-03-01 08:15");
    // This one would also be stale if it were decoded. The green row shows that the whole record
    // was refused because of one field holding a string where a boolean belongs.
    QByteArray mistyped = status(5000);
    mistyped.replace(R"("paused":false)", R"("paused":"no")");
    const Case cases[] = {
        // The timestamp alone can't be read: only the staleness test is skipped.
        { "UnreadableTimestamp", badStamp, { Light::Yellow, u"Paused"_s, kPausedDetail, std::nullopt } },
        // A mistyped field makes the file undecodable: no record at all.
        { "MistypedField", mistyped, { Light::Green, u"Working normally"_s, kNormalDetail, std::nullopt } },
        { "NotJson", "{\"timestamp\":", { Light::Green, u"Working normally"_s, kNormalDetail, std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A model that never read a good file: one keeps the last good record.
        m_model = std::make_unique<StatusModel>(nullptr, [](const QString &) { return std::nullopt; });
        // Replacing the model destroyed the one the rows were reading, so they have to be given
        // the new one before the next refresh.
        ServiceHealth::setStatusModel(m_model.get());
        serviceState(true, true, c.text);
        EXPECT_EQ(shown(ID::BackgroundHelper), c.helper);
    }
    // No record: the drive is not configured.
    EXPECT_EQ(shown(ID::ExternalDrive).status, u"Not configured"_s);
}

TEST_F(ServiceHealthTest, WithoutAStatusModelTheServiceIsNotInstalledAndNoDriveIsConfigured)
{
    // The files describe a healthy service with a verified drive, so only the missing model can
    // explain the two rows below.
    serviceState(true, true, status(5, false, {}, m_home.file(u"drive"_s), true));
    m_model.reset();
    // Destroying the model is enough to make this null, with no call to clear it. The rows
    // therefore meet a missing model rather than a dangling pointer.
    EXPECT_EQ(ServiceHealth::statusModel(), nullptr);
    EXPECT_EQ(shown(ID::BackgroundHelper).status, u"Not installed"_s);
    EXPECT_EQ(shown(ID::ExternalDrive).status, u"Not configured"_s);
}

TEST_F(ServiceHealthTest, DriveRowFollowsTheMountNotTheFolder)
{
    const Shown notConfigured { Light::Yellow, u"Not configured"_s,
        u"Velmora works fine without an NVMe drive. Add one in Setup → NVMe to enable larger relocations."_s,
        std::nullopt };
    // Without a drive argument the status carries no path, which counts as not configured rather
    // than as a drive that is absent.
    serviceState(true, true, status(5));
    EXPECT_EQ(shown(ID::ExternalDrive), notConfigured);

    // A path with nothing there, and one whose folder is left but holds no drive.
    const QString missing = m_home.file(u"no-drive-here"_s);
    const QString emptyFolder = m_home.file(u"empty-mount-folder"_s);
    QDir().mkpath(emptyFolder);
    for (const QString &path : { missing, emptyFolder }) {
        SCOPED_TRACE(path.toStdString());
        // The marker is reported as fine in both rounds. The row must still wait, because the
        // mount is looked at first and a status file can be older than an unplugging.
        serviceState(true, true, status(5, false, {}, path, true));
        EXPECT_EQ(shown(ID::ExternalDrive),
            (Shown { Light::Yellow, u"Waiting for drive"_s,
                u"The configured external drive at "_s + path
                    + u" isn't connected. Plug it in and Velmora will resume any queued work automatically."_s,
                std::nullopt }));
    }

    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // With a real mount at the configured path, the marker flag decides between verified and
    // needing verification. This call and the next differ in that flag alone.
    serviceState(true, true, status(5, false, {}, drive.path(), true));
    EXPECT_EQ(shown(ID::ExternalDrive),
        (Shown { Light::Green, u"Mounted and verified"_s,
            u"Drive at "_s + drive.path() + u" is ready for relocations and tier transfers."_s, std::nullopt }));
    serviceState(true, true, status(5, false, {}, drive.path(), false));
    EXPECT_EQ(shown(ID::ExternalDrive),
        (Shown { Light::Yellow, u"Drive needs verification"_s,
            u"Mounted but the integrity marker is missing — run Inspect → Verify NVMe to confirm the drive is the one "
            "Velmora expects."_s,
            std::nullopt }));
    // Unplugged, its folder stays behind: waiting, even though the last status said verified.
    serviceState(true, true, status(5, false, {}, drive.path(), true));
    // The status isn't written again after this, so the change in the row has to come from looking
    // at the mount itself during the refresh.
    ASSERT_TRUE(drive.unplug());
    // Makes sure the folder is still there; otherwise a plain check that the path exists would
    // pass this test too.
    ASSERT_TRUE(QFileInfo(drive.path()).isDir());
    EXPECT_EQ(shown(ID::ExternalDrive).status, u"Waiting for drive"_s);
}

TEST_F(ServiceHealthTest, FreeUpSpaceRow)
{
    const QString idleDetail = u"Ready to run. Use the popover's Free Up Space button or wait for the daily schedule."_s;
    // With no summary written yet, the row offers the hint on how to start a run instead of a
    // freed amount.
    EXPECT_EQ(shown(ID::FreeUpSpace), (Shown { Light::Green, u"Idle"_s, idleDetail, std::nullopt }));
    struct Case {
        const char *name;
        std::optional<QString> finishedAt;
        QString status;
    };
    // Three forms of finish time are understood: internet dates with or without a fraction, and
    // the script's local time with seconds. 7200 seconds gives 2h and 300 gives 5m. A time that
    // can't be read, such as one without seconds or with month 13, drops the "last run" part while
    // the freed amount stays.
    const Case cases[] = {
        { "Whole", InternetDate::format(m_now.addSecs(-7200)), u"Idle · last run 2h ago"_s },
        { "Fraction", InternetDate::formatWithMilliseconds(m_now.addSecs(-300)), u"Idle · last run 5m ago"_s },
        { "TheScriptsForm",
            m_now.addSecs(-7200).toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s),
            u"Idle · last run 2h ago"_s },
        { "TheScriptsFormCutShort", m_now.addSecs(-7200).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), u"Idle"_s },
        { "TheScriptsFormNoDate", u"2026-13-01 12:00:00"_s, u"Idle"_s },
        { "Unparsable", u"yesterday at noon"_s, u"Idle"_s },
        { "Missing", std::nullopt, u"Idle"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile summary(FreeSpaceResult::summaryPath());
        ASSERT_TRUE(summary.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first two amounts make 1,200,000,000 bytes, shown as 1.2 GB. The 300,000 cloud bytes
        // are too few to show at one decimal.
        summary.write("bytes_moved=1000000000\nbytes_cleaned=200000000\ncloud_bytes_freed=300000\n");
        if (c.finishedAt)
            summary.write("finished_at=" + c.finishedAt->toUtf8() + '\n');
        // Closing flushes the text to disk, which has to happen before the reload reads it.
        summary.close();
        // A time of its own for each case, so each is read.
        FreeSpaceResult::shared().resetForTesting();
        // Reads the summary just written; the reset before it removes the previous case's result,
        // so an old text can't pass for the new one.
        FreeSpaceResult::shared().reload();
        EXPECT_EQ(shown(ID::FreeUpSpace),
            (Shown { Light::Green, c.status, u"Last run freed approximately 1.2 GB on the internal disk."_s, std::nullopt }));
    }
    // Holds the script back so that the run can't end before the row has been looked at.
    const HeldScriptRun held(m_home.path());
    FreeSpaceRunner::shared().run();
    // The summary of the last case is still on disk, so this also shows that a run in progress
    // takes precedence over the previous result.
    EXPECT_EQ(shown(ID::FreeUpSpace),
        (Shown { Light::Green, u"Running now"_s, u"Cleaning caches and relocating large files."_s, std::nullopt }));
    ASSERT_TRUE(held.release());
    // The runner is shared, so the test waits for it to finish; otherwise the next test could find
    // it still running.
    ASSERT_TRUE(QTest::qWaitFor([] { return !FreeSpaceRunner::shared().isRunning(); }, 30000));
}

// The finish time as the service script itself writes it into the free-space summary.
TEST_F(ServiceHealthTest, FreeUpSpaceRowReadsTheLastRunOfTheRealScript)
{
    // Runs the service script in the fixture's HOME, so the summary lands where the row looks for
    // it. This ties the date form in the table above to what the script really writes.
    ScriptHarness script { m_home };
    script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    const ScriptHarness::Result run = script.run({ u"free-space"_s });
    // A failed run would leave no usable summary, so the test stops here and prints the script's
    // output.
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    QString finishedAt;
    for (const QString &line : script.readFile(script.statePath(u"last-free-space.txt"_s)).split(u'\n')) {
        // "finished_at=" has 12 characters, so mid(12) keeps just the value. If the key came
        // twice, the later line would count.
        if (line.startsWith(u"finished_at="_s))
            finishedAt = line.mid(12);
    }
    ASSERT_FALSE(finishedAt.isEmpty()) << "the summary has no finish time";
    // Three hours on, give or take the run's own seconds.
    m_now = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
    FreeSpaceResult::shared().reload();
    ASSERT_TRUE(FreeSpaceResult::shared().latest());
    // The finish time is kept as the text in the file; turning it into an age is left to the row.
    EXPECT_EQ(FreeSpaceResult::shared().latest()->finishedAt, finishedAt);
    // The clock was set three hours after the run ended, plus the few seconds spent in between.
    // Cutting to whole hours makes that 3h, with almost an hour to spare.
    EXPECT_EQ(shown(ID::FreeUpSpace).status, u"Idle · last run 3h ago"_s) << finishedAt.toStdString();
}

TEST_F(ServiceHealthTest, TransfersRowCountsJobsByState)
{
    struct Case {
        QStringList states;
        Shown expected;
    };
    // The first kind present decides the row: running, waiting for the drive, paused, queued, then
    // failed. "preparing" counts as queued, so running, queued, preparing and failed give 1
    // running and 2 more queued. Jobs waiting for the drive aren't part of that backlog. Completed
    // and canceled jobs don't count, so a list of nothing else is idle.
    const Case cases[] = {
        { {}, { Light::Green, u"Idle"_s, u"Ready when you queue a transfer."_s, std::nullopt } },
        { { u"completed"_s, u"canceled"_s, u"completed"_s },
            { Light::Green, u"Idle"_s, u"Ready when you queue a transfer."_s, std::nullopt } },
        { { u"running"_s, u"queued"_s, u"preparing"_s, u"failed"_s },
            { Light::Green, u"Running 1 transfer"_s, u"2 more queued."_s, std::nullopt } },
        { { u"running"_s, u"running"_s, u"waiting_for_drive"_s },
            { Light::Green, u"Running 2 transfers"_s, u"No queue backlog."_s, std::nullopt } },
        { { u"waiting_for_drive"_s, u"paused"_s },
            { Light::Yellow, u"Waiting for drive"_s, u"1 job will resume when the NVMe drive is mounted."_s,
                std::nullopt } },
        { { u"waiting_for_drive"_s, u"waiting_for_drive"_s },
            { Light::Yellow, u"Waiting for drive"_s, u"2 jobs will resume when the NVMe drive is mounted."_s,
                std::nullopt } },
        { { u"paused"_s, u"paused"_s, u"queued"_s },
            { Light::Yellow, u"2 paused"_s, u"Open Transfers to resume the paused jobs."_s, std::nullopt } },
        { { u"preparing"_s, u"failed"_s },
            { Light::Yellow, u"1 queued"_s,
                u"Transfers are queued. Cloud authentication or network conditions may be delaying the start."_s,
                std::nullopt } },
        { { u"failed"_s, u"failed"_s, u"completed"_s },
            { Light::Yellow, u"Idle · 2 failed earlier"_s, u"Open Transfers to review the failed jobs."_s, std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.states.join(u',').toStdString());
        // Puts the jobs straight into the shared manager, so no transfer has to be started to
        // reach a state.
        SyncManager::shared().setJobs(jobsInStates(c.states));
        EXPECT_EQ(shown(ID::Transfers), c.expected);
    }
}

TEST_F(ServiceHealthTest, RelocatedAppsWatchRow)
{
    // Builds one manifest for each phase given. They share a path and a name, and the fresh id is
    // what tells them apart.
    const auto manifests = [](std::initializer_list<AppMovePhase> phases) {
        std::vector<AppMoveManifest> list;
        for (AppMovePhase phase : phases) {
            AppMoveManifest manifest;
            manifest.id = QUuid::createUuid();
            manifest.originalPath = u"/Applications/Fixture.app"_s;
            manifest.displayName = u"Fixture"_s;
            manifest.startedAt = QDateTime::currentDateTimeUtc();
            manifest.phase = phase;
            list.push_back(manifest);
        }
        return list;
    };
    VendorReinstallMonitor &monitor = VendorReinstallMonitor::shared();
    struct Case {
        const char *name;
        std::vector<AppMoveManifest> manifests;
        // The number of apps put into the review map; the next field does the same for apps
        // waiting to quit.
        int review;
        int waiting;
        // How many seconds before m_now the last sweep ended; empty means that no sweep is run for
        // the case.
        std::optional<qint64> sweptAgo;
        Shown expected;
    };
    // Only finished moves are watched: two Done and one Linking give 2 apps, and a list without a
    // Done one stands by even with a review and a wait pending. After that a review comes before a
    // wait, and a wait before the time of the last sweep. A sweep 600 seconds back reads "10m
    // ago".
    const Case cases[] = {
        { "OnlyUnfinishedMoves", manifests({ AppMovePhase::Copying, AppMovePhase::Failed }), 1, 1, 60,
            { Light::Green, u"Standing by"_s,
                u"No relocated apps to watch yet. Move an app to your external drive from the Apps window and the "
                "watch will start protecting it automatically."_s,
                std::nullopt } },
        { "OneReviewWinsOverWaiting", manifests({ AppMovePhase::Done }), 1, 2, 60,
            { Light::Yellow, u"1 app needs your review"_s,
                u"An app update is asking for new permissions. Open the Apps window to approve before the move continues."_s,
                std::nullopt } },
        { "TwoReviews", manifests({ AppMovePhase::Done }), 2, 0, 60,
            { Light::Yellow, u"2 apps need your review"_s,
                u"An app update is asking for new permissions. Open the Apps window to approve before the move continues."_s,
                std::nullopt } },
        { "WaitingForOne", manifests({ AppMovePhase::Done }), 0, 1, 60,
            { Light::Yellow, u"Waiting for 1 app to quit"_s,
                u"The watch noticed a fresh install but the app is open right now. It'll move things back to NVMe the "
                "moment you quit the app."_s,
                std::nullopt } },
        { "NeverSwept", manifests({ AppMovePhase::Done, AppMovePhase::Done, AppMovePhase::Linking }), 0, 0,
            std::nullopt,
            { Light::Green, u"Starting up"_s,
                u"Watching 2 relocated apps. First check should run within a few seconds."_s, std::nullopt } },
        { "Swept", manifests({ AppMovePhase::Done }), 0, 0, 600,
            { Light::Green, u"Watching 1 app"_s,
                u"Last check ran 10m ago. The watch checks every 10 minutes and instantly whenever the external drive "
                "reconnects."_s,
                std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Manifests are files that outlast a case, so the folder is emptied first; otherwise the
        // earlier ones would be added to this case's count.
        QDir(AppManifestStore::folder()).removeRecursively();
        AppManifestStore &store = AppManifestStore::shared();
        for (const AppMoveManifest &manifest : c.manifests)
            store.save(manifest);
        // Forgets the last sweep as well as the maps, without which "NeverSwept" would inherit the
        // sweep of the case before it.
        monitor.resetForTesting();
        // The maps as the watch (or the interface) fills them.
        std::map<QString, VendorReinstallMonitor::PendingEntitlementReview> reviews;
        for (int i = 0; i < c.review; ++i)
            reviews[u"com.example.review%1"_s.arg(i)] = { QUuid::createUuid(), u"com.example.review%1"_s.arg(i),
                u"Review"_s, {}, { u"NSCameraUsageDescription"_s }, m_now };
        // Set before the sweep below and expected to be there after it, as the review cases run a
        // sweep 60 seconds back and still count their entries.
        monitor.setPendingEntitlementReview(reviews);
        std::map<QString, VendorReinstallMonitor::PendingReRelocate> waiting;
        for (int i = 0; i < c.waiting; ++i)
            waiting[u"com.example.open%1"_s.arg(i)] = { QUuid::createUuid(), u"com.example.open%1"_s.arg(i), u"Open"_s, m_now };
        monitor.setWaitingOnQuit(waiting);
        if (c.sweptAgo) {
            // A real sweep, finished on the watch's clock that long ago.
            monitor.setClock([this, ago = *c.sweptAgo] { return m_now.addSecs(-ago); });
            // The sweep finishes through a callback, so the event loop has to run before the row
            // can be read.
            bool swept = false;
            monitor.sweep([&] { swept = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return swept; }, 30000));
        }
        EXPECT_EQ(shown(ID::RelocatedAppsWatch), c.expected);
    }
}

TEST_F(ServiceHealthTest, OneRowPerNeighbourState)
{
    // These first rows rest on the resets in SetUp: nothing moving, no update check, no accounts
    // and the permission granted.
    EXPECT_EQ(shown(ID::Tier),
        (Shown { Light::Green, u"Idle"_s, u"Open Tier to move folders between disks."_s, std::nullopt }));
    EXPECT_EQ(shown(ID::SoftwareUpdates),
        (Shown { Light::Green, u"Not yet checked"_s, u"Will check for updates on the next scheduled cycle."_s,
            std::nullopt }));
    EXPECT_EQ(shown(ID::CloudAccounts),
        (Shown { Light::Yellow, u"No accounts connected"_s,
            u"Add a Google Drive, Dropbox, S3, FTP, or SFTP account in Preferences → Advanced to use Transfers."_s,
            std::nullopt }));
    EXPECT_EQ(shown(ID::AppPermissions),
        (Shown { Light::Green, u"All required permissions granted"_s,
            u"Velmora can read protected folders to plan and execute file moves."_s, std::nullopt }));
    // The accounts as the account helper lists them.
    const QString helper = m_home.file(u".velmora/rclone-helper.sh"_s);
    // For "remotes-list" the helper prints whatever list.reply holds at that moment, so the loop
    // below changes the accounts by rewriting that one file.
    writeFile(helper, "#!/bin/bash\n[ \"$1\" = remotes-list ] && cat \"$HOME/list.reply\"\nexit 0\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One account, then two, which also covers the change from "account" to "accounts" in the
    // row's text.
    const QByteArray lists[] = { R"([{"name": "work", "type": "drive"}])",
        R"([{"name": "work", "type": "drive"}, {"name": "pics", "type": "googlephotos"}])" };
    const QString texts[] = { u"1 account connected"_s, u"2 accounts connected"_s };
    for (int i = 0; i < 2; ++i) {
        writeFile(m_home.file(u"list.reply"_s), lists[i]);
        QFuture<void> listed = RemoteManager::shared().refresh();
        // Polling with qWaitFor keeps the event loop turning while the helper runs, where a
        // blocking wait on the future would stop it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed.isFinished(); }, 20000));
        EXPECT_EQ(shown(ID::CloudAccounts),
            (Shown { Light::Green, texts[i], u"Open Preferences → Advanced to add, edit, or remove cloud accounts."_s,
                std::nullopt }));
    }
    // The accounts listed here live in a shared manager, so they are dropped once the row has been
    // checked.
    RemoteManager::resetSharedForTesting();

    FullDiskAccess::shared().setGranted(false);
    EXPECT_EQ(shown(ID::AppPermissions).light, Light::Red);
    EXPECT_EQ(shown(ID::AppPermissions).status, u"Full Disk Access not granted"_s);
    // Only the opening sentence is compared, which leaves the rest of the long text free to
    // change.
    EXPECT_TRUE(shown(ID::AppPermissions).detail.startsWith(u"Without this permission, Velmora can't read all of your files."_s));
}

TEST_F(ServiceHealthTest, SnapshotRowReadsOnlyTheHistoryFilesTime)
{
    const QString history = m_home.file(u".velmora/state/history.ndjson"_s);
    const QString noneDetail = u"The first daily storage snapshot will be recorded within 24 hours."_s;
    // No history file exists yet, which is a yellow state with its own text and not an error.
    EXPECT_EQ(shown(ID::DailyStorageSnapshots), (Shown { Light::Yellow, u"No snapshots yet"_s, noneDetail, std::nullopt }));
    // Its content is never read.
    writeFile(history, "not json at all\n");
    struct Case {
        qint64 age;
        Shown expected;
    };
    const QString fresh = u"Velmora records one snapshot of disk usage per day to drive the Storage Charts window."_s;
    const QString paused = u"Daily snapshots have paused. Velmora is checking the background service automatically."_s;
    // The limit is 129600 seconds, or 36 hours: one second less is still green. Both sides read
    // "yesterday", so the light and the detail are what tell them apart. 400000 seconds is more
    // than four days and gives a date, which depends on locale and zone and so is taken from
    // relativeTime().
    const Case cases[] = {
        { 0, { Light::Green, u"Last snapshot just now"_s, fresh, std::nullopt } },
        { 129599, { Light::Green, u"Last snapshot yesterday"_s, fresh, std::nullopt } },
        { 129600, { Light::Yellow, u"Last snapshot yesterday"_s, paused, std::nullopt } },
        { 400000, { Light::Yellow, u"Last snapshot "_s + ServiceHealth::relativeTime(m_now.addSecs(-400000), m_now), paused,
                      std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        QFile file(history);
        // Opened without Truncate, as only the time is to change; setFileTime needs the file to be
        // open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(m_now.addSecs(-c.age), QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(shown(ID::DailyStorageSnapshots), c.expected);
    }
    // A file whose attributes can't be read (a link that leads to itself) counts as missing.
    QFile::remove(history);
    // A link that points to itself can't be resolved, so asking for its attributes fails although
    // a directory entry exists. The real file had to be removed first because a link can't replace
    // an existing name.
    ASSERT_TRUE(QFile::link(history, history));
    EXPECT_EQ(shown(ID::DailyStorageSnapshots), (Shown { Light::Yellow, u"No snapshots yet"_s, noneDetail, std::nullopt }));
}

TEST_F(ServiceHealthTest, ActivityRowFollowsTheHeartbeat)
{
    HeartbeatManager &heartbeat = HeartbeatManager::shared();
    EXPECT_EQ(shown(ID::ActivityReporting),
        (Shown { Light::Green, u"Nothing to report"_s,
            u"No usage to send yet. The next check-in will start the 12-hour cadence."_s, std::nullopt }));
    // 1,000,000 and 500,000 bytes add up to the 1.5 MB shown, counted in decimal units.
    heartbeat.recordStorageSaved(1'000'000);
    heartbeat.recordDataTransferred(500'000);
    EXPECT_EQ(shown(ID::ActivityReporting),
        (Shown { Light::Yellow, u"Awaiting next check-in"_s, u"1.5 MB queued for the next 12-hour window."_s,
            std::nullopt }));
    // Stores a successful check-in directly, so nothing has to be sent. 7300 seconds is cut to 2h.
    // The queued bytes are still recorded, yet the time of the last check-in now takes precedence
    // over them.
    UserDefaults::shared().setValue(u"vl.heartbeat.lastSuccessfulPingAt"_s, m_now.addSecs(-7300));
    EXPECT_EQ(shown(ID::ActivityReporting),
        (Shown { Light::Green, u"Last check-in 2h ago"_s,
            u"Two integers (bytes saved, bytes moved) are sent every 12 hours. Nothing else."_s, std::nullopt }));
}

TEST_F(ServiceHealthTest, SelfHealingRowCountsTheLastReport)
{
    using Kind = SelfHealAudit::ProbeKind;
    using Status = SelfHealAudit::Status;
    // Without a report there is nothing to count, and the row is green rather than unknown.
    EXPECT_EQ(shown(ID::SelfHealingMonitor),
        (Shown { Light::Green, u"Watching"_s, u"Velmora re-checks its background components every few minutes."_s,
            std::nullopt }));
    struct Case {
        const char *name;
        QList<Status> statuses;
        Shown expected;
    };
    // A single warning outweighs any repairs: the first case has one of each and turns yellow.
    // With no warning, repairs are counted and stay green, and results that are all Ok read "All
    // clear".
    const Case cases[] = {
        { "OneRepairedOneWarned", { Status::Ok, Status::Repaired, Status::Warned },
            { Light::Yellow, u"1 item need attention"_s,
                u"Latest check ran 5m ago. Review the items above marked Stopped or Sleeping for details."_s,
                std::nullopt } },
        { "TwoWarned", { Status::Warned, Status::Warned },
            { Light::Yellow, u"2 items need attention"_s,
                u"Latest check ran 5m ago. Review the items above marked Stopped or Sleeping for details."_s,
                std::nullopt } },
        { "TwoRepaired", { Status::Repaired, Status::Ok, Status::Repaired },
            { Light::Green, u"Repaired 2 items · last check 5m ago"_s,
                u"Velmora fixed a problem automatically. No action needed."_s, std::nullopt } },
        { "OneRepaired", { Status::Repaired },
            { Light::Green, u"Repaired 1 item · last check 5m ago"_s,
                u"Velmora fixed a problem automatically. No action needed."_s, std::nullopt } },
        { "AllOk", { Status::Ok, Status::Ok },
            { Light::Green, u"All clear · last check 5m ago"_s,
                u"The watchdog re-checks every 5 minutes while the app is active, every 30 when it's hidden."_s,
                std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SelfHealAudit::Report report;
        // 330 seconds is five and a half minutes, which is cut to the "5m ago" in each text.
        report.ranAt = m_now.addSecs(-330);
        for (Status status : c.statuses)
            report.results.append({ Kind::StateDirectory, status, u"x"_s });
        // Hands the report over without running an audit, so the row is tested on its counting
        // alone and nothing in HOME is repaired.
        SelfHealAudit::shared().setLastReportForTesting(report);
        EXPECT_EQ(shown(ID::SelfHealingMonitor), c.expected);
    }
}

} // namespace
