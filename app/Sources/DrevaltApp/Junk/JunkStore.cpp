/*
 * Holds the scraps as one sorted list in memory and leaves writing to a background worker. The
 * constructor reads the store file directly; later changes go into m_items first, and persist()
 * hands the worker a copy, so callers do not wait for the disk. add() and update() sort and then
 * prune(), which also saves, while the removing methods delete media and call persist()
 * themselves. DiskState is shared with the queued jobs: it tells them whether the old file must be
 * set aside and brings write errors back to lastSaveError() and whenSaved(). The transfer methods
 * look a scrap up by recency, peer or file ID and signal the change.
 */
#include "Junk/JunkStore.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "Foundation/DeferredSaver.h"
#include "Foundation/RecordFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AtomicFile.h"
#include "Platform/StrictUtf8.h"
#include "Platform/AppBus.h"
#include "Platform/StaleTemporaries.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kStoreFile = "junk-items.ndjson"_L1;
constexpr auto kMediaFolder = "junk-media"_L1;
constexpr auto kMaxItemsKey = "JunkMaxItems"_L1;
constexpr auto kSending = "sending"_L1;
constexpr auto kSent = "sent"_L1;
constexpr auto kShadow = "shadow"_L1;
constexpr int kDefaultMaxItems = 250;
constexpr int kMinMaxItems = 50;
constexpr int kMaxMaxItems = 500;

// Filled once shared() has built the store, so flushSharedNow() can tell whether there is one
// without creating it, and reading the store file, during quit.
std::atomic<JunkStore *> s_sharedJunkStore { nullptr };

void logLine(const QString &line)
{
    SystemLog::write(u"Junk: "_s + line);
}

// A media name must stay inside the media folder: one plain component, nothing else.
bool isPlainFileName(const QString &name)
{
    // "a.png" passes; "", "..", "x/a.png" and a name with a NUL do not. The NUL matters because
    // the C file calls would end the path there and act on another name.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(QChar(0));
}

