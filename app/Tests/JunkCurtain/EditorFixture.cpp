/*
 * Builds the store, the clipboard watcher and the bridge between them for the editor tests, and
 * waits for their asynchronous work. The parts hold plain pointers to one another, so they are
 * created in dependency order and the watcher starts last. Tests add a scrap, act, and then read
 * the store through settled(), which first lets queued file work finish.
 */
#include "EditorFixture.h"

#include <QProcess>
#include <QTest>

#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

void EditorFixture::SetUp()
{
    if (const auto missing = XClipboard::missing())
        GTEST_SKIP() << *missing;
    m_store = makeStore();
    m_capture = std::make_unique<ClipboardCapture>(UserDefaults::shared());
    NotificationDrain::Options drain = NotificationDrain::Options::standard();
    drain.stateFolder = m_home.file(u".velmora/state"_s);
    m_drain = std::make_unique<NotificationDrain>(drain);
    RuzodaManager::Options bridge;
    bridge.junk = m_store.get();
    bridge.capture = m_capture.get();
    bridge.notifications = m_drain.get();
    m_bridge = std::make_unique<RuzodaManager>(bridge);
    JunkClipboardWatcher::Services services;
    services.store = m_store.get();
    services.capture = m_capture.get();
    services.bridge = m_bridge.get();
    services.junkInEffect = [] { return true; };
    m_watcher = std::make_unique<JunkClipboardWatcher>(services);
    m_watcher->start();
}

void EditorFixture::TearDown()
{
    // A skipped SetUp leaves these pointers null, and TearDown still runs. The watcher stops
    // before the flush so that it adds no new work.
    if (m_watcher)
        m_watcher->stop();
    if (m_store)
        EXPECT_TRUE(m_store->flushNow(std::chrono::seconds(30)));
}

bool EditorFixture::watcherCaughtUp() const
{
    return QTest::qWaitFor([&] { return m_watcher->lastChangeCount() == Pasteboard::changeCount(); }, kWaitMs);
}

std::optional<JunkItem> EditorFixture::addImageScrap(
    const Picture &picture, const QString &text, JunkTTL ttl, bool pinned, std::optional<JunkColor> color)
{
    const QUuid id = QUuid::createUuid();
    // Stays empty until the store answers, which tells "not yet" from "failed"; qWaitFor processes
    // events so that the callback can arrive.
    std::optional<bool> added;
    m_store->addImage(m_store->mediaDir(), id, picture, text, JunkStore::kThumbMax, JunkSource::Clipboard, ttl, pinned,
        color, std::nullopt, [&](bool result) { added = result; });
    if (!QTest::qWaitFor([&] { return added.has_value(); }, kWaitMs) || !*added)
        return std::nullopt;
    for (const JunkItem &item : m_store->items()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

const QList<JunkItem> &EditorFixture::settled()
{
    EXPECT_TRUE(m_store->flushNow(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    return m_store->items();
}

QString EditorFixture::mediaPath(const std::optional<QString> &name) const
{
    return m_store->mediaDir() + u'/' + name.value_or(QString());
}

QByteArray EditorFixture::sha256Of(const QString &path)
{
    QProcess sum;
    sum.start(u"sha256sum"_s, { u"--"_s, path });
    // A failure gives an empty array, so two failed sums would compare equal: check for empty
    // first.
    if (!sum.waitForFinished(60000) || sum.exitCode() != 0)
        return {};
    return sum.readAllStandardOutput().split(' ').value(0);
}
