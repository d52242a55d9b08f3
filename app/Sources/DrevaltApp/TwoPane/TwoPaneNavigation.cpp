// Pane paths, the header's navigation, breadcrumbs, the selection bar and the destination picker.

#include <QDir>
#include <QFileInfo>

#include "Cloud/CloudRoots.h"
#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/UserDefaults.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

namespace
{

// The text without its last "/"-separated component ("a/b/c" → "a/b", "a" → "", "/" → "/").
QString twoPaneParentText(const QString &path)
{
    if (path == u"/"_s)
        return path;
    QString trimmed = path;
    // Trailing slashes go first, so "/a/b/" gives "/a" rather than "/a/b". The size test keeps a
    // text made only of slashes from becoming empty.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // For "/a" the slash is at 0 and left(0) would be empty, which callers read as having no
    // parent.
    if (slash == 0)
        return u"/"_s;
    return trimmed.left(slash);
}

// Empty parts are skipped, so "/a//b/" gives "a" and "b", and "/" gives an empty list.
QStringList twoPaneComponents(const QString &text)
{
    return text.split(u'/', Qt::SkipEmptyParts);
}

TwoPaneWindowModel::Side twoPaneOther(TwoPaneWindowModel::Side side)
{
    return side == TwoPaneWindowModel::Side::Left ? TwoPaneWindowModel::Side::Right : TwoPaneWindowModel::Side::Left;
}

} // namespace

// The colon needs a name before it: "gd:a" is a cloud path, while ":a" and "/a:b" are not.
bool TwoPaneWindowModel::isCloudPath(const QString &path)
{
    return !path.startsWith(u'/') && path.indexOf(u':') > 0;
}

// A root has no last component, so it stands for itself: "gd:a/b" gives "b", but "gd:" gives "gd:"
// and "/" gives "/".
QString TwoPaneWindowModel::folderName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (isCloudPath(path)) {
        const qsizetype colon = path.indexOf(u':');
        const QStringList parts = twoPaneComponents(path.mid(colon + 1));
        return parts.isEmpty() ? path : parts.last();
    }
    const QStringList parts = twoPaneComponents(path);
    return parts.isEmpty() ? u"/"_s : parts.last();
}

// The same name can reach us composed or decomposed (é as one code point, or as e plus an accent).
// Comparing the NFC forms treats both as equal, and the plain comparison first spares that work
// for identical texts.
bool TwoPaneWindowModel::sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The slash added to the root stops a sibling from matching: "/a/bc" is not inside "/a/b". The
// root counts as inside itself.
bool TwoPaneWindowModel::liesInside(const QString &path, const QString &root)
{
    const QString p = path.normalized(QString::NormalizationForm_C);
    const QString r = root.normalized(QString::NormalizationForm_C);
    return p == r || p.startsWith(r + u'/');
}

// Moves one pane to its parent and, when the panes are paired at equal depth, takes the other
// along. Each pane that moves loses its selection and is reloaded.
void TwoPaneWindowModel::goUp(Side side)
{
    const QString path = paneFolder(side);
    if (side == Side::Right && path.contains(u':')) {
        // Only the text after the colon is shortened and the prefix is put back: "gd:a/b" becomes
        // "gd:a", then "gd:", where an empty rest ends the climb.
        const qsizetype colon = path.indexOf(u':');
        const QString rest = path.mid(colon + 1);
        if (rest.isEmpty())
            return;
        setSelection(Side::Right, {});
        setPaneFolder(Side::Right, path.left(colon) + u':' + twoPaneParentText(rest));
        reloadRightPane();
        return;
    }
    const QString parent = twoPaneParentText(path);
    // An empty parent means there is no level above, and "/" is its own parent.
    if (parent.isEmpty() || parent == path)
        return;
    if (m_isPaired && pairRoot(side) && sameText(path, *pairRoot(side))) {
        showToast(u"Already at the pair root — unpair first to navigate higher."_s, ToastColor::Secondary);
        return;
    }
    // Decided from the depths both panes have now, before this one moves up.
    const bool follow = shouldFollowUp(side, path);
    setSelection(side, {});
    setPaneFolder(side, parent);
    reloadPane(side);
    if (!follow)
        return;
    // shouldFollowUp has already established that the other pane is below its own pair root, so
    // one step up can't take it past that root.
    const Side other = twoPaneOther(side);
    const QString otherPath = paneFolder(other);
    const QString otherParent = twoPaneParentText(otherPath);
    if (otherParent.isEmpty() || otherParent == otherPath)
        return;
    setSelection(other, {});
    setPaneFolder(other, otherParent);
    reloadPane(other);
}