double clampedFraction(double fraction)
{
    // The negated test also turns NaN into 0. So -0.2 gives 0, 0.4 stays, and 1.7 gives 1.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

bool isOutgoingCandidate(const JunkItem &item)
{
    // Text kinds do not count as files to send, and a scrap that itself came in through Ruzoda is
    // not an outgoing one.
    return item.source != JunkSource::Ruzoda
        && (item.kind == JunkKind::Image || item.kind == JunkKind::FileRef || item.kind == JunkKind::FileGroup);
}

// The newest candidate; on equal dates the earlier one in the list.
JunkItem *newestOf(QList<JunkItem> &items, const std::function<bool(const JunkItem &)> &isCandidate)
{
    // The result points into `items` and holds until the list is next sorted, grown or shrunk. The
    // strict comparison keeps the first of equal dates, which is the one added last when add() has
    // put it in front.
    JunkItem *newest = nullptr;
    for (JunkItem &item : items) {
        if (isCandidate(item) && (!newest || item.createdAt > newest->createdAt))
            newest = &item;
    }
    return newest;
}

// A folder itself, not a link to one: pictures are never written into, nor read from, a place
// a planted link leads to.
bool isRealFolder(const QString &path)
{
    struct stat facts {
    };
    // lstat describes the entry itself, where stat would follow a link and report its target. A
    // missing folder also gives false.
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// The picture `name` in the media folder: a regular file only, never through a link, never
// waiting on a FIFO put in its place. Blocking.
std::optional<Picture> mediaIn(const QString &folder, const std::optional<QString> &name)
{
    // The name is checked before it is joined to the folder, so a name from the store file cannot
    // form a path to somewhere else.
    if (!name || !isPlainFileName(*name) || !isRealFolder(folder))
        return std::nullopt;
    const Result<QByteArray, FileError> read = StoreFileReader::read(folder + u'/' + *name);
    if (!read)
        return std::nullopt;
    return Picture::decode(read.value());
}

// The threads that read pictures for the interface; never destroyed, so a read stuck on a hung
// drive does not hold the process's exit.
QThreadPool &mediaReaders()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

bool writePng(const QString &path, const Picture &picture)
{
    const QByteArray png = picture.pngData();
    // An empty encoding means the picture has no PNG form; returning here keeps an empty file from
    // being stored as a picture.
    if (png.isEmpty())
        return false;
    const auto written = AtomicFile::write(path, png);
    if (!written)
        logLine(u"cannot write %1 (%2)"_s.arg(QFileInfo(path).fileName(), written.error().description()));
    return bool(written);
}

// The store file's bytes for `items`: one line each, each ended by a line feed; a scrap that
// has no JSON form is left out.
// The store file's lines, the items in their order (pinned, then newest first) as long as the
// file stays within what the next start reads: a scrap that would pass the bound is left out,
// so the file is never one the store sets aside. `leftOut` counts those.
QByteArray encodeLines(const QList<JunkItem> &items, QList<QUuid> &leftOut)
{
    QByteArray bytes;
    leftOut.clear();
    for (const JunkItem &item : items) {
        const std::optional<QByteArray> line = item.toLine();
        if (!line)
            continue;
        // The extra 1 is the line feed. Were the bound 100 bytes, lines of 59, 49 and 29 bytes
        // would go as follows: the first makes 60, the second would make 110 and is left out, the
        // third makes 90 and is written. A large scrap thus does not push out smaller ones after
        // it.
        if (bytes.size() + line->size() + 1 > JunkStore::kMaxFileBytes) {
            leftOut.append(item.id);
            continue;
        }
        bytes += *line + '\n';
    }
    return bytes;
}

} // namespace

int junkMaxItems()
{
    const QVariant stored = UserDefaults::shared().value(kMaxItemsKey);
    if (stored.typeId() != QMetaType::LongLong && stored.typeId() != QMetaType::Int)
        return kDefaultMaxItems;
    // Clamped as a 64-bit number before narrowing, so a huge stored value cannot wrap around in
    // int. A stored 10 gives 50, 9000 gives 500, and a value that is not an integer gives 250.
    return int(std::clamp<qlonglong>(stored.toLongLong(), kMinMaxItems, kMaxMaxItems));
}

JunkStore::Options JunkStore::Options::standard()
{
    Options options;
    options.stateDir = QDir::homePath() + u"/.velmora/state"_s;
    return options;
}

JunkStore &JunkStore::shared()
{
    // Never destroyed: it lives for the whole process, and the quit path drains its worker.
    static JunkStore *instance = [] {
        auto *store = new JunkStore(Options::standard());
        s_sharedJunkStore.store(store);
        return store;
    }();
    return *instance;
}

void JunkStore::flushSharedNow()
{
    // Does nothing when the store was never used in this run. Otherwise it waits up to kQuitBudget
    // for queued work and logs when that was not enough.
    if (JunkStore *store = s_sharedJunkStore.load()) {
        if (!store->flushNow(kQuitBudget))
            logLine(u"the scraps' file work did not finish before quitting"_s);
    }
}

JunkStore::JunkStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_disk(std::make_shared<DiskState>())
    , m_io(new DeferredSaver(std::chrono::milliseconds(0), DeferredSaver::Writes::Replace, this))
{
    m_io->setObjectName(u"com.velmora.junk.io"_s);
    // Filled in before load(), which already calls the clock to tell expired scraps from live
    // ones.
    if (!m_options.clock)
        m_options.clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
    if (!m_options.schedule) {
        m_options.schedule = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> work) {
            QTimer::singleShot(delay, context, std::move(work));
        };
    }
    // Both paths must be set before load(): it reads the first, and deletes the media of expired
    // scraps under the second.
    m_fileURL = m_options.stateDir + u'/' + kStoreFile;
    m_mediaDir = m_options.stateDir + u'/' + kMediaFolder;
    load();
    // A save killed before its rename leaves its temporary file, as large as the list or the
    // picture; no later save writes that name again.
    (void)m_io->run([folders = QStringList { m_options.stateDir, m_mediaDir }] {
        for (const QString &folder : folders) {
            if (const int removed = removeStaleTemporaries(folder))
                logLine(u"removed %1 temporary file(s) an interrupted save left in %2"_s.arg(removed).arg(folder));
        }
    });
}

