/*
 * Builds the wording from the records passed in and keeps nothing between calls. Device, folder
 * and file names go through oneLine before they are joined into a sentence, so a name cannot break
 * the line around it. requestDetail extends requestSummary, and lockNote shortens a path with
 * folderName first.
 */
#include "CollabSync/Views/CollabSyncTexts.h"

#include <algorithm>

#include "CollabSync/ShareRequest.h"
#include "CollabSync/SyncDirectionLabel.h"
#include "CollabSync/SyncPair.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace CollabSyncTexts
{

QList<Ruzoda::DeviceStatus> collabPartners(const QList<Ruzoda::DeviceStatus> &statuses)
{
    QList<Ruzoda::DeviceStatus> partners;
    // Both conditions must hold: a device of the same product with collabSync off is left out.
    std::copy_if(statuses.cbegin(), statuses.cend(), std::back_inserter(partners),
        [](const Ruzoda::DeviceStatus &status) { return status.product == u"velmora"_s && status.collabSync; });
    return partners;
}

QString addButtonToolTip(bool hasPartners)
{
    return hasPartners ? QString() : u"Pair another Mac running Velmora first."_s;
}

QString emptyStateText(bool hasPartners)
{
    return hasPartners ? u"No synced folders yet. Add one to keep it mirrored on both Macs."_s
                       : u"Pair another Mac running Velmora, then add a folder to keep in sync."_s;
}

QString requestTitle(const ShareRequest &request)
{
    return oneLine(request.fromName) + u" wants to sync a folder with you"_s;
}

QString requestSummary(const ShareRequest &request)
{
    // One file reads "1 file"; other counts take the plural, so an empty folder reads "0 files".
    return u"“"_s + oneLine(request.name) + u"” · "_s
        + Formatters::sharedByteCountFormatter().string(request.sizeBytes) + u" · "_s
        + QString::number(request.fileCount) + u" file"_s + (request.fileCount == 1 ? QString() : u"s"_s);
}

QString requestDetail(const ShareRequest &request)
{
    return requestSummary(request) + u" · "_s + directionLabel(request.direction, false);
}

QString conflictTitle(qsizetype unresolved)
{
    // Zero falls through to the plural, "0 files changed on both Macs".
    if (unresolved == 1)
        return u"A file changed on both Macs"_s;
    return QString::number(unresolved) + u" files changed on both Macs"_s;
}

QString statusLine(const SyncPair &pair, const std::optional<CollabSyncEngine::PairState> &state, const QDateTime &now)
{
    // The first match wins: the partner's answer outranks a pause, a pause outranks the engine's
    // state, and that outranks the last sync time. A paused pair that was declined therefore reads
    // as declined.
    const QString partner = oneLine(pair.partnerName);
    if (pair.grantState == GrantState::Declined)
        return partner + u" declined this share"_s;
    if (pair.grantState == GrantState::Requested)
        return u"Waiting for "_s + partner + u" to accept…"_s;
    if (pair.paused)
        return u"Paused"_s;
    if (state)
        return state->text;
    // Must come before the dereference below, since a pair that has never synced has no time.
    if (!pair.lastSyncedUnix)
        return u"Waiting to start…"_s;
    return u"Last synced "_s
        + Formatters::relativeDateFormatter().localizedString(
            QDateTime::fromSecsSinceEpoch(*pair.lastSyncedUnix, Qt::UTC), now);
}

std::optional<LockNote> lockNote(const QList<LockManager::LockInfo> &locks)
{
    if (locks.isEmpty())
        return std::nullopt;
    // The first lock alone supplies the name: three locks read "3 files in use by" and the holder
    // of the first.
    const LockManager::LockInfo &first = locks.first();
    const bool one = locks.size() == 1;
    LockNote note;
    note.text = one ? u"In use by "_s + oneLine(first.byName) + u": "_s + oneLine(folderName(first.relPath))
                    : QString::number(locks.size()) + u" files in use by "_s + oneLine(first.byName);
    note.toolTip = u"The other Mac has "_s + (one ? u"this file"_s : u"these files"_s)
        + u" open. You can still edit — if you both change it, both versions are kept."_s;
    return note;
}

QString folderName(const QString &path)
{
    QString trimmed = path;
    // "/a/b//" becomes "/a/b", then "b" below; the size check keeps "/" from becoming empty.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString oneLine(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    // Goes by UTF-16 units; the halves of a surrogate pair match neither test and are copied
    // unchanged.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The Unicode marks, embeddings, overrides and isolates that steer text direction. They
        // are invisible, so they are dropped without a space in their place.
        const bool directional = u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        if (directional)
            continue;
        const QChar::Category category = c.category();
        // Each break becomes its own space, so a carriage return and line feed give two.
        const bool breaks = category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
        shown.append(breaks ? QChar(u' ') : c);
    }
    return shown;
}

} // namespace CollabSyncTexts
