// Outgoing clipboard sharing: the watch on the clipboard's change count, the capture of each
// new item, its preparation off the main thread, the sends and the offers of large files.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/Base64.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/ClipboardCapture.h"
#include "Platform/Pasteboard.h"
#include "Platform/Picture.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaReplies.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kEchoMemory = 40;
constexpr double kShareLimit = 30;
constexpr double kOfferLimit = 20;

// What the preparation of copied files decided.
struct PreparedFiles {
    enum class Outcome { Nothing, InLine, Offer };
    Outcome outcome = Outcome::Nothing;
    nlohmann::json payload;
    QString key;
};

struct PreparedImage {
    nlohmann::json payload;
    QString key;
    bool fits = false;
};

PreparedFiles prepareFiles(const QList<QUrl> &urls)
{
    PreparedFiles prepared;
    if (RuzodaManager::selectionBytes(urls) > RuzodaManager::kLargeItemLimit) {
        prepared.outcome = PreparedFiles::Outcome::Offer;
        return prepared;
    }
    std::optional<nlohmann::json> entries = RuzodaManager::inlineFileEntries(urls);
    if (!entries || entries->empty())
        return prepared;
    prepared.payload = { { "kind", "files" }, { "files", std::move(*entries) } };
    // Base64 grows the contents by a third: what the receiving daemon would refuse is offered.
    if (RuzodaManager::clipboardFrameBytes(prepared.payload) > RuzodaManager::kLargeItemLimit) {
        prepared.payload = nullptr;
        prepared.outcome = PreparedFiles::Outcome::Offer;
        return prepared;
    }
    prepared.key = u"f:"_s + RuzodaManager::filesEchoKey(prepared.payload["files"]);
    prepared.outcome = PreparedFiles::Outcome::InLine;
    return prepared;
}

std::optional<PreparedImage> prepareImage(const Picture &picture)
{
    const QByteArray png = picture.pngData();
    if (png.isEmpty())
        return std::nullopt;
    PreparedImage prepared;
    prepared.key = u"i:"_s + RuzodaManager::imageEchoKey(png);
    prepared.payload = { { "kind", "image" }, { "data", Base64::encode(png).toStdString() } };
    prepared.fits = RuzodaManager::clipboardFrameBytes(prepared.payload) <= RuzodaManager::kLargeItemLimit;
    return prepared;
}

} // namespace

ClipboardCapture &RuzodaManager::capture() const
{
    return *m_options.capture;
}

bool RuzodaManager::suppressNextOutgoing() const
{
    return m_suppressNextOutgoing;
}

void RuzodaManager::setSuppressNextOutgoing(bool suppress)
{
    m_suppressNextOutgoing = suppress;
}

bool RuzodaManager::clipWatchRunning() const
{
    return m_clipWatch != nullptr;
}

qint64 RuzodaManager::lastClipChange() const
{
    return m_lastClipChange;
}

void RuzodaManager::updateClipboardWatch()
{
    const bool shouldRun = capture().shareEnabled() && !m_clipboardPeers.empty() && Pasteboard::isWatchable();
    if (!shouldRun) {
        delete m_clipWatch;
        m_clipWatch = nullptr;
        return;
    }
    if (m_clipWatch)
        return;
    // What is on the clipboard already is never shared.
    m_lastClipChange = Pasteboard::changeCount();
    m_clipWatch = new QTimer(this);
    m_clipWatch->setInterval(m_options.clipWatchInterval);
    m_clipWatch->setTimerType(Qt::CoarseTimer);
    connect(m_clipWatch, &QTimer::timeout, this, &RuzodaManager::clipWatchTick);
    m_clipWatch->start();
}

void RuzodaManager::clipWatchTick()
{
    const qint64 count = Pasteboard::changeCount();
    if (count == m_lastClipChange)
        return;
    m_lastClipChange = count;
    captureOutgoingClipboard();
}