JunkStore::~JunkStore()
{
    // Queued work hands results to this object: it finishes while the object is whole.
    m_io->waitForWorker(std::chrono::hours(1));
}

const QList<JunkItem> &JunkStore::items() const
{
    return m_items;
}

QString JunkStore::stateDir() const
{
    return m_options.stateDir;
}

QString JunkStore::fileURL() const
{
    return m_fileURL;
}

QString JunkStore::mediaDir() const
{
    return m_mediaDir;
}

std::optional<QUuid> JunkStore::previewRequestID() const
{
    return m_previewRequestID;
}

void JunkStore::setPreviewRequestID(const std::optional<QUuid> &id)
{
    // Signals even when the id is the one already held, so a repeated request for the same scrap
    // is noticed too.
    m_previewRequestID = id;
    emit previewRequestIDChanged();
}

std::optional<QUuid> JunkStore::composeRequestID() const
{
    return m_composeRequestID;
}

void JunkStore::setComposeRequestID(const std::optional<QUuid> &id)
{
    m_composeRequestID = id;
    emit composeRequestIDChanged();
}

// Fills m_items from the store file and sorts out what has expired. A file that is unreadable, or
// readable only in part, is marked to be set aside, and persist() moves it away before writing, so
// its content is kept.
void JunkStore::load()
{
    // Never through a link (another user's file would join the list and the next save), never
    // blocking on a FIFO, and never past what the item limit can fill.
    Result<QByteArray, FileError> read = StoreFileReader::read(m_fileURL, kMaxFileBytes);
    if (!read) {
        // A missing file is the normal first start: the list stays empty and there is nothing to
        // set aside.
        if (read.error().code == ENOENT)
            return;
        logLine(u"cannot read the store file; it is set aside at the next save: %1"_s.arg(read.error().description()));
        m_disk->setAsidePending = true;
        return;
    }
    const QByteArray bytes = std::move(read).value();
    const QDateTime now = m_options.clock();
    QList<JunkItem> expired;
    int skipped = 0;
    // Line by line, so one damaged line costs that line alone.
    for (const QByteArray &line : RecordFiles::lines(bytes)) {
        // Bytes that are not valid UTF-8 count as a damaged line, just like a line fromLine()
        // rejects.
        const std::optional<QString> text = decodeStrictUtf8(line);
        std::optional<JunkItem> item = text ? JunkItem::fromLine(text->toUtf8(), now) : std::nullopt;
        if (!item) {
            ++skipped;
            continue;
        }
        // A scrap expiring exactly now is already expired; purgeExpired() draws the line at the
        // same point.
        if (item->expiresAt <= now)
            expired.append(std::move(*item));
        else
            m_items.append(std::move(*item));
    }
    if (skipped > 0) {
        logLine(u"skipped %1 unreadable line(s) of the store file; it is set aside at the next save"_s.arg(skipped));
        // The next save would hold just the lines that could be read, so the damaged file is moved
        // away first instead of being replaced.
        m_disk->setAsidePending = true;
    }
    sort();
    if (!expired.isEmpty()) {
        for (const JunkItem &item : expired)
            deleteMedia(item);
        persist();
    }
}

void JunkStore::sort()
{
    // Pinned scraps first, then the newest. The sort is stable, so scraps with equal dates keep
    // their places, and one that add() has just prepended stays ahead. prune() and encodeLines()
    // depend on this order, as both drop scraps from the end first.
    std::stable_sort(m_items.begin(), m_items.end(), [](const JunkItem &a, const JunkItem &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.createdAt > b.createdAt;
    });
}

