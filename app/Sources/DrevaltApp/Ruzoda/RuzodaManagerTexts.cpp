// Texts the bridge manager derives from events and replies, the scrap of an offered file and
// the received-files folder with its writer.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkStore.h"
#include "Platform/PlatformTools.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSnippetLength = 40;
constexpr double kReceivedLifetime = 86400;
constexpr int kUnpackLimitMs = 300000;

QString nameOrEmpty(const nlohmann::json &entry)
{
    return entry.is_object() ? Ruzoda::textOrEmpty(entry, "name") : QString();
}

// One plain name inside a folder: no separator, no NUL, not "." or "..".
bool isPlainComponent(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(QChar(0));
}

struct WrittenItem {
    QString path;
    QString name;
};

// Decodes each entry into the folder; entries without a plain name or valid Base64 data, and
// those whose write fails, are skipped.
QList<WrittenItem> writeReceived(const QString &folder, const nlohmann::json &entries)
{
    QList<WrittenItem> written;
    // Never through a link planted on the way; files 0600 like the rest of ~/.velmora.
    if (!AtomicFile::createFolders(folder))
        return written;
    for (const nlohmann::json &entry : entries) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> name = RecordJson::string(entry, "name");
        const std::optional<QString> data = RecordJson::string(entry, "data");
        if (!name || !data || !isPlainComponent(*name))
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        if (Ruzoda::boolOrFalse(entry, "isDir")) {
            const QString archive =
                folder + u"/."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".zip"_s;
            if (!AtomicFile::write(archive, *decoded))
                continue;
            QProcess ditto;
            ditto.start(PlatformTools::path(Tool::Ditto), { u"-x"_s, u"-k"_s, archive, folder });
            const bool unpacked = ditto.waitForStarted() && ditto.waitForFinished(kUnpackLimitMs)
                && ditto.exitStatus() == QProcess::NormalExit && ditto.exitCode() == 0;
            if (ditto.state() != QProcess::NotRunning) {
                ditto.kill();
                ditto.waitForFinished();
            }
            QFile::remove(archive);
            if (!unpacked)
                continue;
            QString stem = *name;
            if (stem.endsWith(u".zip"_s))
                stem.chop(4);
            written.append({ folder + u"/"_s + stem, stem });
            continue;
        }
        // Written beside and renamed over: a link planted under that name is replaced, never followed.
        if (!AtomicFile::write(folder + u"/"_s + *name, *decoded))
            continue;
        written.append({ folder + u"/"_s + *name, *name });
    }
    return written;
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

QString RuzodaManager::fileListSummary(const nlohmann::json &files)
{
    QStringList names;
    if (files.is_array()) {
        for (const nlohmann::json &entry : files) {
            if (entry.is_object() && RecordJson::string(entry, "name"))
                names.append(nameOrEmpty(entry));
        }
    }
    if (names.isEmpty())
        return u"files"_s;
    if (names.size() <= 3)
        return names.join(u", "_s);
    return names.first() + u" and "_s + QString::number(names.size() - 1) + u" more"_s;
}

QString RuzodaManager::quotedSnippet(const QString &text)
{
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == kSnippetLength)
            cut = finder.position();
    }
    if (characters <= kSnippetLength)
        return u"“"_s + trimmed + u"”"_s;
    return u"“"_s + trimmed.left(cut) + u"…”"_s;
}

QString RuzodaManager::clipDescription(const nlohmann::json &clip)
{
    const std::optional<QString> kind = clip.is_object() ? RecordJson::string(clip, "kind") : std::nullopt;
    if (kind == u"files"_s) {
        const nlohmann::json *files = RecordJson::field(clip, "files");
        return fileListSummary(files ? *files : nlohmann::json::array());
    }
    if (kind == u"image"_s)
        return u"an image"_s;
    return quotedSnippet(clip.is_object() ? Ruzoda::textOrEmpty(clip, "text") : QString());
}

QString RuzodaManager::friendlyRuzodaError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return u"Pairing didn't complete. Please try again."_s;
    const qsizetype first = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(first).toUpper() + trimmed.mid(first);
}

QString RuzodaManager::companionDownloadURL(const nlohmann::json &release)
{
    const QString page = ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), u"/download/ruzoda"_s).toString();
    const nlohmann::json *files = release.is_object() ? RecordJson::field(release, "files") : nullptr;
    if (!files || !files->is_array() || files->empty())
        return page;
    for (const nlohmann::json &entry : *files) {
        if (!entry.is_object())
            return page;
    }
    for (const nlohmann::json &entry : *files) {
        const std::optional<QString> kind = RecordJson::string(entry, "kind");
        if (!kind)
            continue;
        if (*kind == u"gui"_s) {
            const QString url = Ruzoda::textOrEmpty(entry, "url");
            if (!url.isEmpty())
                return url;
            break;
        }
    }
    const QString first = Ruzoda::textOrEmpty(files->front(), "url");
    return first.isEmpty() ? page : first;
}

QString RuzodaManager::receivedFolderName(const QString &sender)
{
    QString name;
    for (const QChar c : sender) {
        if (c == u'/')
            name.append(u'-');
        else if (c.category() != QChar::Other_Control)
            name.append(c);
    }
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return u"device"_s;
    return name;
}

QString RuzodaManager::receivedFolderPath(const QString &sender)
{
    return QDir::homePath() + u"/.velmora/state/ruzoda-received/"_s + receivedFolderName(sender);
}

void RuzodaManager::addOfferedFileScrap(const nlohmann::json &entry, const QString &fromName, const QString &fromPeer)
{
    if (!entry.is_object())
        return;
    const QString id = Ruzoda::textOrEmpty(entry, "id");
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
    item.ruzodaState = u"shadow"_s;
    junk().add(item);
}

QFuture<void> RuzodaManager::storeReceivedFiles(const nlohmann::json &entries, const QString &from)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QString folder = receivedFolderPath(from);
    const nlohmann::json list = entries.is_array() ? entries : nlohmann::json::array();
    thenWhileAlive(QtConcurrent::run([folder, list] { return writeReceived(folder, list); }),
        this,
        [this, from, done](const QList<WrittenItem> &written) {
            if (!written.isEmpty()) {
                JunkItem item =
                    receivedScrap(written.size() == 1 ? JunkKind::FileRef : JunkKind::FileGroup, now(), from);
                if (written.size() == 1) {
                    item.plainText = written.first().name;
                    item.fileRefPath = written.first().path;
                    item.fileRefName = written.first().name;
                } else {
                    item.plainText = QString::number(written.size()) + u" files"_s;
                    QList<JunkFile> files;
                    for (const WrittenItem &w : written)
                        files.append({ w.path, w.name });
                    item.files = files;
                }
                junk().add(item);
            }
            done->finish();
        });
    return done->future();
}
