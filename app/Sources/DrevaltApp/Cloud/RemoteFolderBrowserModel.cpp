/*
 * Walks the folders of one remote and creates new ones. enter, goHome and goTo end in navigate,
 * which sets the path, clears the notice and calls reload; reload asks RemoteManager for the
 * listing and emits changed at its start and again at its answer. createFolder runs through
 * RcloneClient and on success continues through enter. The constructor lists nothing, so appear
 * has to be called before there are folders to show.
 */
#include "Cloud/RemoteFolderBrowserModel.h"

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Cloud/RemoteType.h"
#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;

namespace
{

// How RcloneClient::makeRemoteFolder's success reads when the marker file could not be written.
constexpr auto kMarkerNoticeStart = u"Folder created; marker not written";

} // namespace

RemoteFolderBrowserModel::RemoteFolderBrowserModel(Remote remote, QObject *parent)
    : QObject(parent)
    , m_remote(std::move(remote))
{
}

const Remote &RemoteFolderBrowserModel::remote() const
{
    return m_remote;
}

bool RemoteFolderBrowserModel::isS3Account() const
{
    return m_remote.type == u"s3"_s;
}

std::optional<QString> RemoteFolderBrowserModel::defaultBucket() const
{
    if (!isS3Account())
        return std::nullopt;
    return RemoteMetadata::shared().defaultBucket(m_remote.name);
}

const QString &RemoteFolderBrowserModel::path() const
{
    return m_path;
}

const QStringList &RemoteFolderBrowserModel::folders() const
{
    return m_folders;
}

bool RemoteFolderBrowserModel::loading() const
{
    return m_loading;
}

// Gives each name the path up to and including itself. With default bucket "b", "b/x/y" gives x
// with target "b/x" and y with target "b/x/y": the bucket has no crumb of its own but stays in the
// targets, so a click still leads to a full path.
QList<RemoteFolderBrowserModel::Crumb> RemoteFolderBrowserModel::crumbs() const
{
    const std::optional<QString> bucket = defaultBucket();
    // Starts out true when there is no bucket, so the comparison in the loop never reads an empty
    // optional.
    bool bucketCompared = !bucket;
    QList<Crumb> crumbs;
    QString target;
    for (const QString &name : m_path.split(u'/', Qt::SkipEmptyParts)) {
        target = target.isEmpty() ? name : target + u'/' + name;
        // Only the first folder name is compared with the bucket.
        if (!bucketCompared) {
            bucketCompared = true;
            if (name == *bucket)
                continue;
        }
        crumbs.append({ name, target });
    }
    return crumbs;
}

QString RemoteFolderBrowserModel::destinationPreview() const
{
    const QString name = m_remote.name;
    if (const std::optional<QString> bucket = defaultBucket()) {
        if (m_path == *bucket)
            return name + u":/"_s;
        // The slash belongs to the prefix, so with bucket "b" the path "bc/x" is not taken to be
        // inside it and is shown whole. "b/x" loses 1 + 1 characters and shows as the remote's
        // name, ":" and "x".
        if (m_path.startsWith(*bucket + u'/'))
            return name + u':' + m_path.mid(bucket->size() + 1);
    }
    return name + u':' + m_path;
}

QString RemoteFolderBrowserModel::title() const
{
    return u"Browse "_s + (m_remote.displayName.isEmpty() ? m_remote.name : m_remote.displayName);
}

QString RemoteFolderBrowserModel::typeName() const
{
    return RemoteType::displayName(m_remote.type);
}

QString RemoteFolderBrowserModel::homeHelp() const
{
    return isS3Account() ? u"Jump to bucket root"_s : u"Jump to remote root"_s;
}

QString RemoteFolderBrowserModel::symbolName() const
{
    return RemoteType::symbolName(m_remote.type);
}

void RemoteFolderBrowserModel::appear()
{
    // Only an empty path is replaced, so a browser shown again stays in the folder it had reached.
    if (m_path.isEmpty()) {
        if (const std::optional<QString> bucket = defaultBucket())
            m_path = *bucket;
    }
    reload();
}

