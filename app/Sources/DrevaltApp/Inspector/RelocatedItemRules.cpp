/*
 * Maps an item's integrity verdict and auto-sync policy to the buttons, warnings and texts shown
 * for it. The functions hold no state and decide by value alone, but they depend on each other's
 * groupings: the severe warnings cover the verdicts that cannot be moved back, and the delete
 * message has a text for each verdict that can be deleted. A new verdict therefore has to be
 * placed in all of them.
 */
#include "Inspector/RelocatedItemRules.h"

using namespace Qt::StringLiterals;

namespace RelocatedItemRules
{

using Integrity = RelocatedItem::Integrity;

// Missing and Empty are left out because the drive then holds no data to bring back.
bool moveBackOffered(Integrity integrity)
{
    return integrity == Integrity::Intact || integrity == Integrity::Orphaned
        || integrity == Integrity::LayoutMismatch;
}

// Orphaned is in both lists: its only copy can be restored or given up. Intact and LayoutMismatch
// items can only be moved back.
bool deleteOffered(Integrity integrity)
{
    return integrity == Integrity::Orphaned || integrity == Integrity::Missing || integrity == Integrity::Empty;
}

std::optional<Warning> warning(Integrity integrity)
{
    switch (integrity) {
    case Integrity::Intact:
        return std::nullopt;
    case Integrity::Orphaned:
        return Warning { u"No symlink at the original location — data lives only on NVMe. Move back will restore it "
                         "to the original path."_s,
            u"exclamationmark.triangle.fill"_s,
            false };
    case Integrity::Missing:
        return Warning {
            u"Data missing on NVMe — can't move back. Reconnect the drive or check the path manually."_s,
            u"xmark.octagon.fill"_s,
            true
        };
    case Integrity::Empty:
        return Warning {
            u"NVMe folder is empty. The data was likely deleted outside Velmora."_s, u"xmark.octagon.fill"_s, true
        };
    case Integrity::LayoutMismatch:
        return Warning { u"NVMe path doesn't match the expected layout — moving back will still work, but the "
                         "on-disk structure may have been edited manually."_s,
            u"exclamationmark.triangle.fill"_s,
            false };
    }
    // Reached only by a value that is none of the enumerators; it then shows no warning.
    return std::nullopt;
}

// The item's own verdict takes precedence, so missing links are mentioned only for an otherwise
// intact copy. An orphaned item with 3 missing links shows just the orphaned text.
std::optional<Warning> warning(const RelocatedItem &item)
{
    if (std::optional<Warning> verdict = warning(item.integrity); verdict || item.linksMissing <= 0)
        return verdict;
    // Verb and noun change together: 1 gives "1 file has", 3 gives "3 files have".
    const QString files =
        item.linksMissing == 1 ? u"1 file has"_s : QString::number(item.linksMissing) + u" files have"_s;
    return Warning { files
            + u" no link at the original location — their data lives only on NVMe. Move back will restore them to "
              "the original path."_s,
        u"exclamationmark.triangle.fill"_s,
        false };
}

QString deleteConfirmationMessage(const std::optional<RelocatedItem> &item)
{
    if (!item)
        return {};
    const MoveManifest &m = item->manifest;
    // A source of "/home/a/Videos" is shown as "(Videos)".
    const QString name = u"("_s + m.src.mid(m.src.lastIndexOf(u'/') + 1) + u")"_s;
    switch (item->integrity) {
    // Of the three deletable verdicts, this is the one where real data is lost, so its text alone
    // says that the step cannot be undone.
    case Integrity::Orphaned:
        return name + u" — the data on NVMe at "_s + m.finalDst
            + u" will be permanently deleted, and the stored manifest is removed. There is no symlink at the "
              "original location to restore. This cannot be undone."_s;
    case Integrity::Missing:
        return name + u" — only the dangling symlink at "_s + m.src
            + u" and the stored manifest will be removed. The NVMe path was already empty / missing."_s;
    case Integrity::Empty:
        return name + u" — the empty NVMe folder at "_s + m.finalDst
            + u", the original symlink, and the stored manifest will all be removed."_s;
    // These verdicts are refused by deleteOffered(), so they get the refusal text below rather
    // than a description of a deletion.
    case Integrity::Intact:
    case Integrity::LayoutMismatch:
        break;
    }
    return u"Delete isn't available for this item."_s;
}

// A disabled policy still counts as enrolled: it shows Paused, which a click resumes, while a
// folder without a policy is offered enrolment.
SyncIconState syncIconState(const std::optional<AutoSyncPolicy> &policy)
{
    if (!policy)
        return SyncIconState::NotEnrolled;
    return policy->enabled ? SyncIconState::On : SyncIconState::Paused;
}

// The icon names and the texts of helpText() follow the same three states, so a new state needs an
// entry in both.
QString symbol(SyncIconState state)
{
    switch (state) {
    case SyncIconState::NotEnrolled:
        return u"arrow.triangle.2.circlepath.circle"_s;
    case SyncIconState::On:
        return u"arrow.triangle.2.circlepath.circle.fill"_s;
    case SyncIconState::Paused:
        return u"pause.circle.fill"_s;
    }
    return {};
}

QString helpText(SyncIconState state)
{
    switch (state) {
    case SyncIconState::NotEnrolled:
        return u"Enrol this folder in NVMe auto-sync. Opens Move to NVMe with auto-sync pre-armed."_s;
    case SyncIconState::On:
        return u"Auto-sync is ON. Click to pause."_s;
    case SyncIconState::Paused:
        return u"Auto-sync is paused. Click to resume."_s;
    }
    return {};
}

} // namespace RelocatedItemRules
