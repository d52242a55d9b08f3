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

namespace
{

constexpr char16_t kNativeEscapeBase = 0xDC00;

bool isNativeEscapedByte(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the well-formed UTF-8 sequence at `at`; 0 when none starts there.
qsizetype nativeSequenceAt(QByteArrayView bytes, qsizetype at)
{
    for (qsizetype length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
        if (bytes.sliced(at, length).isValidUtf8())
            return length;
    }
    return 0;
}

} // namespace

QString decodeNativeName(const QByteArray &bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = nativeSequenceAt(bytes, at);
        if (length == 0) {
            text.append(QChar(char16_t(kNativeEscapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        text.append(QString::fromUtf8(bytes.sliced(at, length)));
        at += length;
    }
    return text;
}

QByteArray encodeNativePath(const QString &path)
{
    if (path.isValidUtf16())
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path.at(at).unicode();
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() && QChar::isLowSurrogate(path.at(at + 1).unicode())) {
            bytes.append(QString(path.sliced(at, 2)).toUtf8());
            ++at;
        } else if (isNativeEscapedByte(unit)) {
            bytes.append(static_cast<char>(unit - kNativeEscapeBase));
        } else {
            bytes.append(QString(QChar(unit)).toUtf8());
        }
    }
    return bytes;
}

bool isPlainNativeName(const QString &text)
{
    return text.isValidUtf16();
}

QString displayedNativeName(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    QString shown = text;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const QChar unit = shown.at(at);
        if (unit.isHighSurrogate() && at + 1 < shown.size() && shown.at(at + 1).isLowSurrogate())
            ++at;
        else if (unit.isSurrogate())
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}
