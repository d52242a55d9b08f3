// Incoming clipboard items: texts, images and files from paired devices become scraps; files
// that travel in line are written into the sender's folder, offered ones become placeholders
// fetched when opened.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Foundation/Base64.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkStore.h"
#include "Platform/Picture.h"
#include "Platform/PlatformTools.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

// In seconds: 24 hours, used for both the lifetime and the expiry date.
constexpr double kReceivedLifetime = 86400;
constexpr double kFetchLimit = 30;

// One plain name inside a folder: no separator, no NUL, not "." or "..".
bool isPlainComponent(const QString &name)
{
    // These names come from another device and are joined to a folder path, so a separator or ".."
    // could lead out of that folder.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(QChar(0));
}

// The item is there, is no link, and resolves to a place inside `root` (a resolved folder).
bool liesInside(const QString &path, const QString &root)
{
    // The link test looks at the item itself, while canonicalFilePath() also resolves links among
    // its parents. The added slash keeps "/in/bobby/x" from passing for root "/in/bob", and an
    // empty root is refused because every absolute path would match it.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists())
        return false;
    const QString real = info.canonicalFilePath();
    return !root.isEmpty() && real.startsWith(root + u'/');
}

// A scrap that came over the bridge from `origin`, living a day from `created`.
JunkItem receivedScrap(JunkKind kind, const QDateTime &created, const QString &origin)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.source = JunkSource::Ruzoda;
    item.createdAt = created;
    item.ttlSeconds = kReceivedLifetime;
    item.expiresAt = created.addSecs(qint64(kReceivedLifetime));
    item.origin = origin;
    return item;
}

} // namespace

// Branches on the kind: "image" and "files" have their own paths, and a missing or unknown kind is
// handled as text. Malformed clips are dropped without a scrap or an activity entry. Each branch
// that takes in content remembers its echo key first, with the prefix i:, f: or t: keeping the
// three sorts apart.
void RuzodaManager::receiveClip(const nlohmann::json &clip)
{
    if (!clip.is_object())
        return;
    QString sender = RecordJson::string(clip, "from").value_or(QString());
    if (sender.isEmpty())
        sender = u"device"_s;
    const QString kind = RecordJson::string(clip, "kind").value_or(u"text"_s);
    // Captures by reference, so it may be called only before this method returns, never from the
    // image callback.
    const auto record = [&](const QString &text, const QString &category, qint64 count) {
        recordActivity(ActivityEvent::Kind::Received, QString(), sender, text, category, count);
    };

    if (kind == u"image"_s) {
        const std::optional<QString> data = RecordJson::string(clip, "data");
        // Bad Base64 and bytes that are no picture both end in an empty `picture`, and the clip is
        // dropped.
        const std::optional<QByteArray> bytes = data ? Base64::decodeStrict(data->toLatin1()) : std::nullopt;
        const std::optional<Picture> picture = bytes ? Picture::decode(*bytes) : std::nullopt;
        if (!picture)
            return;
        // The key is the byte count and the first 12 byte values: a 5,000-byte PNG gives a key
        // starting "i:5000:137-80-78-71".
        rememberReceived(u"i:"_s + imageEchoKey(*bytes));
        // Marked once its scrap exists, so the mark finds this image and not an earlier scrap.
        QPointer<RuzodaManager> self(this);
        junk().addImage(junk().mediaDir(),
            QUuid::createUuid(),
            *picture,
            u"From "_s + sender,
            JunkStore::kThumbMax,
            JunkSource::Ruzoda,
            JunkTTL::d1,
            false,
            std::nullopt,
            sender,
            [self, sender](bool added) {
                if (added && self)
                    self->junk().setRuzodaStateOfNewestMatch(u"sent"_s, false, sender);
            });
        record(u"Received an image"_s, u"image"_s, 0);
        return;
    }

    if (kind == u"files"_s) {
        const nlohmann::json *files = RecordJson::field(clip, "files");
        // A single entry that is no object rejects the whole clip, before anything is stored.
        if (!files || !files->is_array()
            || !std::all_of(files->cbegin(), files->cend(), [](const nlohmann::json &e) { return e.is_object(); }))
            return;
        const QString fromPeer = RecordJson::string(clip, "fromPeer").value_or(QString());
        nlohmann::json offered = nlohmann::json::array();
        nlohmann::json inLine = nlohmann::json::array();
        // One clip may mix both sorts. An entry with an id and no data is an offer; one with data,
        // or with neither, counts as in line.
        for (const nlohmann::json &entry : *files) {
            const bool hasID = !Ruzoda::textOrEmpty(entry, "id").isEmpty();
            const bool hasData = !Ruzoda::textOrEmpty(entry, "data").isEmpty();
            (hasID && !hasData ? offered : inLine).push_back(entry);
        }
        if (!offered.empty()) {
            for (const nlohmann::json &entry : offered)
                addOfferedFileScrap(entry, sender, fromPeer);
            record(sender + u" offered "_s + fileListSummary(offered) + u" — open to receive"_s,
                u"files"_s,
                qint64(offered.size()));
        }
        if (!inLine.empty()) {
            // The length in this key is that of the Base64 text, not of the file: "a.txt" holding
            // "hello" travels as "aGVsbG8=" and gives "f:a.txt=8".
            rememberReceived(u"f:"_s + filesEchoKey(inLine));
            (void)storeReceivedFiles(inLine, sender);
            // Counts the entries that arrived; the files are written in the background, so how
            // many were stored is not known yet.
            record(u"Received "_s + fileListSummary(inLine), u"files"_s, qint64(inLine.size()));
        }
        return;
    }

    const std::optional<QString> text = RecordJson::string(clip, "text");
    if (!text || text->isEmpty())
        return;
    rememberReceived(u"t:"_s + *text);
    JunkItem item = receivedScrap(JunkKind::Text, now(), sender);
    item.plainText = *text;
    junk().add(item);
    junk().setRuzodaStateOfNewestMatch(u"sent"_s, false, sender);
    record(u"Received "_s + quotedSnippet(*text), u"text"_s, 0);
}

