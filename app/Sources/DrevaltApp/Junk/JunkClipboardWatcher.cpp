#include "Junk/JunkClipboardWatcher.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "Junk/ClipboardCapture.h"
#include "Junk/JunkFeatureGate.h"
#include "Junk/JunkSettings.h"
#include "Junk/JunkStore.h"
#include "Junk/JunkTTL.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemLog.h"
#include "Junk/RuzodaClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDefaultMaxFiles = 25;
constexpr int kMinMaxFiles = 5;
constexpr int kMaxMaxFiles = 250;
constexpr int kSummaryNames = 4;
constexpr auto kImageText = "Image"_L1;

bool autoWatch()
{
    return JunkSettings::boolValue(QString::fromLatin1(JunkClipboardWatcher::kAutoWatchKey), true);
}

// A path to copy: a link's existing target, else the path as stored.
QString copyablePath(const QString &path)
{
    const JunkItem::LinkTarget target = JunkItem::resolvedLinkTarget(path);
    return target.kind == JunkItem::LinkTarget::Kind::Resolved ? target.path : path;
}

JunkItem newScrap(JunkKind kind, JunkSource source)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.source = source;
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.setTTL(JunkTTL::defaultLifetime());
    return item;
}

} // namespace

int junkMaxFilesPerScrap()
{
    const std::optional<qlonglong> stored =
        JunkSettings::integerValue(QString::fromLatin1(JunkClipboardWatcher::kMaxFilesKey));
    return stored ? int(std::clamp<qlonglong>(*stored, kMinMaxFiles, kMaxMaxFiles)) : kDefaultMaxFiles;
}

JunkClipboardWatcher::Services JunkClipboardWatcher::Services::standard()
{
    Services services;
    services.store = &JunkStore::shared();
    services.capture = &ClipboardCapture::shared();
    services.bridge = &RuzodaClipboard::shared();
    services.junkInEffect = [] {
        return ::junkInEffect();
    };
    return services;
}

JunkClipboardWatcher &JunkClipboardWatcher::shared()
{
    static JunkClipboardWatcher *instance = new JunkClipboardWatcher(Services::standard());
    return *instance;
}

JunkClipboardWatcher::JunkClipboardWatcher(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_lastChangeCount(Pasteboard::changeCount())
{
    Pasteboard::onOwnWrite(this, [this](qint64 count) { m_suppressedChangeCount = count; });
}

JunkClipboardWatcher::~JunkClipboardWatcher() = default;

bool JunkClipboardWatcher::isRunning() const
{
    return m_running;
}

qint64 JunkClipboardWatcher::lastChangeCount() const
{
    return m_lastChangeCount;
}

std::optional<qint64> JunkClipboardWatcher::suppressedChangeCount() const
{
    return m_suppressedChangeCount;
}

void JunkClipboardWatcher::setSuppressedChangeCount(std::optional<qint64> count)
{
    m_suppressedChangeCount = count;
}

std::optional<QString> JunkClipboardWatcher::lastSignature() const
{
    return m_lastSignature;
}

void JunkClipboardWatcher::start()
{
    if (m_timer)
        return;
    if (!Pasteboard::isWatchable()) {
        static const bool logged = [] {
            SystemLog::write(u"JunkClipboardWatcher: clipboard watching is not available on this system"_s);
            return true;
        }();
        Q_UNUSED(logged);
        return;
    }
    m_lastChangeCount = Pasteboard::changeCount();
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    // A coarse timer may fire 5 % late, well within the poll's tolerance.
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &JunkClipboardWatcher::tickFired);
    m_timer->start();
    setRunning(true);
}

void JunkClipboardWatcher::stop()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    setRunning(false);
}

void JunkClipboardWatcher::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged(running);
}

void JunkClipboardWatcher::tickFired()
{
    const qint64 count = Pasteboard::changeCount();
    if (count == m_lastChangeCount)
        return;
    m_lastChangeCount = count;
    if (m_suppressedChangeCount == count)
        m_suppressedChangeCount.reset();
    else if (m_services.capture->enabled() && autoWatch())
        capture(JunkSource::Clipboard);
    Q_EMIT changeSeen(count);
}

void JunkClipboardWatcher::captureFromHotKey()
{
    if (!m_services.junkInEffect() || !m_services.capture->enabled())
        return;
    m_lastChangeCount = Pasteboard::changeCount();
    capture(JunkSource::Hotkey);
}

bool JunkClipboardWatcher::considerSignature(const QString &signature)
{
    if (m_lastSignature == signature)
        return false;
    m_lastSignature = signature;
    return true;
}

