#include "Foundation/Views/FileIconCache.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFuture>
#include <QStyle>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;

FileIconCache &FileIconCache::shared()
{
    // Never destroyed: lookups may still be running at exit.
    static FileIconCache *cache = new FileIconCache;
    return *cache;
}

FileIconCache::FileIconCache(Lookup lookup, QObject *parent)
    : QObject(parent)
    , m_lookup(std::move(lookup))
{
}

QIcon FileIconCache::icon(const QString &path)
{
    if (const auto cached = m_cache.constFind(path); cached != m_cache.constEnd())
        return *cached;
    if (!m_inFlight.contains(path)) {
        m_inFlight.insert(path);
        thenWhileAlive(
            QtConcurrent::run(QThreadPool::globalInstance(), m_lookup, path), this, [this, path](FileIconNames names) {
                m_cache.insert(path, iconFor(names));
                m_inFlight.remove(path);
            });
    }
    return placeholder();
}

QIcon FileIconCache::placeholder()
{
    if (!m_placeholder) {
        QIcon generic = QIcon::fromTheme(u"application-octet-stream"_s);
        if (generic.isNull())
            generic = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        m_placeholder = generic;
    }
    return *m_placeholder;
}

QIcon FileIconCache::iconFor(const FileIconNames &names)
{
    for (const QString &name : names.iconNames) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    // No theme icon for its type: the style's icon for its kind (typed by the lookup, so
    // nothing here reads the file), as the system's file icon always gives an image.
    const bool folder = names.mimeType == u"inode/directory"_s;
    const QIcon provided = QFileIconProvider().icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    return provided.isNull() ? placeholder() : provided;
}
