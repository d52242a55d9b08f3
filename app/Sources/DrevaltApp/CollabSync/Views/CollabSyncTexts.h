#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/LockManager.h"
#include "Foundation/RuzodaRecords.h"

struct ShareRequest;
struct SyncPair;

// The texts of the Collab Sync window and its pair rows, apart from the widgets that show them.
namespace CollabSyncTexts
{

// The paired devices that run this application with collaborative sync, in the bridge's order;
// whether they are connected now does not matter.
QList<Ruzoda::DeviceStatus> collabPartners(const QList<Ruzoda::DeviceStatus> &statuses);

QString addButtonToolTip(bool hasPartners);
QString emptyStateText(bool hasPartners);

// A request row's two lines; the direction as the asked Mac (side B) sees it.
QString requestTitle(const ShareRequest &request);
QString requestDetail(const ShareRequest &request);
// The folder's name, size and file count, as the request's detail line begins.
QString requestSummary(const ShareRequest &request);

// The conflict banner's title for `unresolved` records.
QString conflictTitle(qsizetype unresolved);

// A pair row's status line at `now`.
QString statusLine(
    const SyncPair &pair, const std::optional<CollabSyncEngine::PairState> &state, const QDateTime &now);

// The note of the partner's open documents and its tool tip; none without a lock.
struct LockNote {
    QString text;
    QString toolTip;
};
std::optional<LockNote> lockNote(const QList<LockManager::LockInfo> &locks);

// The last component of a folder path ("/" stays "/"; a trailing separator is ignored).
QString folderName(const QString &path);

// A name from outside shown on one line: line breaks and other control characters become
// spaces, direction marks and overrides are dropped, so a name cannot reorder or split its line.
QString oneLine(const QString &text);

} // namespace CollabSyncTexts
