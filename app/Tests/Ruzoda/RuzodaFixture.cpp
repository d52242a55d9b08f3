/*
 * Builds the surroundings the Ruzoda tests run in and takes them down again. The constructor wires
 * the sync parts, the scrap store, the notification drain and the clipboard switches over one
 * temporary home, and makeManager then joins them to a manager, which may happen several times in
 * a test. The parts read time through callbacks that return m_now, so step moves them all at once
 * without waiting. Teardown runs the other way: the manager goes first, then the scraps are
 * flushed and leftover daemons killed.
 */
#include "RuzodaFixture.h"

#include <QDir>
#include <QFile>

#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Support/HomeJobsOptions.h"

using namespace Qt::StringLiterals;

// The members are built in the order the struct declares them, so store and commands exist before
// locks, engine and broker take their addresses. The callbacks read m_now and m_manifest when
// called, which lets an engine built in the constructor see the manifest a later makeManager sets.
RuzodaTest::Collab::Collab(RuzodaTest &test)
    : store(test.m_home.file(u".velmora/state/collab-sync/pairs.enc"_s))
    , conflictLog(test.m_home.file(u".velmora/state/collab-sync/conflict-log.json"_s))
    , locks({ &store, &commands, [&test] { return test.m_now; } })
    , jobs(homeJobsOptions(test.m_home, [&test] { return test.m_now; }))
    , engine({ &store, &commands, &conflictLog, &locks, &jobs, [](auto &&...) {}, [&test] { return test.m_now; },
          [&test] { return collabSyncFeatureEnabled(test.m_manifest); } })
    , broker({ test.m_home.file(u".velmora/state/collab-sync/inbound-requests.enc"_s), &store, &commands,
          [&test] { return test.m_now; },
          [this](const QString &pairID) {
              engine.reconcileWatchers();
              engine.reconcile(pairID);
          } })
{
}

RuzodaTest::RuzodaTest()
    : m_collab(std::make_unique<Collab>(*this))
{
    JunkStore::Options junk;
    junk.stateDir = m_home.file(u".velmora/state"_s);
    junk.clock = [this] {
        return m_now;
    };
    m_junk = std::make_unique<JunkStore>(junk);
    NotificationDrain::Options drain;
    drain.stateFolder = m_home.file(u".velmora/state"_s);
    drain.clock = [this] {
        return m_now.toMSecsSinceEpoch();
    };
    m_silentDrain = std::make_unique<NotificationDrain>(drain);
    m_notifications = m_silentDrain.get();
    // The test bundle holds only the daemon: the archiver is the build's stand-in.
    PlatformTools::setToolPathForTesting(Tool::Ditto, QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/tools/ditto"_s);
    m_switches = std::make_unique<ClipboardCapture>(UserDefaults::shared());
    m_switches->setShareEnabled(false);
}

RuzodaTest::~RuzodaTest()
{
    // The tool path is an override for the whole process, so it is cleared here or it would carry
    // over into the next test.
    PlatformTools::setToolPathForTesting(Tool::Ditto, std::nullopt);
    if (m_manager)
        m_manager->stop();
    // The manager holds a plain pointer to the scrap store, so it is gone before the store is
    // flushed.
    m_manager.reset();
    if (m_junk)
        m_junk->flushNow(std::chrono::milliseconds(3000));
    for (const FakeRavelind::Launch &launch : m_daemon.launches())
        m_daemon.kill(launch.pid);
}

RuzodaManager &RuzodaTest::makeManager(std::optional<ManifestV2> manifest)
{
    RuzodaManager::Options options;
    options.clock = [this] {
        return m_now;
    };
    // The sync engine reads this copy through its feature callback, while the manager gets its own
    // in the lambda below.
    m_manifest = manifest;
    options.manifest = [manifest] {
        return manifest;
    };
    options.collabSync = &m_collab->engine;
    options.grants = &m_collab->broker;
    options.locks = &m_collab->locks;
    options.junk = m_junk.get();
    options.notifications = m_notifications;
    options.settingFollowUpDelay = std::chrono::milliseconds(10);
    options.capture = m_switches.get();
    options.clipWatchInterval = m_clipWatchInterval;
    // The new manager is built before the old one is destroyed, and references from an earlier
    // makeManager end here.
    m_manager = std::make_unique<RuzodaManager>(options);
    m_collab->commands.setManager(m_manager.get());
    return *m_manager;
}

void RuzodaTest::step(double seconds)
{
    // Fractions count: 0.2 moves the clock by 200 ms. Real timers are not advanced.
    m_now = m_now.addMSecs(qint64(seconds * 1000));
}

QDateTime RuzodaTest::now() const
{
    return m_now;
}

void RuzodaTest::writeState(const QString &name, const QByteArray &text)
{
    QDir().mkpath(m_home.file(u".velmora/state"_s));
    QFile file(m_home.file(u".velmora/state/"_s + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray RuzodaTest::readState(const QString &name) const
{
    QFile file(m_home.file(u".velmora/state/"_s + name));
    // A missing file and an empty one both read as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList RuzodaTest::stateEntries() const
{
    return QDir(m_home.file(u".velmora/state"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

nlohmann::json onceReplying(nlohmann::json fields)
{
    return nlohmann::json::array({ { { "reply", std::move(fields) } } });
}

void RuzodaTest::scriptReplies(nlohmann::json replies)
{
    m_daemon.setScript({ { "replies", std::move(replies) } });
}

nlohmann::json RuzodaTest::reply(nlohmann::json fields)
{
    nlohmann::json out = { { "ok", true }, { "paused", false }, { "sharing", false }, { "pairingOpen", false } };
    // Given fields replace the defaults, so sharing set to true leaves ok true, and paused and
    // pairingOpen false.
    for (auto &[key, value] : fields.items())
        out[key] = value;
    return out;
}