void RuzodaManager::captureOutgoingClipboard()
{
    const qint64 change = m_lastClipChange;
    const auto settled = [this, change] { emit outgoingClipboardSettled(change); };
    if (!capture().shareEnabled())
        return settled();
    // What its source marked as concealed never leaves, and a pending suppression waits for
    // the next item.
    if (Pasteboard::types().contains(QLatin1StringView(Pasteboard::kConcealedType)))
        return settled();
    if (m_suppressNextOutgoing) {
        m_suppressNextOutgoing = false;
        return settled();
    }
    const QStringList peers(m_clipboardPeers.cbegin(), m_clipboardPeers.cend());
    if (peers.isEmpty())
        return settled();
    const QStringList keys = m_recentReceivedKeys;

    const QList<QUrl> urls = Pasteboard::fileURLs();
    if (!urls.isEmpty())
        return prepareOutgoingFiles(urls, peers, keys, change);
    if (std::optional<Picture> picture = Pasteboard::picture())
        return prepareOutgoingImage(*picture, peers, keys, change);
    const QString text = Pasteboard::string();
    if (text.isEmpty() || keys.contains(u"t:"_s + text))
        return settled();
    const Object payload = { { "kind", "text" }, { "text", text.toStdString() } };
    // The receiving daemon would refuse it; nothing is shared.
    if (qint64(text.size()) > kLargeItemLimit || clipboardFrameBytes(payload) > kLargeItemLimit)
        return settled();
    sendClipboardItem(payload, peers);
    settled();
}

void RuzodaManager::prepareOutgoingImage(
    const Picture &picture, const QStringList &peers, const QStringList &keys, qint64 change)
{
    thenWhileAlive(QtConcurrent::run([picture] { return prepareImage(picture); }),
        this,
        [this, peers, keys, change](const std::optional<PreparedImage> &prepared) {
            if (prepared && prepared->fits && !keys.contains(prepared->key))
                sendClipboardItem(prepared->payload, peers);
            emit outgoingClipboardSettled(change);
        });
}

void RuzodaManager::prepareOutgoingFiles(
    const QList<QUrl> &urls, const QStringList &peers, const QStringList &keys, qint64 change)
{
    thenWhileAlive(QtConcurrent::run([urls] { return prepareFiles(urls); }),
        this,
        [this, urls, peers, keys, change](const PreparedFiles &prepared) {
            if (prepared.outcome == PreparedFiles::Outcome::Offer) {
                thenWhileAlive(offerClipboardFiles(urls, peers), this, [this, change] {
                    emit outgoingClipboardSettled(change);
                });
                return;
            }
            if (prepared.outcome == PreparedFiles::Outcome::InLine && !keys.contains(prepared.key))
                sendClipboardItem(prepared.payload, peers);
            emit outgoingClipboardSettled(change);
        });
}

QStringList RuzodaManager::clipboardTargets(const QStringList &peers) const
{
    QStringList targets;
    for (const QString &peer : peers) {
        if (!m_clipboardPeers.count(peer))
            continue;
        const bool connected = std::any_of(m_statuses.cbegin(), m_statuses.cend(), [&](const DeviceStatus &status) {
            return status.peer == peer && status.connected;
        });
        if (connected)
            targets.append(peer);
    }
    return targets;
}

QString RuzodaManager::statusName(const QString &peer) const
{
    for (const DeviceStatus &status : m_statuses) {
        if (status.peer == peer)
            return status.name;
    }
    return {};
}

void RuzodaManager::sendClipboardItem(const Object &payload, const QStringList &peers)
{
    if (!capture().shareEnabled())
        return;
    const QStringList targets = clipboardTargets(peers);
    if (targets.isEmpty())
        return;
    const QString description = clipDescription(payload);
    const QString kind = RecordJson::string(payload, "kind").value_or(u"text"_s);
    qint64 fileCount = 0;
    if (kind == u"files"_s) {
        const nlohmann::json *files = RecordJson::field(payload, "files");
        fileCount = files && files->is_array() ? qint64(files->size()) : 0;
    }
    for (const QString &target : targets) {
        Object request = payload;
        request["cmd"] = "clipboard-share";
        request["peer"] = target.toStdString();
        recordActivity(ActivityEvent::Kind::Sent, target, statusName(target), u"Sent "_s + description, kind, fileCount);
        // The entry stands whatever the daemon makes of the request.
        (void)call(std::move(request), kShareLimit);
    }
}

