#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>

#include "Platform/FileIconLookup.h"

// The icons of files in lists, answered at once from memory: the cached icon, or a generic
// placeholder while a background lookup finds the file's type for the next time the caller
// asks. Each path text is looked up at most once per process and never evicted; the cache
// gives no notice when an icon arrives. GUI thread only.
class FileIconCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileIconCache)

public:
    using Lookup = std::function<FileIconNames(const QString &path)>;

    // The one cache of the application, created on first use.
    static FileIconCache &shared();

    // `lookup` runs on the thread pool, once per path text.
    explicit FileIconCache(Lookup lookup = FileIconLookup::namesFor, QObject *parent = nullptr);

    QIcon icon(const QString &path);

    // The theme's icon for generic data, else the style's standard file icon.
    QIcon placeholder();

private:
    QIcon iconFor(const FileIconNames &names);

    Lookup m_lookup;
    QHash<QString, QIcon> m_cache; // keyed by the exact path text asked for
    QSet<QString> m_inFlight;
    std::optional<QIcon> m_placeholder;
};
