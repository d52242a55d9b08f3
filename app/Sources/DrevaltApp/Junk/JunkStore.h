#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Junk/JunkItem.h"
#include "Junk/JunkTTL.h"
#include "Platform/Picture.h"

class DeferredSaver;

// The item limit: JunkMaxItems held within 50 to 500; 250 when unset or not an integer.
int junkMaxItems();

// The one owner of the scraps: a sorted list (pinned first, then newest first) mirrored to
// ~/.velmora/state/junk-items.ndjson, the pictures of image scraps in junk-media/ beside it,
// the item limit, expiry and, in memory only, the transfer states of scraps travelling to or
// from a paired device. Lives on the main thread. Every file change runs on one serial worker
// with its own copy of the list; files are 0600 in 0700 folders from creation.
//
// The store file is read only when it is a regular file (never through a link, never a FIFO)
// of at most kMaxFileBytes. Anything else there, a file that cannot be read or one holding
// lines that do not decode, is renamed to junk-items.ndjson.unreadable-<UTC stamp> by the
// first save of the run, so no scrap is lost to the rewrite; when that rename fails the file
// is left alone for the rest of the run.
class JunkStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkStore)

public:
    using Clock = std::function<QDateTime()>;
    // Runs `work` on the main thread after `delay`, unless `context` is gone by then.
    using Scheduler =
        std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> work)>;
    // Told on the main thread whether addImage() added its scrap.
    using ImageDone = std::function<void(bool added)>;

    struct Options {
        // The folder holding the store file and the media folder.
        QString stateDir;
        Clock clock;
        Scheduler schedule;

        // ~/.velmora/state of the current home, the system clock, main-thread timers.
        static Options standard();
    };

    static constexpr auto kItemAddedNotification = "JunkItemAdded";
    static constexpr double kThumbMax = 320;
    // Far above what the largest item limit of text and note scraps fills; a larger store file
    // is not the store's own and would take minutes and gigabytes to read, so it is set aside.
    static constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;
    // How long a finished transfer's state shows.
    static constexpr std::chrono::seconds kTransferStateShown { 3 };
    // How long the quit path waits for the worker.
    static constexpr std::chrono::seconds kQuitBudget { 2 };

    // Created on first use under the home of that moment, kept for the life of the process.
    static JunkStore &shared();
    // For the quit path: waits for the shared store's queued file work, at most kQuitBudget;
    // nothing when the store was never created.
    static void flushSharedNow();

    // Loads the store file before returning.
    explicit JunkStore(Options options, QObject *parent = nullptr);
    ~JunkStore() override;

    const QList<JunkItem> &items() const;
    QString stateDir() const;
    QString fileURL() const;
    QString mediaDir() const;

    // Request tokens for the Junk window: a scrap to show, a note to start. Never read here.
    std::optional<QUuid> previewRequestID() const;
    void setPreviewRequestID(const std::optional<QUuid> &id);
    std::optional<QUuid> composeRequestID() const;
    void setComposeRequestID(const std::optional<QUuid> &id);

    void add(const JunkItem &item);
    // Replaces the first scrap with the item's id; nothing (and no save) when there is none.
    void update(const JunkItem &item);
    void remove(const QUuid &id);
    void removeAll();
    // Removes every scrap whose expiresAt is at or before `now`, pinned or not.
    void purgeExpired(const QDateTime &now);
    // Applies the item limit, cutting the oldest unpinned scraps first, and saves.
    void prune();

    // A name that stays inside the media folder: one plain component.
    static bool isPlainMediaName(const QString &name);
    std::optional<Picture> image(const JunkItem &item) const;
    // The thumbnail, else the full picture.
    std::optional<Picture> thumbnail(const JunkItem &item) const;
    // What image() and thumbnail() give, read on a reader thread of the store's own, so a media
    // file that reads slowly (a hung drive) holds that thread, never the interface. `ready` runs
    // on the main thread, never once `context` is gone.
    using PictureReady = std::function<void(const std::optional<Picture> &picture)>;
    void readImage(const JunkItem &item, QObject *context, PictureReady ready) const;
    void readThumbnail(const JunkItem &item, QObject *context, PictureReady ready) const;

    // Writes <ID>.png and <ID>-thumb.png (longest side `thumbnailSize`) into `mediaFolder` on
    // the worker, then adds the image scrap on the main thread. Nothing is added when the
    // full picture cannot be written.
    void addImage(const QString &mediaFolder,
        const QUuid &id,
        const Picture &picture,
        const QString &plainText,
        double thumbnailSize,
        JunkSource source,
        JunkTTL ttl,
        bool pinned,
        const std::optional<JunkColor> &color,
        const std::optional<QString> &origin,
        ImageDone done = {});

    // The transfer states. None of them saves; their changes to stored fields reach the file
    // with the next save.
    void setRuzodaStateOfNewestMatch(const QString &state, bool outgoing, const std::optional<QString> &origin);
    void setRuzodaProgressOfNewestOutgoing(double fraction);
    void setRuzodaState(const QString &state, const QString &fileID);
    void setIncomingRuzodaProgress(const QString &peer, const QString &name, double fraction);
    void completeIncomingRuzodaFile(const QString &fileID, const std::optional<QString> &path);

    // Whether the last save left the scrap out of the file, the file being full to its bound
    // with scraps listed before it: gone at the next start, like one whose save failed.
    bool leftOutOfFile(const QUuid &id) const;
    // Waits at most `budget` for the queued file work; true when all of it ran.
    // Why the last save of the list did not reach the file (read once the file work is done);
    // none when it did.
    std::optional<QString> lastSaveError() const;
    bool flushNow(std::chrono::milliseconds budget);
    // Calls `done` on the main thread once the file work queued so far has run, with
    // lastSaveError() then; never when `context` is gone by then.
    void whenSaved(QObject *context, std::function<void(const std::optional<QString> &error)> done);

Q_SIGNALS:
    void itemsChanged();
    void previewRequestIDChanged();
    void composeRequestIDChanged();

private:
    // Shared with the worker's writes.
    struct DiskState {
        // The file held what could not be read and has not been set aside yet.
        std::atomic<bool> setAsidePending { false };
        // Setting it aside failed: the file is not written again in this run.
        std::atomic<bool> writesRefused { false };
        // The error number of the last save that did not reach the file; 0 after one that did.
        std::atomic<int> lastWriteError { 0 };
        // The scraps the last save left out of the file, which would have passed its bound.
        mutable std::mutex leftOutMutex;
        QList<QUuid> leftOut;
    };

    void load();
    void sort();
    void persist();
    void deleteMedia(const JunkItem &item);
    void clearTransferStateLater(const QUuid &id);
    JunkItem *findByID(const QUuid &id);
    JunkItem *findByFileID(const QString &fileID);
    std::optional<Picture> loadMedia(const std::optional<QString> &name) const;

    Options m_options;
    QString m_fileURL;
    QString m_mediaDir;
    QList<JunkItem> m_items;
    std::optional<QUuid> m_previewRequestID;
    std::optional<QUuid> m_composeRequestID;
    std::shared_ptr<DiskState> m_disk;
    DeferredSaver *m_io = nullptr;
};
