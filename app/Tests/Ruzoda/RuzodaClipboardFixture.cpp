/*
 * Sets up a manager that shares the clipboard over the fake daemon, and gives tests a way to copy
 * something and know when its effects are complete. sharingManager() must run first: it fills
 * m_bridge and connects the signal that collects settled changes in m_settled, and the waiting
 * helpers use both. copyAndSettle() follows one change from the clipboard to the end of its
 * capture and then flushes the channel. After that, requests() and shares() can be read without a
 * race, even to show that nothing was sent.
 */
#include "RuzodaClipboardFixture.h"

#include <QDir>
#include <QFileInfo>

#include "Platform/Pasteboard.h"
#include "Support/TreeFiles.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

void RuzodaClipboardTest::SetUp()
{
    // Without what the X clipboard helper needs, the test is skipped with the reason and does not
    // fail.
    if (const auto missing = XClipboard::missing())
        GTEST_SKIP() << *missing;
    // A short interval between looks at the clipboard keeps the waits in copyAndSettle brief.
    m_clipWatchInterval = std::chrono::milliseconds(40);
}

RuzodaManager &RuzodaClipboardTest::sharingManager(
    const std::vector<std::pair<const char *, bool>> &devices, const QStringList &marked, json more)
{
    json listed = json::array();
    for (const auto &[peer, connected] : devices)
        listed.push_back({ { "peer", peer }, { "name", std::string("Mac ") + peer }, { "connected", connected } });
    json replies = { { "status", onceReplying(reply({ { "devices", listed } })) } };
    // Entries of `more` go in last, so one named "status" replaces the device list built above.
    for (auto &[command, steps] : more.items())
        replies[command] = steps;
    scriptReplies(replies);
    m_switches->setShareEnabled(true);
    RuzodaManager &manager = makeManager();
    // The devices have to be known from a status reply before sharing is marked for them below.
    await(manager.refreshStatus());
    for (const QString &peer : marked)
        manager.setClipboardSharing(peer, true);
    m_bridge = &manager;
    QObject::connect(&manager, &RuzodaManager::outgoingClipboardSettled, [this](qint64 change) {
        m_settled.append(change);
    });
    return manager;
}

bool RuzodaClipboardTest::flushRequests()
{
    // The channel answers one request at a time in order: once this one is answered, every
    // earlier one has been written and recorded.
    bool answered = false;
    QFuture<std::optional<json>> marker = m_bridge->call({ { "cmd", "ping" } }, 20);
    answered = QTest::qWaitFor([&] { return marker.isFinished(); }, kWaitMs) && marker.result().has_value();
    return answered;
}

bool RuzodaClipboardTest::copyAndSettle(const std::function<bool()> &copy, const std::function<bool()> &arrived)
{
    // Read before the copy runs. Read later, it could already include the copy's own change, and
    // the wait below would never see a larger count.
    const qint64 before = Pasteboard::changeCount();
    if (!copy())
        return false;
    qint64 change = 0;
    // The copy is there and the watch has taken the change that brought it.
    if (!QTest::qWaitFor(
            [&] {
                // Read anew on each round, because one copy may raise the count more than once.
                // The value left at the end is the change the watch took, and the next wait looks
                // for that same one.
                change = Pasteboard::changeCount();
                return change > before && (!arrived || arrived()) && m_bridge->lastClipChange() == change;
            },
            kWaitMs))
        return false;
    if (!QTest::qWaitFor([&] { return m_settled.contains(change); }, kWaitMs))
        return false;
    return flushRequests();
}

QList<json> RuzodaClipboardTest::requests(const QString &command) const
{
    QList<json> found;
    // Requests that did not parse to an object are passed over, since value() throws on any other
    // JSON type.
    for (const FakeRavelind::Request &request : m_daemon.requests()) {
        if (request.parsed.is_object() && request.parsed.value("cmd", "") == command.toStdString())
            found.append(request.parsed);
    }
    return found;
}

QList<json> RuzodaClipboardTest::shares() const
{
    return requests(u"clipboard-share"_s);
}

QString RuzodaClipboardTest::uriList(const QStringList &paths)
{
    QStringList lines;
    for (const QString &path : paths)
        lines.append(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    return lines.join(u"\r\n"_s);
}

QList<RuzodaManager::ActivityEvent> RuzodaClipboardTest::sentEntries() const
{
    QList<RuzodaManager::ActivityEvent> sent;
    for (const RuzodaManager::ActivityEvent &entry : m_bridge->activityLog()) {
        if (entry.kind == RuzodaManager::ActivityEvent::Kind::Sent)
            sent.append(entry);
    }
    return sent;
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, bytes);
}