// Makes a placeholder with no file path. Its name and isDir flag are what fetchOfferedFile() later
// puts in its request.
void RuzodaManager::addOfferedFileScrap(const nlohmann::json &entry, const QString &fromName, const QString &fromPeer)
{
    if (!entry.is_object())
        return;
    const QString id = Ruzoda::textOrEmpty(entry, "id");
    // A fetch request has to name both the device and the file id, so without either the
    // placeholder could never be opened.
    if (id.isEmpty() || fromPeer.isEmpty())
        return;
    const QString name = RecordJson::string(entry, "name").value_or(u"file"_s);
    JunkItem item = receivedScrap(JunkKind::FileRef, now(), fromName);
    item.plainText = name;
    item.fileRefName = name;
    item.ruzodaFileID = id;
    item.ruzodaPeer = fromPeer;
    item.ruzodaSizeBytes = Ruzoda::integerOr0(entry, "size");
    item.ruzodaIsDir = Ruzoda::boolOrFalse(entry, "isDir");
    // "shadow" is the state of an offer whose content is not here; fetchOfferedFile() puts it back
    // when the reply carries an error.
    item.ruzodaState = u"shadow"_s;
    junk().add(item);
}

// Runs on a pool thread and touches no manager state. A bad entry is skipped and the rest go on,
// so the result lists just the items found in place afterwards and may be empty.
QList<RuzodaManager::ReceivedFile> RuzodaManager::writeReceivedFiles(
    const QString &folder, const nlohmann::json &entries, const QString &from)
{
    Q_UNUSED(from);
    QList<ReceivedFile> written;
    // Never through a link planted on the way; files 0600 like the rest of ~/.velmora.
    if (!AtomicFile::createFolders(folder) || QFileInfo(folder).isSymLink())
        return written;
    // Resolved only after the folder has been created, as canonicalFilePath() is empty for a path
    // that does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (!entries.is_array())
        return written;
    for (const nlohmann::json &entry : entries) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> name = RecordJson::string(entry, "name");
        const std::optional<QString> data = RecordJson::string(entry, "data");
        if (!name || !data || !isPlainComponent(*name))
            continue;
        // Aborting on errors skips a damaged entry instead of writing a file from whatever could
        // be decoded.
        const auto decoded = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        if (Ruzoda::boolOrFalse(entry, "isDir")) {
            QString stem = *name;
            // "docs.zip" should unpack to a folder "docs". The stem needs its own check because a
            // name that passed can shrink to a bad one: ".zip" becomes empty and "...zip" becomes
            // "..".
            stem.remove(u".zip"_s);
            if (!isPlainComponent(stem))
                continue;
            // A fresh UUID behind a dot keeps the temporary archive from colliding with a received
            // name.
            const QString archive =
                folder + u"/."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".zip"_s;
            if (!AtomicFile::write(archive, *decoded))
                continue;
            // The archiver skips entries that would land outside the folder; whatever it could
            // unpack is kept, whatever its exit status.
            (void)runTool(PlatformTools::path(Tool::Ditto), { u"-x"_s, u"-k"_s, archive, folder });
            removeFileQuietly(archive);
            const QString path = folder + u"/"_s + stem;
            // With the exit status ignored, this is what decides success: the expected folder must
            // exist, be no link and lie inside the root.
            if (liesInside(path, root) && QFileInfo(path).isDir())
                written.append({ path, stem });
            continue;
        }
        const QString path = folder + u"/"_s + *name;
        // Written beside and renamed over: a link planted under that name is replaced, never followed.
        if (!AtomicFile::write(path, *decoded))
            continue;
        if (liesInside(path, root))
            written.append({ path, *name });
    }
    return written;
}