void RemoteFolderBrowserModel::enter(const QString &folder)
{
    navigate(m_path.isEmpty() ? folder : m_path + u'/' + folder);
}

void RemoteFolderBrowserModel::goHome()
{
    navigate(defaultBucket().value_or(QString()));
}

void RemoteFolderBrowserModel::goTo(const QString &target)
{
    navigate(target);
}

void RemoteFolderBrowserModel::navigate(const QString &path)
{
    m_path = path;
    m_notice.reset();
    reload();
}

// The folders of the previous listing stay in place until the new answer arrives, so for a while
// they may belong to another path; loading is what tells the two states apart.
void RemoteFolderBrowserModel::reload()
{
    m_loading = true;
    // The number ties an answer to its request. If listing 1 answers after listing 2 has started,
    // it is dropped and loading stays on until 2 answers.
    const quint64 listing = ++m_listing;
    Q_EMIT changed();
    thenWhileAlive(
        RemoteManager::shared().listFolders(m_remote.name, m_path), this, [this, listing](QStringList found) {
            // A later listing has started since: its answer is the one that counts.
            if (listing != m_listing)
                return;
            m_folders = std::move(found);
            m_loading = false;
            Q_EMIT changed();
        });
}

QString RemoteFolderBrowserModel::choose() const
{
    return m_remote.name + u':' + m_path;
}

void RemoteFolderBrowserModel::beginNewFolder()
{
    m_newFolderName.clear();
    m_createError.reset();
    m_showNewFolder = true;
    Q_EMIT changed();
}

void RemoteFolderBrowserModel::cancelNewFolder()
{
    // A running creation cannot be called back, so the form stays until its answer closes it or
    // shows an error.
    if (m_creating)
        return;
    m_showNewFolder = false;
    Q_EMIT changed();
}

bool RemoteFolderBrowserModel::showNewFolder() const
{
    return m_showNewFolder;
}

const QString &RemoteFolderBrowserModel::newFolderName() const
{
    return m_newFolderName;
}

void RemoteFolderBrowserModel::setNewFolderName(const QString &name)
{
    if (name == m_newFolderName)
        return;
    m_newFolderName = name;
    Q_EMIT changed();
}

// Judges the trimmed name, the same text createFolder uses: " a " passes as "a". A "/" would name
// a folder further down, and "." and ".." name no new folder.
bool RemoteFolderBrowserModel::isValidFolderName() const
{
    const QString name = m_newFolderName.trimmed();
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u':') && name != u"."_s && name != u".."_s;
}

bool RemoteFolderBrowserModel::creating() const
{
    return m_creating;
}

const std::optional<QString> &RemoteFolderBrowserModel::createError() const
{
    return m_createError;
}

QString RemoteFolderBrowserModel::newFolderLocation() const
{
    return u"Inside "_s + m_remote.name + u':' + m_path;
}

const std::optional<QString> &RemoteFolderBrowserModel::notice() const
{
    return m_notice;
}

void RemoteFolderBrowserModel::createFolder()
{
    if (m_creating || !isValidFolderName())
        return;
    const QString name = m_newFolderName.trimmed();
    m_creating = true;
    m_createError.reset();
    Q_EMIT changed();
    const QString target = m_remote.name + u':' + (m_path.isEmpty() ? name : m_path + u'/' + name);
    thenWhileAlive(RcloneClient::makeRemoteFolder(target, isS3Account()), this, [this, name](RcloneRunResult made) {
        m_creating = false;
        if (!made.ok) {
            // rclone may fail without a word, and then a fixed text keeps the error from being
            // blank. The form stays open with its name, ready for another try.
            m_createError = made.output.isEmpty() ? QString::fromUtf16(kRefusedText) : made.output;
            Q_EMIT changed();
            return;
        }
        m_showNewFolder = false;
        enter(name);
        // This has to come after enter, because navigate clears the notice and would wipe one set
        // earlier.
        if (made.output.startsWith(QString::fromUtf16(kMarkerNoticeStart)))
            m_notice = made.output;
        Q_EMIT folderCreated(name);
        Q_EMIT changed();
    });
}