// Up is disabled at "/", with no folder, at a bare remote such as "gd:", whose colon is the last
// character, and at the pane's pair root while paired.
bool TwoPaneWindowModel::isGoUpDisabled(Side side) const
{
    const QString &path = paneFolder(side);
    if (path == u"/"_s || path.isEmpty())
        return true;
    const qsizetype colon = path.indexOf(u':');
    if (colon >= 0 && colon == path.size() - 1)
        return true;
    if (m_isPaired && pairRoot(side))
        return sameText(path, *pairRoot(side));
    return false;
}

// Returns 0 at the root, -1 outside it, and otherwise the number of levels below: root "/a" and
// path "/a/b/c" leave "b/c", so 2. Both texts are normalized first, so the root's length is a
// valid offset into the path.
int TwoPaneWindowModel::pairDepth(const QString &root, const QString &path)
{
    const QString r = root.normalized(QString::NormalizationForm_C);
    const QString p = path.normalized(QString::NormalizationForm_C);
    if (p == r)
        return 0;
    if (!p.startsWith(r + u'/'))
        return -1;
    return static_cast<int>(twoPaneComponents(p.mid(r.size() + 1)).size());
}

// Both pair roots must be set, as they are dereferenced below.
bool TwoPaneWindowModel::shouldFollowUp(Side side, const QString &path) const
{
    if (!m_isPaired || !m_leftPairRoot || !m_rightPairRoot)
        return false;
    const Side other = twoPaneOther(side);
    const int mine = pairDepth(*pairRoot(side), path);
    const int theirs = pairDepth(*pairRoot(other), paneFolder(other));
    // Depths 2 and 2 follow, 2 and 1 do not. Requiring more than 0 also rules out two panes at
    // their roots (0 and 0) and two outside them (-1 and -1).
    return mine == theirs && mine > 0;
}

// For the right pane the drive comes first, then the first cloud root, then the home folder.
// goHome chooses in the same order and homeHelp shows this path, so a change here must be made in
// goHome too or the help names the wrong folder.
QString TwoPaneWindowModel::homePath(Side side) const
{
    if (side == Side::Left)
        return QDir::homePath();
    if (const std::optional<QString> drive = drivePath())
        return perMacFolder(*drive);
    if (!cloudRoots().roots().empty())
        return perMacFolder(cloudRoots().roots().front().path);
    return QDir::homePath();
}

// Chooses as homePath does, but through ensurePerMacFolder, since the pane is about to open the
// folder and not just name it.
void TwoPaneWindowModel::goHome(Side side)
{
    QString target = QDir::homePath();
    if (side == Side::Right) {
        if (const std::optional<QString> drive = drivePath())
            target = ensurePerMacFolder(*drive);
        else if (!cloudRoots().roots().empty())
            target = ensurePerMacFolder(cloudRoots().roots().front().path);
    }
    // Tested before setPaneFolder, against the pairing as it stands before the jump.
    if (leavesPairScope(side, target))
        showToast(u"Home is outside the pair scope — unpairing."_s, ToastColor::Secondary);
    setSelection(side, {});
    setPaneFolder(side, target);
    reloadPane(side);
}

// An unpaired pane, or one without a pair root, has no scope to leave, so the answer is false.
bool TwoPaneWindowModel::leavesPairScope(Side side, const QString &target) const
{
    if (!m_isPaired || !pairRoot(side))
        return false;
    return !liesInside(target, *pairRoot(side));
}

// The branches follow homePath's order, so the wording matches the kind of place that the path in
// it comes from.
QString TwoPaneWindowModel::homeHelp(Side side) const
{
    const QString home = homePath(side);
    const QString note = m_isPaired ? u" Unpairs the panes if Home is outside the current pair scope."_s : QString();
    if (side == Side::Left)
        return u"Jump to your home folder ("_s + home + u")."_s + note;
    if (drivePath())
        return u"Jump to the NVMe Velmora root ("_s + home + u")."_s + note;
    if (!cloudRoots().roots().empty())
        return u"NVMe not connected — jumps to your first cloud destination ("_s + home
            + u"). Use the destination menu to pick a different one."_s + note;
    return u"No external destinations available — jumps to "_s + home + u" for now."_s + note;
}