// Writes on a pool thread, then adds the scrap back in the manager. The future finishes after the
// scrap is added, and also when nothing could be written.
QFuture<void> RuzodaManager::storeReceivedFiles(const nlohmann::json &entries, const QString &from)
{
    // Shared because QPromise cannot be copied and the callback has to keep it until the work is
    // done.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QString folder = receivedFolderPath(from);
    // Anything but an array becomes an empty list, so the future still finishes in the usual way.
    const nlohmann::json list = entries.is_array() ? entries : nlohmann::json::array();
    thenWhileAlive(QtConcurrent::run([folder, list, from] { return writeReceivedFiles(folder, list, from); }),
        this,
        [this, from, done](const QList<ReceivedFile> &written) {
            if (!written.isEmpty())
                addReceivedFilesScrap(written, from);
            done->finish();
        });
    return done->future();
}

void RuzodaManager::addReceivedFilesScrap(const QList<ReceivedFile> &files, const QString &from)
{
    if (files.isEmpty())
        return;
    // One file becomes a FileRef with its own path and name; three become a FileGroup titled "3
    // files" that lists them.
    JunkItem item = receivedScrap(files.size() == 1 ? JunkKind::FileRef : JunkKind::FileGroup, now(), from);
    if (files.size() == 1) {
        item.plainText = files.first().name;
        item.fileRefPath = files.first().path;
        item.fileRefName = files.first().name;
    } else {
        item.plainText = QString::number(files.size()) + u" files"_s;
        QList<JunkFile> list;
        for (const ReceivedFile &file : files)
            list.append({ file.path, file.name });
        item.files = list;
    }
    junk().add(item);
    junk().setRuzodaStateOfNewestMatch(u"sent"_s, false, from);
}

// Asks the daemon for an offered file. The future only says that the request is over: it finishes
// alike after success, an error or no reply.
QFuture<void> RuzodaManager::fetchOfferedFile(const QString &peer, const QString &fileID, const JunkItem &scrap)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const Object request = { { "cmd", "fetch-file" },
        { "peer", peer.toStdString() },
        { "id", fileID.toStdString() },
        { "name", scrap.fileRefName.value_or(u"file"_s).toStdString() },
        { "isDir", scrap.ruzodaIsDir } };
    thenWhileAlive(call(request, kFetchLimit), this, [this, fileID, done](const std::optional<Object> &reply) {
        // No reply, as after a timeout, changes neither the scrap nor the last error. A reply
        // without "error" leaves the scrap's state alone here too.
        if (reply) {
            if (const std::optional<QString> error = RecordJson::string(*reply, "error")) {
                junk().setRuzodaState(u"shadow"_s, fileID);
                setLastError(friendlyRuzodaError(*error));
            }
        }
        done->finish();
    });
    return done->future();
}
