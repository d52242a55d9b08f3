#include "TwoPane/FolderEntry.h"

#include <algorithm>
#include <vector>

#include <QCollator>
#include <QHashFunctions>

QString FolderEntry::id() const
{
    return remoteID.value_or(name);
}

size_t qHash(const FolderEntry &entry, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, entry.name);
    seed = combine(seed, entry.isDir);
    seed = combine(seed, entry.isAppBundle);
    seed = combine(seed, static_cast<qint64>(entry.size));
    seed = combine(seed, entry.isSymlink);
    seed = combine(seed, entry.remoteID.has_value() ? 1 : 0);
    if (entry.remoteID)
        seed = combine(seed, *entry.remoteID);
    return seed;
}

void sortEntries(QList<FolderEntry> &entries)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Folded first: the collator of a build without ICU keeps case apart in its sort keys.
    // One sort key per entry: comparing keys is far cheaper than collating names again at
    // every comparison of a large folder.
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.push_back({ collator.sortKey(entries[i].name.toCaseFolded()), i });
    std::stable_sort(keyed.begin(), keyed.end(), [&entries](const Keyed &a, const Keyed &b) {
        const bool aDir = entries[a.index].isDir;
        const bool bDir = entries[b.index].isDir;
        if (aDir != bDir)
            return aDir;
        return a.key.compare(b.key) < 0;
    });
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed &k : keyed)
        sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