QString TwoPaneWindowModel::goUpHelp() const
{
    if (m_isPaired)
        return u"Go up one level. When both panes are at the same relative depth from their pair roots, the other side follows. Stops at the pair root — unpair first to go higher."_s;
    return u"Go up one level. When unpaired, you can keep going all the way to / — browse anywhere you want."_s;
}

// The dialog comes from a hook that may be unset, in which case nothing happens. No value or an
// empty text leaves the pane where it is.
void TwoPaneWindowModel::chooseFolder(Side side)
{
    if (!m_hooks.chooseFolder)
        return;
    const std::optional<QString> chosen = m_hooks.chooseFolder(
        side == Side::Left ? u"Choose folder for the left pane"_s : u"Choose folder for the right pane"_s);
    if (!chosen || chosen->isEmpty())
        return;
    setPaneFolder(side, *chosen);
    reloadPane(side);
}

void TwoPaneWindowModel::refreshPane(Side side)
{
    setSelection(side, {});
    reloadPane(side);
}

void TwoPaneWindowModel::toggleShowHidden()
{
    setShowHidden(!showHidden());
}

// Setting the current value again writes nothing and signals nothing. A new value is stored before
// the notifications, so code they reach can read it.
void TwoPaneWindowModel::setShowHidden(bool on)
{
    if (on == showHidden())
        return;
    UserDefaults::shared().setValue(QString::fromUtf16(kShowHiddenKey), on);
    Q_EMIT stateChanged();
    showHiddenChanged();
}

// Each segment holds its index, title, jump target and whether it is the last one. With home
// "/Users/me", the path "/Users/me/a/b" gives "~", "a" and "b", the last leading to
// "/Users/me/a/b".
QList<TwoPaneWindowModel::BreadcrumbSegment> TwoPaneWindowModel::breadcrumbs(const QString &path) const
{
    QList<BreadcrumbSegment> segments;
    const qsizetype colon = path.indexOf(u':');
    if (colon < 0) {
        const QString home = QDir::homePath();
        QString rest;
        QString acc;
        if (path == home || path == home + u'/') {
            segments.append({ 0, u"~"_s, home, true });
            return segments;
        }
        // Matching with the slash keeps "/Users/meg" from being shown as lying under "/Users/me".
        if (path.startsWith(home + u'/')) {
            rest = path.mid(home.size() + 1);
            acc = home;
            segments.append({ 0, u"~"_s, home, false });
        } else {
            // acc stays empty here, so the loop builds "/tmp" and then "/tmp/x" without a doubled
            // slash.
            rest = path.startsWith(u'/') ? path.mid(1) : path;
            segments.append({ 0, u"/"_s, u"/"_s, rest.isEmpty() });
        }
        const QStringList parts = twoPaneComponents(rest);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            acc += u'/' + parts[i];
            segments.append({ static_cast<int>(i + 1), parts[i], acc, i + 1 == parts.size() });
        }
        return segments;
    }
    const QString remoteName = path.left(colon);
    QString rest = path.mid(colon + 1);
    const Remote *remote = remoteNamed(remoteName);
    const QString title = remote ? RemoteType::displayName(remote->type) : u"Cloud"_s;
    // This call also cuts the bucket off rest, so it must run before rest is tested for emptiness
    // and split.
    const std::optional<QString> bucket = bucketPrefix(remote, rest);
    const QString base = bucket ? remoteName + u':' + *bucket : remoteName + u':';
    segments.append({ 0, title + u" · "_s + remoteName, base, rest.isEmpty() });
    const QStringList parts = twoPaneComponents(rest);
    QString acc;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        acc = i == 0 ? parts[i] : acc + u'/' + parts[i];
        // The bucket is left out of the titles but must stay in the target. With default bucket
        // "bkt", "s:bkt/a/b" shows "a" and "b", which lead to "s:bkt/a" and "s:bkt/a/b".
        const QString target = bucket ? remoteName + u':' + *bucket + u'/' + acc : remoteName + u':' + acc;
        segments.append({ static_cast<int>(i + 1), parts[i], target, i + 1 == parts.size() });
    }
    return segments;
}