void RuzodaManager::recordActivity(ActivityEvent::Kind kind,
    const QString &peer,
    const QString &name,
    const QString &text,
    const QString &category,
    qint64 fileCount)
{
    ActivityEvent event;
    event.id = QUuid::createUuid();
    event.date = Ruzoda::referenceSeconds(now());
    event.kind = kind;
    event.peer = peer;
    event.name = name;
    event.text = text;
    event.category = category;
    event.fileCount = fileCount;
    appendActivity(std::move(event));
}

void RuzodaManager::rememberReceived(const QString &key)
{
    m_recentReceivedKeys.append(key);
    while (m_recentReceivedKeys.size() > kEchoMemory)
        m_recentReceivedKeys.removeFirst();
}

const QStringList &RuzodaManager::recentReceivedKeys() const
{
    return m_recentReceivedKeys;
}

// One offer run: the items are offered one by one, then announced to each target in turn.
struct RuzodaManager::OfferRun {
    QList<QUrl> urls;
    QStringList peers;
    nlohmann::json entries = nlohmann::json::array();
    qsizetype next = 0;
    QStringList targets;
    QString label;
    std::shared_ptr<QPromise<void>> done;
};

QFuture<void> RuzodaManager::offerClipboardFiles(const QList<QUrl> &urls, const QStringList &peers)
{
    auto run = std::make_shared<OfferRun>();
    run->urls = urls;
    run->peers = peers;
    run->done = RuzodaReplies::startedPromise();
    offerNext(run);
    return run->done->future();
}

void RuzodaManager::offerNext(const std::shared_ptr<OfferRun> &run)
{
    if (run->next < run->urls.size()) {
        const QString path = QDir::cleanPath(run->urls.at(run->next++).toLocalFile());
        thenWhileAlive(call({ { "cmd", "offer-file" }, { "path", path.toStdString() } }, kOfferLimit),
            this,
            [this, run, path](const std::optional<Object> &reply) {
                const std::optional<QString> id =
                    RuzodaReplies::okTrue(reply) ? RecordJson::string(*reply, "fileID") : std::nullopt;
                if (id && !id->isEmpty()) {
                    run->entries.push_back({ { "name", QFileInfo(path).fileName().toStdString() },
                        { "id", id->toStdString() },
                        { "size", Ruzoda::integerOr0(*reply, "size") },
                        { "isDir", Ruzoda::boolOrFalse(*reply, "isDir") } });
                }
                offerNext(run);
            });
        return;
    }
    // Sharing and the targets may have changed while the offers were made.
    if (run->entries.empty() || !capture().shareEnabled())
        return run->done->finish();
    run->targets = clipboardTargets(run->peers);
    if (run->targets.isEmpty())
        return run->done->finish();
    if (run->entries.size() == 1) {
        const std::optional<QString> name = RecordJson::string(run->entries.front(), "name");
        run->label = name.value_or(u"a file"_s);
    } else {
        run->label = QString::number(run->entries.size()) + u" items"_s;
    }
    run->next = 0;
    announceNext(run);
}

void RuzodaManager::announceNext(const std::shared_ptr<OfferRun> &run)
{
    if (run->next >= run->targets.size())
        return run->done->finish();
    const QString peer = run->targets.at(run->next++);
    QString name = statusName(peer);
    if (name.isEmpty()) {
        const auto device =
            std::find_if(m_devices.cbegin(), m_devices.cend(), [&](const Device &d) { return d.peer == peer; });
        name = device != m_devices.cend() ? device->name : QString();
    }
    if (name.isEmpty())
        name = u"device"_s;
    recordActivity(ActivityEvent::Kind::Sent,
        peer,
        name,
        u"Offered "_s + run->label + u" (large — sent when opened)"_s,
        u"files"_s,
        qint64(run->entries.size()));
    const Object request = { { "cmd", "clipboard-share" },
        { "kind", "files" },
        { "files", run->entries },
        { "peer", peer.toStdString() } };
    thenWhileAlive(call(request, kOfferLimit), this, [this, run](const std::optional<Object> &) { announceNext(run); });
}