void JunkStore::persist()
{
    // Captures copies and the shared DiskState, not the store itself: the job writes the list as
    // it stands now, even if m_items changes before it runs.
    m_io->enqueue([items = m_items, stateDir = m_options.stateDir, fileURL = m_fileURL, disk = m_disk] {
        // After a failed attempt to set the old file aside, saves stop here for the rest of the
        // run, so the file that could not be moved is not overwritten. The error is set again so
        // that callers learn the save did not happen.
        if (disk->writesRefused) {
            disk->lastWriteError = EIO;
            return;
        }
        (void)AtomicFile::createFolders(stateDir, 0700);
        // Comes before the write, which would otherwise replace the very file that is to be kept.
        // The flag is cleared only after the move succeeded, so this happens once.
        if (disk->setAsidePending) {
            // Whatever stands there moves, a FIFO or folder too: it is kept, not written over.
            const auto moved = AtomicFile::setAsideUnreadable(fileURL, AtomicFile::SetAside::AnyEntry);
            if (!moved) {
                logLine(u"cannot set the unreadable store file aside (%1); it is not rewritten in this run"_s.arg(
                    moved.error().description()));
                disk->writesRefused = true;
                // 0 stands for success in lastWriteError, so an error without a code is recorded
                // as EIO.
                disk->lastWriteError = moved.error().code ? moved.error().code : EIO;
                return;
            }
            if (moved.value())
                logLine(u"set the unreadable store file aside as %1"_s.arg(*moved.value()));
            disk->setAsidePending = false;
        }
        // A failed write leaves memory as it is; the next save writes the whole list again.
        QList<QUuid> leftOut;
        const QByteArray lines = encodeLines(items, leftOut);
        if (!leftOut.isEmpty())
            logLine(u"left %1 scrap(s) out of the store file, which would pass its size bound"_s.arg(leftOut.size()));
        {
            // leftOutOfFile() reads this list from another thread. The lock covers just the
            // assignment, not the encoding or the write.
            const std::lock_guard lock(disk->leftOutMutex);
            disk->leftOut = leftOut;
        }
        const auto written = AtomicFile::write(fileURL, lines);
        if (!written)
            logLine(u"cannot write the store file: %1"_s.arg(written.error().description()));
        // A successful save resets this to 0, so an earlier error disappears once the whole list
        // has been written.
        disk->lastWriteError = written ? 0 : (written.error().code ? written.error().code : EIO);
    });
}

void JunkStore::deleteMedia(const JunkItem &item)
{
    // Collects the names here and leaves the deletion to the worker. Names that are not plain are
    // left alone, since unlinking them could remove a file outside the media folder.
    QStringList names;
    for (const std::optional<QString> &name : { item.mediaFile, item.thumbFile }) {
        if (name && !name->isEmpty()) {
            if (isPlainFileName(*name))
                names.append(*name);
            else
                logLine(u"left a media name that is not a plain file name alone"_s);
        }
    }
    if (names.isEmpty())
        return;
    (void)m_io->run([names, folder = m_mediaDir] {
        // unlink removes a link itself, not what it points to. The result is not looked at, so a
        // file already gone is no obstacle.
        for (const QString &name : names)
            ::unlink(QFile::encodeName(folder + u'/' + name).constData());
    });
}

void JunkStore::add(const JunkItem &item)
{
    // Put in front so that the stable sort places it before older entries of the same date. sort()
    // must run before prune(), which cuts from the end, and prune() also does the saving.
    m_items.prepend(item);
    sort();
    prune();
    emit itemsChanged();
    AppBus::shared().post(QString::fromLatin1(kItemAddedNotification));
}

void JunkStore::update(const JunkItem &item)
{
    // An unknown id is ignored and does not add a scrap. The pointer is used up before sort(),
    // which may move another scrap into its place.
    JunkItem *existing = findByID(item.id);
    if (!existing)
        return;
    *existing = item;
    sort();
    prune();
    emit itemsChanged();
}