// Returns the default bucket only if rest is that bucket or lies inside it, and then removes it
// from rest in place. With bucket "bkt", "bkt/a" becomes "a", while "bkt2/a" stays whole and
// yields no value. Other remote types are left untouched.
std::optional<QString> TwoPaneWindowModel::bucketPrefix(const Remote *remote, QString &rest) const
{
    if (!remote || remote->type != u"s3"_s)
        return std::nullopt;
    const std::optional<QString> bucket = RemoteMetadata::shared().defaultBucket(remote->name);
    if (!bucket)
        return std::nullopt;
    if (rest == *bucket) {
        rest.clear();
        return bucket;
    }
    if (rest.startsWith(*bucket + u'/')) {
        rest = rest.mid(bucket->size() + 1);
        return bucket;
    }
    return std::nullopt;
}

// Selections are kept by name, so one left in place could tick same-named entries in the new
// folder.
void TwoPaneWindowModel::jump(Side side, const QString &path)
{
    setSelection(side, {});
    setPaneFolder(side, path);
    reloadPane(side);
}

// "gd:a/b" becomes the remote's title, " · gd" and then " › a › b". Text without a colon comes
// back unchanged, and a remote that isn't known is titled "Cloud".
QString TwoPaneWindowModel::displayPath(const QString &path) const
{
    const qsizetype colon = path.indexOf(u':');
    if (colon < 0)
        return path;
    const QString remoteName = path.left(colon);
    QString rest = path.mid(colon + 1);
    const Remote *remote = remoteNamed(remoteName);
    const QString title = remote ? RemoteType::displayName(remote->type) : u"Cloud"_s;
    // Called for its effect on rest alone: it hides the default bucket from the shown path.
    bucketPrefix(remote, rest);
    QString shown = title + u" · "_s + remoteName;
    const QStringList parts = twoPaneComponents(rest);
    if (!parts.isEmpty())
        shown += u" › "_s + parts.join(u" › "_s);
    return shown;
}

// App bundles are left out, the same rule allSelected applies, so selecting all in a folder with
// selectable entries makes allSelected true.
void TwoPaneWindowModel::setAllSelected(bool on, Side side)
{
    if (!on) {
        setSelection(side, {});
        return;
    }
    QSet<QString> all;
    for (const FolderEntry &entry : entries(side)) {
        if (!entry.isAppBundle)
            all.insert(entry.name);
    }
    setSelection(side, std::move(all));
}

void TwoPaneWindowModel::clearSelection(Side side)
{
    setSelection(side, {});
}

bool TwoPaneWindowModel::hasSelectableEntries(Side side) const
{
    for (const FolderEntry &entry : entries(side)) {
        if (!entry.isAppBundle)
            return true;
    }
    return false;
}

bool TwoPaneWindowModel::allSelected(Side side) const
{
    // Stays false for a folder that is empty or holds only app bundles, so such a folder doesn't
    // count as fully selected.
    bool any = false;
    for (const FolderEntry &entry : entries(side)) {
        if (entry.isAppBundle)
            continue;
        any = true;
        if (!selection(side).contains(entry.name))
            return false;
    }
    return any;
}

// Without a selection this counts all entries, app bundles included. Otherwise it adds up sizes:
// files of 10 and 20 bytes and a folder measured at 70 give 100.
QString TwoPaneWindowModel::selectionSummary(Side side) const
{
    const QSet<QString> &chosen = selection(side);
    if (chosen.isEmpty())
        return u"%1 items"_s.arg(entries(side).size());
    qint64 total = 0;
    for (const FolderEntry &entry : entries(side)) {
        if (entry.isAppBundle || !chosen.contains(entry.name))
            continue;
        if (!measuresFolder(entry, side)) {
            total += entry.size;
            continue;
        }
        const std::optional<qint64> measured = folderSize(side, entry.name);
        // A single unmeasured folder replaces the whole total, as a partial sum would look final.
        if (!measured)
            return u"%1 selected · Calculating…"_s.arg(chosen.size());
        total += *measured;
    }
    ByteCountFormatter formatter;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return u"%1 selected · "_s.arg(chosen.size()) + formatter.string(total);
}

// Lists the drive, then the remotes, then the cloud roots; the hint to connect something appears
// only when all three are absent.
QString TwoPaneWindowModel::destinationMenuHelp() const
{
    QStringList parts;
    if (drivePath())
        parts.append(u"NVMe"_s);
    for (const Remote &remote : remoteManager().remotes())
        parts.append(RemoteType::displayName(remote.type) + u" ("_s + remote.name + u")"_s);
    for (const CloudRoot &root : cloudRoots().roots())
        parts.append(root.label);
    if (parts.isEmpty())
        return u"Pick a destination — connect your NVMe or a cloud account to see options here."_s;
    return u"Pick a destination — "_s + parts.join(u", "_s);
}

