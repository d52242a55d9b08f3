// The remembered folder pairs: how each kind is drawn, and restoring a pair once both of
// its sides are found usable again.
#include <QFileInfo>
#include <QtConcurrentRun>

#include "Cloud/RemoteManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Gives each remembered pair its icon and colour, and brings a pair back after testing both sides.
// A restore checks left, then right, and passes both answers to one closing step, which either
// reports the problem or moves the panes and pairs them. Throughout, an empty optional means that
// side is usable and a string says why it isn't.
TwoPaneWindowModel::PairKindStyle TwoPaneWindowModel::pairKindStyle(PairKind kind)
{
    // There is no default case, so a compiler with switch warnings on points out a kind added
    // later. The return below the switch serves values outside the enum.
    switch (kind) {
    case PairKind::Pair:
        return { u"link.circle.fill"_s, u"Manually paired"_s, PairTint::Green };
    case PairKind::Move:
        return { u"arrow.right.doc.on.clipboard"_s, u"Last action: Move"_s, PairTint::Red };
    case PairKind::Merge:
        return { u"rectangle.stack.fill.badge.plus"_s, u"Last action: Merge"_s, PairTint::Accent };
    case PairKind::Relocate:
        return { u"arrow.up.right.square.fill"_s, u"Last action: Relocate"_s, PairTint::Indigo };
    case PairKind::SendHere:
        return { u"arrow.right.circle.fill"_s, u"Last action: Send here"_s, PairTint::Accent };
    case PairKind::Copy:
        return { u"doc.on.doc.fill"_s, u"Last action: Copy"_s, PairTint::Accent };
    case PairKind::Sync:
        return { u"arrow.left.arrow.right.circle.fill"_s, u"Last action: Sync (mirror)"_s, PairTint::Purple };
    }
    return { u"link.circle.fill"_s, u"Manually paired"_s, PairTint::Green };
}

TwoPaneWindowModel::PairTint TwoPaneWindowModel::pairKindTint(PairKind kind)
{
    return pairKindStyle(kind).tint;
}

// A dangling link counts as present. Only when nothing is at the path does it look for the reason:
// a missing drive or a missing folder.
std::optional<QString> TwoPaneWindowModel::localRestoreProblem(const QString &path)
{
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return std::nullopt;
    // An unplugged drive leaves its empty mount-point folder behind here, so the drive is
    // gone when its folder is no mount point, whatever exists there.
    QStringList roots = Platform::volumeRoots();
    // "/Volumes" is tested even where the platform doesn't list it, so a pair remembered with such
    // a path can still be reported as an unmounted drive.
    if (!roots.contains(u"/Volumes"_s))
        roots.prepend(u"/Volumes"_s);
    for (const QString &root : std::as_const(roots)) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (!path.startsWith(prefix))
            continue;
        // The first part below the root names the drive: "/Volumes/Ext/Work" leaves "Ext" and
        // "Work", and "/Volumes/Ext" is tested. The first root that matches decides, and the later
        // ones aren't tried.
        const QStringList parts = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
        const QString drive = parts.isEmpty() ? QString() : parts.first();
        if (!Platform::isDrivePresent(prefix + drive))
            return u"drive `"_s + QFileInfo(prefix + drive).fileName() + u"` isn't mounted"_s;
        break;
    }
    return u"folder no longer exists at this path"_s;
}

// A local path is answered at once with a finished future, so callers treat both sorts alike. For
// a cloud path the remote's name is looked up first, which saves an rclone run when the remote is
// no longer set up.
QFuture<std::optional<QString>> TwoPaneWindowModel::restoreProblem(const QString &path) const
{
    if (!isCloudPath(path))
        return QtFuture::makeReadyFuture(localRestoreProblem(path));
    // The first colon splits the remote from the path, so later colons stay part of the folder's
    // name.
    const qsizetype colon = path.indexOf(u':');
    const QString name = path.left(colon);
    // The list as it stands: a remote added or removed a moment ago counts as it is listed.
    if (!remoteNamed(name)) {
        return QtFuture::makeReadyFuture(std::optional<QString>(
            u"remote `"_s + name + u"` is no longer configured (Preferences → Accounts)"_s));
    }
    return rcloneProbe(name + u':' + path.mid(colon + 1));
}

QFuture<void> TwoPaneWindowModel::restorePair(const PairRecord &record)
{
    // The right side is tested only after the left one, whatever the left one said. The promise
    // goes with the steps: a window gone meanwhile leaves the returned future cancelled.
    auto restored = std::make_shared<QPromise<void>>();
    restored->start();
    // The record is copied into both steps because they run after this call has returned, when the
    // caller's reference may be gone. The shared promise is finished only after finishRestore, so
    // whoever waits on the future sees the panes already switched or the problem already shown.
    thenWhileAlive(restoreProblem(record.leftPath), this, [this, record, restored](std::optional<QString> left) {
        thenWhileAlive(
            restoreProblem(record.rightPath), this, [this, record, left, restored](std::optional<QString> right) {
                finishRestore(left, right, record);
                restored->finish();
            });
    });
    return restored->future();
}

// With a problem on either side it returns before touching a pane, so a failed restore leaves the
// window where it was.
void TwoPaneWindowModel::finishRestore(
    const std::optional<QString> &leftProblem, const std::optional<QString> &rightProblem, const PairRecord &record)
{
    if (leftProblem && rightProblem) {
        showToast(u"Can't restore this pair — both sides unavailable:\n• Left: "_s + *leftProblem + u"\n• Right: "_s
                + *rightProblem,
            ToastColor::Red);
        return;
    }
    if (leftProblem) {
        showToast(u"Can't restore this pair — left side unavailable: "_s + *leftProblem, ToastColor::Orange);
        return;
    }
    if (rightProblem) {
        showToast(u"Can't restore this pair — right side unavailable: "_s + *rightProblem, ToastColor::Orange);
        return;
    }
    setPaneFolder(Side::Left, record.leftPath);
    setPaneFolder(Side::Right, record.rightPath);
    setSelection(Side::Left, {});
    setSelection(Side::Right, {});
    reloadLeftPane();
    reloadRightPane();
    // The name test reads the panes' paths, so it has to follow the folder changes above. When it
    // passes, pairPanes records the pair as PairKind::Pair, whatever kind the restored record had.
    if (panesShareFolderName()) {
        pairPanes();
    } else {
        showToast(u"Loaded paths, but basenames differ — pair manually if you still want this pairing."_s,
            ToastColor::Accent);
    }
    Q_EMIT stateChanged();
}

// Drops every record with the same id, and an unknown id leaves the list as it was. The list is
// rebuilt and handed back whole, then saved.
void TwoPaneWindowModel::forgetPair(const PairRecord &record)
{
    QList<PairRecord> kept;
    for (const PairRecord &each : m_pairHistory.records()) {
        if (each.id() != record.id())
            kept.append(each);
    }
    m_pairHistory.setRecords(std::move(kept));
    m_pairHistory.save();
}

// One setter for several flags. The signal goes out only on a real change, so a view that writes
// back the value it was just told doesn't start a loop. The pointer must not be null.
void TwoPaneWindowModel::setPopoverShown(bool *flag, bool shown)
{
    if (*flag == shown)
        return;
    *flag = shown;
    Q_EMIT popoversChanged();
}