void JunkStore::remove(const QUuid &id)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const JunkItem &item) { return item.id == id; });
    if (it == m_items.end())
        return;
    // Copied because erasing destroys the element, while deleteMedia() still needs its file names.
    const JunkItem removed = *it;
    m_items.erase(it);
    deleteMedia(removed);
    persist();
    emit itemsChanged();
}

void JunkStore::removeAll()
{
    // The list is emptied in one step, and the old scraps live on in `removed` until their media
    // names have been passed on.
    const QList<JunkItem> removed = std::exchange(m_items, {});
    for (const JunkItem &item : removed)
        deleteMedia(item);
    persist();
    emit itemsChanged();
}

void JunkStore::purgeExpired(const QDateTime &now)
{
    // Splits the list in order, so `kept` is still sorted. When nothing has expired, there is no
    // save and no signal, which makes frequent calls cheap.
    QList<JunkItem> kept;
    QList<JunkItem> expired;
    for (const JunkItem &item : std::as_const(m_items))
        (item.expiresAt <= now ? expired : kept).append(item);
    if (expired.isEmpty())
        return;
    m_items = std::move(kept);
    for (const JunkItem &item : expired)
        deleteMedia(item);
    persist();
    emit itemsChanged();
}

// Cuts the list to the item limit and saves it. It expects a sorted list: the scraps at the end
// are the oldest unpinned ones, and pinned ones go only when they alone exceed the limit.
void JunkStore::prune()
{
    const int limit = junkMaxItems();
    if (m_items.size() > limit) {
        // With a limit of 250 and 253 scraps, those at 250, 251 and 252 lose their media. This
        // must precede the resize, which discards their names.
        for (qsizetype i = limit; i < m_items.size(); ++i)
            deleteMedia(m_items.at(i));
        m_items.resize(limit);
        emit itemsChanged();
    }
    // Runs whether or not anything was cut, because add() and update() rely on it for their save.
    persist();
}

std::optional<Picture> JunkStore::loadMedia(const std::optional<QString> &name) const
{
    return mediaIn(m_mediaDir, name);
}

bool JunkStore::isPlainMediaName(const QString &name)
{
    return isPlainFileName(name);
}

std::optional<Picture> JunkStore::image(const JunkItem &item) const
{
    return loadMedia(item.mediaFile);
}

std::optional<Picture> JunkStore::thumbnail(const JunkItem &item) const
{
    // Falls back to the full picture, which also covers a scrap whose thumbnail could not be
    // written in addImage(). Reads on the calling thread; readThumbnail() does the same on the
    // reader threads.
    if (std::optional<Picture> thumb = loadMedia(item.thumbFile))
        return thumb;
    return image(item);
}

void JunkStore::readImage(const JunkItem &item, QObject *context, PictureReady ready) const
{
    // The job gets copies of the folder and the name, so it does not touch the store from a reader
    // thread.
    thenWhileAlive(QtConcurrent::run(
                       &mediaReaders(), [folder = m_mediaDir, name = item.mediaFile] { return mediaIn(folder, name); }),
        context,
        std::move(ready));
}

void JunkStore::readThumbnail(const JunkItem &item, QObject *context, PictureReady ready) const
{
    thenWhileAlive(QtConcurrent::run(&mediaReaders(),
                       [folder = m_mediaDir, thumb = item.thumbFile, full = item.mediaFile] {
                           if (std::optional<Picture> picture = mediaIn(folder, thumb))
                               return picture;
                           return mediaIn(folder, full);
                       }),
        context,
        std::move(ready));
}