// Types without a symbol of their own keep the plain cloud.
TwoPaneWindowModel::SymbolLabel TwoPaneWindowModel::accountLabel(const Remote &remote)
{
    QString symbol = u"cloud.fill"_s;
    if (remote.type == u"drive"_s)
        symbol = u"externaldrive.connected.to.line.below.fill"_s;
    else if (remote.type == u"googlephotos"_s)
        symbol = u"photo.on.rectangle.angled"_s;
    else if (remote.type == u"local"_s)
        symbol = u"folder.fill"_s;
    return { RemoteType::displayName(remote.type) + u" · "_s + remote.name, symbol };
}

// Matches parts of the label regardless of case. "Dropbox" also contains "box"; both give the same
// symbol now, but the order would matter if they came to differ.
QString TwoPaneWindowModel::cloudFolderIcon(const QString &label)
{
    const QString lower = label.toLower();
    if (lower.contains(u"icloud"_s))
        return u"icloud"_s;
    if (lower.contains(u"google drive"_s))
        return u"g.circle.fill"_s;
    if (lower.contains(u"dropbox"_s))
        return u"shippingbox"_s;
    if (lower.contains(u"onedrive"_s))
        return u"cloud"_s;
    if (lower.contains(u"box"_s))
        return u"shippingbox"_s;
    return u"cloud.fill"_s;
}

// A known remote's type shapes the path, and "s3" marks it as bucket-backed. An unknown name falls
// back to plain "name:folder" text without that mark.
TwoPaneWindowModel::AccountDestination TwoPaneWindowModel::accountDestination(const QString &remoteName) const
{
    const QString folder = u"VELM-"_s + perMacFolderName();
    if (const Remote *remote = remoteNamed(remoteName))
        return { RemoteManager::rclonePath(folder, remote->name, remote->type), remote->type == u"s3"_s };
    return { remoteName + u':' + folder, false };
}

// The pane opens once the folder call has ended. The path is copied into the callback because
// destination is gone by then.
QFuture<void> TwoPaneWindowModel::openAccount(const Remote &remote)
{
    const AccountDestination destination = accountDestination(remote.name);
    // The outcome is not looked at: the listing reports a folder that is not there.
    return thenWhileAlive(RcloneClient::makeRemoteFolder(destination.path, destination.isBucketBacked),
        this,
        [this, path = destination.path](const RcloneRunResult &) { showInRightPane(path); });
}

void TwoPaneWindowModel::openDriveDestination()
{
    if (const std::optional<QString> drive = drivePath())
        showInRightPane(ensurePerMacFolder(*drive));
}

// An index outside the current roots is ignored, such as 2 when there are two.
void TwoPaneWindowModel::openCloudRoot(int index)
{
    const std::vector<CloudRoot> &roots = cloudRoots().roots();
    if (index < 0 || static_cast<size_t>(index) >= roots.size())
        return;
    showInRightPane(ensurePerMacFolder(roots[static_cast<size_t>(index)].path));
}

void TwoPaneWindowModel::openRemotesWindow()
{
    if (m_hooks.openRemotesWindow)
        m_hooks.openRemotesWindow();
}

// The account, drive and cloud root openers all end here, so each drops the right pane's selection
// before changing its folder.
void TwoPaneWindowModel::showInRightPane(const QString &path)
{
    setSelection(Side::Right, {});
    setPaneFolder(Side::Right, path);
    reloadRightPane();
}

// The remotes are refreshed only after the cloud roots, and the returned future finishes after
// both.
QFuture<void> TwoPaneWindowModel::refreshDestinations()
{
    // Through the relay, which outlives the model: the returned future ends even when the
    // model has gone meanwhile.
    QPointer<TwoPaneWindowModel> self(this);
    // Shared because this method returns before the callbacks run; the captures keep the promise
    // alive until finish(). A QPromise destroyed unfinished would cancel its future instead.
    auto refreshed = std::make_shared<QPromise<void>>();
    refreshed->start();
    QObject *const relay = ThenWhileAliveDetail::relay();
    thenWhileAlive(cloudRoots().refresh(), relay, [self, relay, refreshed] {
        // If the model has gone, a ready future stands in for the second refresh, so the finishing
        // step still runs.
        const QFuture<void> remotes = self ? self->remoteManager().refresh() : QtFuture::makeReadyFuture();
        thenWhileAlive(remotes, relay, [refreshed] { refreshed->finish(); });
    });
    return refreshed->future();
}