void JunkClipboardWatcher::capture(JunkSource source)
{
    const QStringList types = Pasteboard::types();
    if (types.contains(QLatin1StringView(Pasteboard::kConcealedType))
        || types.contains(QLatin1StringView(Pasteboard::kTransientType)))
        return;

    const QList<QUrl> urls = Pasteboard::fileURLs();
    if (!urls.isEmpty()) {
        QStringList paths;
        for (const QUrl &url : urls)
            paths.append(url.toLocalFile());
        if (!considerSignature(u"files:"_s + paths.join(u'|')))
            return;
        if (paths.size() > junkMaxFilesPerScrap())
            return;
        if (paths.size() == 1) {
            JunkItem item = newScrap(JunkKind::FileRef, source);
            const QString name = QFileInfo(paths.first()).fileName();
            item.plainText = name;
            item.fileRefPath = paths.first();
            item.fileRefName = name;
            m_services.store->add(item);
            return;
        }
        JunkItem item = newScrap(JunkKind::FileGroup, source);
        QList<JunkFile> files;
        QStringList names;
        for (const QString &path : paths) {
            files.append({ path, QFileInfo(path).fileName() });
            names.append(files.last().name);
        }
        item.plainText = groupSummary(names);
        item.files = files;
        m_services.store->add(item);
        return;
    }

    if (const std::optional<Picture> picture = Pasteboard::picture(); picture && picture->width() > 0) {
        // The pixels, not only the size: two screenshots of one size are two scraps.
        const QString signature = u"img:%1x%2:"_s.arg(picture->width()).arg(picture->height())
            + QString::fromLatin1(picture->pixelDigest().toHex());
        if (!considerSignature(signature))
            return;
        JunkStore *store = m_services.store;
        store->addImage(store->mediaDir(),
            QUuid::createUuid(),
            *picture,
            kImageText,
            JunkStore::kThumbMax,
            source,
            JunkTTL::defaultLifetime(),
            false,
            std::nullopt,
            std::nullopt);
        return;
    }

    const QString text = Pasteboard::string();
    if (text.trimmed().isEmpty())
        return;
    if (!considerSignature(u"txt:"_s + text))
        return;
    JunkItem item = newScrap(JunkKind::Text, source);
    item.plainText = text;
    m_services.store->add(item);
}

QString JunkClipboardWatcher::groupSummary(const QStringList &names)
{
    QString summary = QString::number(names.size()) + u" files — "_s + names.mid(0, kSummaryNames).join(u", "_s);
    if (names.size() > kSummaryNames)
        summary += u", +%1 more"_s.arg(names.size() - kSummaryNames);
    return summary;
}

void JunkClipboardWatcher::copyHTML(const QString &html, const QString &plain)
{
    Pasteboard::setHTML(html, plain);
}

void JunkClipboardWatcher::copyFiles(const QStringList &paths)
{
    Pasteboard::setFiles(paths);
}

void JunkClipboardWatcher::copyScrap(const JunkItem &item)
{
    // The rich copy and the picture end here: the bridge shares them as it finds them.
    if (item.kind == JunkKind::RichText && item.richHTML) {
        copyHTML(*item.richHTML, item.plainText);
        return;
    }
    bool asText = true;
    if (item.kind == JunkKind::Image) {
        if (const std::optional<Picture> picture = m_services.store->image(item)) {
            Pasteboard::setPicture(*picture);
            return;
        }
    } else if (item.kind == JunkKind::FileRef && item.fileRefPath) {
        copyFiles({ copyablePath(*item.fileRefPath) });
        asText = false;
    } else if (item.kind == JunkKind::FileGroup) {
        QStringList paths;
        for (const JunkFile &file : item.files.value_or(QList<JunkFile>()))
            paths.append(copyablePath(file.path));
        copyFiles(paths);
        asText = false;
    }
    if (asText) {
        Pasteboard::setString(item.plainText);
    }
    if (item.origin && !item.origin->isEmpty())
        m_services.bridge->setSuppressNextOutgoing(true);
}

void copyScrapToPasteboard(const JunkItem &item)
{
    JunkClipboardWatcher::shared().copyScrap(item);
}

void copyHTMLToPasteboard(const QString &html, const QString &plain)
{
    JunkClipboardWatcher::shared().copyHTML(html, plain);
}

void copyFilesToPasteboard(const QStringList &paths)
{
    JunkClipboardWatcher::shared().copyFiles(paths);
}