void JunkStore::addImage(const QString &mediaFolder,
    const QUuid &id,
    const Picture &picture,
    const QString &plainText,
    double thumbnailSize,
    JunkSource source,
    JunkTTL ttl,
    bool pinned,
    const std::optional<JunkColor> &color,
    const std::optional<QString> &origin,
    ImageDone done)
{
    // Both names derive from the id, so different scraps do not share files, and the names pass
    // isPlainFileName() when they are read back.
    const QString mediaName = JunkItem::idText(id) + u".png"_s;
    const QString thumbName = JunkItem::idText(id) + u"-thumb.png"_s;
    const auto finish =
        [this, done = std::move(done), id, plainText, source, ttl, pinned, color, origin, mediaName, thumbName](
            bool written) {
            // Runs back on the store's thread. The scrap is added only after its picture has been
            // written, so the list gets no entry for a picture that failed; `done` is called in
            // both cases.
            if (written) {
                JunkItem item;
                item.id = id;
                item.kind = JunkKind::Image;
                item.plainText = plainText;
                item.mediaFile = mediaName;
                item.thumbFile = thumbName;
                item.source = source;
                // The creation time must be set before setTTL(), which counts the lifetime from
                // it. It is the moment the write finished, not the moment of the call.
                item.createdAt = m_options.clock();
                item.setTTL(ttl);
                item.pinned = pinned;
                item.color = color;
                item.origin = origin;
                add(item);
            }
            if (done)
                done(written);
        };
    (void)m_io->run([this, finish, mediaFolder, picture, thumbnailSize, mediaName, thumbName] {
        const auto made = AtomicFile::createFolders(mediaFolder, 0700);
        const bool realFolder = made && isRealFolder(mediaFolder);
        if (!made)
            logLine(u"cannot make the media folder (%1); the picture is not stored"_s.arg(made.error().description()));
        else if (!realFolder)
            logLine(u"the media folder is not a folder of its own; the picture is not stored"_s);
        // The full picture alone decides success. A failed thumbnail is logged and the scrap is
        // still added, with readers falling back to the full picture.
        const bool written = realFolder && writePng(mediaFolder + u'/' + mediaName, picture);
        if (written && !writePng(mediaFolder + u'/' + thumbName, picture.scaledToFit(thumbnailSize)))
            logLine(u"cannot write the thumbnail %1"_s.arg(thumbName));
        // Queued to this object: dropped if the store is gone by then.
        QMetaObject::invokeMethod(
            this, [finish, written] { finish(written); }, Qt::QueuedConnection);
    });
}

