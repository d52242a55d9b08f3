/*
 * Builds a notification centre over stores in the test's home and gives tests the means to change
 * what it reads. SetUp() creates the neighbour stores first, because makeCentre() only hands their
 * raw pointers on. The centre, the job store and the engagement store all read m_now, so advance()
 * moves them together. The set helpers change a neighbour and leave the test to rebuild or wait,
 * while apply() hands a list straight to the centre.
 */
#include "Notifications/CentreFixture.h"

#include <QDir>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"

using namespace Qt::StringLiterals;

void CentreTest::SetUp()
{
    NotificationsTest::SetUp();
    // A skip in the base only ends the base's own function, so the rest of the setup has to ask
    // for itself.
    if (IsSkipped())
        return;
    m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    m_defaults = std::make_unique<UserDefaults>(m_home.file(u"defaults.json"_s));
    BackgroundJobsStore::Options jobOptions;
    jobOptions.jobsPath = state(u"background-jobs.ndjson"_s);
    jobOptions.issuesPath = state(u"background-issues.ndjson"_s);
    // A test that wants the contents of the job file calls load() and waits for it.
    jobOptions.loadAtStart = false;
    jobOptions.clock = [this] { return m_now; };
    m_jobs = std::make_unique<BackgroundJobsStore>(jobOptions);
    EngagementStore::Options engagement;
    engagement.clock = [this] { return m_now; };
    engagement.defaults = m_defaults.get();
    engagement.resourcesPath = m_home.path();
    m_engagement = std::make_unique<EngagementStore>(engagement);
    ASSERT_TRUE(awaitCacheLoaded(*m_engagement));
    m_rules = std::make_unique<GeneratedRulesStore>(state(u"generated-rules.json"_s));
    m_conflicts = std::make_unique<ConflictLogStore>(state(u"collab-sync/conflict-log.json"_s));
    AppDiscovery::resetCacheForTesting();
    SimpleHomeModel::Services home;
    m_home2 = std::make_unique<SimpleHomeModel>(home);
    makeCentre();
}

void CentreTest::TearDown()
{
    // The centre holds raw pointers to the other stores, so it goes before them.
    m_centre.reset();
}

void CentreTest::makeCentre()
{
    // Without this the new store would be built while the old one still lives on the same defaults
    // and notifier.
    m_centre.reset();
    NotificationCenterStore::Options options;
    options.clock = [this] { return m_now; };
    options.defaults = m_defaults.get();
    options.jobs = m_jobs.get();
    options.drain = m_drain.get();
    options.notifier = m_notifier.get();
    options.debounceMs = 10;
    m_centre = std::make_unique<NotificationCenterStore>(
        options, NotificationCenterStore::Inputs { m_engagement.get(), &m_updater, m_rules.get(), m_conflicts.get(), m_home2.get() });
}

void CentreTest::setUnresolvedConflicts(int count)
{
    QList<ConflictRecord> records;
    for (int i = 0; i < count; ++i) {
        const QString rel = u"doc-%1.txt"_s.arg(i);
        records << ConflictRecord { ConflictRecord::makeID(u"pair"_s, rel, 1700), u"pair"_s, u"Studio"_s, rel,
            u"remote"_s, u"/tmp/copy"_s, u"/tmp/"_s + rel, 1700, false };
    }
    // Present even for a count of 0, so the centre has to leave resolved records out of its count.
    records << ConflictRecord { u"pair|done.txt|1700"_s, u"pair"_s, u"Studio"_s, u"done.txt"_s, u"remote"_s,
        u"/tmp/copy"_s, u"/tmp/done.txt"_s, 1700, true };
    m_conflicts->setRecords(records);
}

void CentreTest::setBigApps(int count, int gigabytes)
{
    const QString applications = m_system.systemPath(u"/Applications"_s);
    // Bundles are numbered from 0, so a smaller count would otherwise leave some of an earlier
    // call behind.
    QDir(applications).removeRecursively();
    QDir().mkpath(applications);
    for (int i = 0; i < count; ++i) {
        const FixtureApp app = m_system.add(applications, u"Big %1"_s.arg(i), u"com.example.big%1"_s.arg(i));
        ASSERT_TRUE(app.isValid());
        // The total is split evenly: 40 gigabytes over 2 apps reports 20,000,000,000 bytes each.
        // With a count of 0 the loop body, and so the division, is not reached.
        m_system.reportSize(app.path(), qint64(gigabytes) * 1'000'000'000 / count);
    }
    bool refreshed = false;
    m_home2->refresh(std::nullopt, true, [&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 30000));
    ASSERT_EQ(m_home2->bigAppCount(), count);
}

void CentreTest::advance(qint64 seconds)
{
    m_now = m_now.addSecs(seconds);
}

AppNotification CentreTest::item(const QString &id, NotifSeverity severity, bool attention)
{
    // Title and body are made from the identifier, so a posted summary such as "Title new" points
    // back to its item.
    return AppNotification { id, severity, NotifSource::System, u"sparkles"_s, u"Title "_s + id, u"Body "_s + id, {},
        attention, std::nullopt };
}

void CentreTest::apply(const QList<AppNotification> &items)
{
    m_centre->apply(items, m_now);
}

QStringList CentreTest::ids() const
{
    QStringList list;
    for (const AppNotification &i : m_centre->items())
        list << i.id;
    return list;
}