JunkItem *JunkStore::findByID(const QUuid &id)
{
    for (JunkItem &item : m_items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

JunkItem *JunkStore::findByFileID(const QString &fileID)
{
    for (JunkItem &item : m_items) {
        if (item.ruzodaFileID == fileID)
            return &item;
    }
    return nullptr;
}

void JunkStore::clearTransferStateLater(const QUuid &id)
{
    // Captures the id instead of a pointer: by the time this runs, the list may have been sorted,
    // or the scrap removed.
    m_options.schedule(kTransferStateShown, this, [this, id] {
        JunkItem *item = findByID(id);
        // A new transfer may have started in the meantime, and its state must stay visible.
        if (!item || item->ruzodaState == kSending)
            return;
        item->ruzodaState.reset();
        emit itemsChanged();
    });
}

void JunkStore::setRuzodaStateOfNewestMatch(const QString &state, bool outgoing, const std::optional<QString> &origin)
{
    // Outgoing updates ignore `origin`. Incoming ones look at Ruzoda scraps, narrowed to one
    // origin if it is given.
    JunkItem *newest = newestOf(m_items, [&](const JunkItem &item) {
        if (outgoing)
            return isOutgoingCandidate(item);
        return item.source == JunkSource::Ruzoda && (!origin || item.origin == origin);
    });
    if (!newest)
        return;
    newest->ruzodaState = state;
    emit itemsChanged();
    // "sending" lasts until another state follows; other states are shown for kTransferStateShown
    // and then cleared.
    if (state != kSending)
        clearTransferStateLater(newest->id);
}

void JunkStore::setRuzodaProgressOfNewestOutgoing(double fraction)
{
    // The scrap is chosen anew at each call, so progress goes to whichever candidate is newest at
    // that moment.
    JunkItem *newest = newestOf(m_items, isOutgoingCandidate);
    if (!newest)
        return;
    newest->ruzodaProgress = clampedFraction(fraction);
    emit itemsChanged();
}

void JunkStore::setRuzodaState(const QString &state, const QString &fileID)
{
    JunkItem *item = findByFileID(fileID);
    if (!item)
        return;
    item->ruzodaState = state;
    // Leaving "sending" resets the fraction, so a later transfer of this scrap does not start from
    // an old value.
    if (state != kSending)
        item->ruzodaProgress = 0;
    emit itemsChanged();
}

void JunkStore::setIncomingRuzodaProgress(const QString &peer, const QString &name, double fraction)
{
    for (JunkItem &item : m_items) {
        const QString fileName = item.fileRefName.value_or(QString());
        // Progress arrives by peer and name, not by file ID. A scrap without a name accepts any
        // file from its peer, and one without a file ID is skipped, which includes those already
        // completed. The first match in list order takes the update.
        if (item.ruzodaFileID && item.ruzodaPeer == peer && (fileName.isEmpty() || fileName == name)) {
            item.ruzodaProgress = clampedFraction(fraction);
            // A late progress report does not turn a finished transfer back into a running one.
            if (item.ruzodaState != kSent)
                item.ruzodaState = QString(kSending);
            emit itemsChanged();
            return;
        }
    }
}

// With a path, the offered file becomes an ordinary file reference shown as "sent"; without one,
// the scrap goes back to "shadow" and keeps its file ID, so it can still be found for another
// attempt.
void JunkStore::completeIncomingRuzodaFile(const QString &fileID, const std::optional<QString> &path)
{
    JunkItem *item = findByFileID(fileID);
    if (!item)
        return;
    item->ruzodaProgress = 0;
    if (path && !path->isEmpty()) {
        // Trailing slashes are cut so that a folder gets its own name: "/home/u/Docs/" becomes
        // "/home/u/Docs" and yields "Docs". One character is always left, so "/" ends the loop and
        // yields an empty name. The stored path keeps its slashes.
        QString trimmed = *path;
        while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
            trimmed.chop(1);
        item->fileRefPath = *path;
        item->fileRefName = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
        item->ruzodaState = QString(kSent);
        // From here on findByFileID() and the progress updates no longer match this scrap.
        item->ruzodaFileID.reset();
        emit itemsChanged();
        clearTransferStateLater(item->id);
        return;
    }
    item->ruzodaState = QString(kShadow);
    emit itemsChanged();
}

bool JunkStore::leftOutOfFile(const QUuid &id) const
{
    // Reflects the last list the worker encoded, not changes still waiting in the queue.
    const std::lock_guard lock(m_disk->leftOutMutex);
    return m_disk->leftOut.contains(id);
}

std::optional<QString> JunkStore::lastSaveError() const
{
    // Tells how the latest finished save went; for a change made just now, whenSaved() gives the
    // answer.
    const int error = m_disk->lastWriteError;
    if (error == 0)
        return std::nullopt;
    return FileError { error }.description();
}

void JunkStore::whenSaved(QObject *context, std::function<void(const std::optional<QString> &error)> done)
{
    // The worker is serial: this runs after every write queued before it.
    thenWhileAlive(m_io->run([] {}), context, [disk = m_disk, done = std::move(done)] {
        // Read when the callback runs, through the shared DiskState, so the store itself is not
        // needed here.
        const int error = disk->lastWriteError;
        done(error == 0 ? std::nullopt : std::optional<QString>(FileError { error }.description()));
    });
}

bool JunkStore::flushNow(std::chrono::milliseconds budget)
{
    // Blocks the caller for up to `budget`; false means that work was still unfinished when the
    // time ran out.
    return m_io->waitForWorker(budget);
}
