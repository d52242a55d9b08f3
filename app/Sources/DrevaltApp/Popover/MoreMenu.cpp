/*
 * Builds the More panel's column as a list of pieces from a snapshot of the drive, cloud, job and
 * feature flags, and words the texts of the update, login and eject items. Small helpers make the
 * pieces; rows with special states are adjusted before they are wrapped and appended. The order of
 * the appends is the order on screen. Nothing here performs an action: a row only carries the
 * Action that identifies it. A change in the flags shows once the column is built again.
 */
#include "Popover/MoreMenu.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace MoreMenu
{

namespace
{

// Leaves the remaining fields at their defaults: enabled, not busy, not destructive, no tint.
// Callers that need otherwise change the returned row before passing it to rowPiece.
MenuRow plainRow(Action action, const QString &symbol, const QString &title)
{
    return MenuRow { action, symbol, title };
}

// The row carries its own title and symbol, so the piece's stay empty. Of the pieces built here,
// only those of kind Row have a row; check the kind, or the optional, before reading it.
Piece rowPiece(MenuRow row)
{
    return Piece { Piece::Kind::Row, std::move(row), {}, {} };
}

Piece dividerPiece()
{
    return Piece { Piece::Kind::Divider, std::nullopt, {}, {} };
}

} // namespace

std::vector<Piece> column(const Inputs &in)
{
    std::vector<Piece> pieces;
    pieces.push_back(Piece { Piece::Kind::SectionTitle, std::nullopt, u"Drive"_s, {} });
    // Transfer and Backup replace Choose Drive once a drive is marked; the two sets never show
    // together.
    if (in.driveMarked) {
        pieces.push_back(rowPiece(plainRow(Action::TransferDrive, u"arrow.left.arrow.right.square"_s, u"Transfer Drive\u2026"_s)));
        pieces.push_back(rowPiece(plainRow(Action::BackupDrive, u"externaldrive.badge.plus"_s, u"Backup Drive\u2026"_s)));
    } else {
        pieces.push_back(rowPiece(
            plainRow(Action::ChooseDrive, u"externaldrive.connected.to.line.below"_s, u"Choose Drive\u2026"_s)));
    }
    MenuRow remount = plainRow(Action::Remount, u"arrow.triangle.2.circlepath"_s, u"Remount NVMe"_s);
    remount.busy = in.remountBusy;
    // Off only while the marked drive is mounted or a remount is running. A mounted volume that is
    // not marked leaves it on, as does a marked drive that is not mounted.
    remount.enabled = !(in.driveMarked && in.driveMounted) && !in.remountBusy;
    pieces.push_back(rowPiece(remount));
    MenuRow eject = plainRow(Action::Eject, u"eject.fill"_s, u"Eject NVMe"_s);
    eject.busy = in.ejectBusy;
    // Depends on the mount alone, not on the mark, so an unmarked mounted volume can have both
    // Remount and Eject enabled.
    eject.enabled = in.driveMounted && !in.ejectBusy;
    eject.destructive = true;
    pieces.push_back(rowPiece(eject));
    MenuRow unpair = plainRow(Action::Unpair, u"externaldrive.badge.xmark"_s, u"Unpair External Drive\u2026"_s);
    unpair.destructive = true;
    pieces.push_back(rowPiece(unpair));
    // Dividers are added unconditionally. This works because each group between them keeps at
    // least one piece even with the optional rows left out, so two dividers never meet and none
    // ends the column.
    pieces.push_back(dividerPiece());

    MenuRow snapshots = plainRow(Action::LocalSnapshots, u"externaldrive.badge.timemachine"_s, u"Local Snapshots\u2026"_s);
    snapshots.tint = PopoverColour::Indigo;
    pieces.push_back(rowPiece(snapshots));
    MenuRow restorePoints = plainRow(Action::RestorePoints, u"clock.arrow.2.circlepath"_s, u"Restore Points\u2026"_s);
    restorePoints.tint = PopoverColour::Indigo;
    pieces.push_back(rowPiece(restorePoints));
    pieces.push_back(rowPiece(plainRow(Action::StorageInspector, u"magnifyingglass"_s, u"Storage Inspector\u2026"_s)));
    pieces.push_back(rowPiece(plainRow(Action::Apps, u"app.badge"_s, u"Apps\u2026"_s)));
    if (in.junkOpen)
        pieces.push_back(rowPiece(plainRow(Action::ZoziZore, u"tray.full"_s, u"Zozi Zore\u2026"_s)));
    pieces.push_back(rowPiece(plainRow(Action::UpdateFromDMG, u"arrow.down.app"_s, u"Update from DMG\u2026"_s)));
    pieces.push_back(rowPiece(plainRow(Action::Tier, u"rectangle.split.2x1"_s, u"Tier\u2026"_s)));
    pieces.push_back(rowPiece(plainRow(Action::Charts, u"chart.xyaxis.line"_s, u"Storage Charts\u2026"_s)));
    pieces.push_back(
        rowPiece(plainRow(Action::CloudAccounts, u"cloud"_s, countedTitle(u"Cloud Accounts"_s, in.cloudAccounts))));
    // Both device rows come and go together with the bridge.
    if (in.bridgeEnabled) {
        pieces.push_back(
            rowPiece(plainRow(Action::RuzodaDevices, u"laptopcomputer.and.arrow.down"_s, u"Devices (Ruzoda)\u2026"_s)));
        pieces.push_back(
            rowPiece(plainRow(Action::RuzodaActivity, u"dot.radiowaves.left.and.right"_s, u"Ruzoda Activity\u2026"_s)));
    }
    pieces.push_back(rowPiece(plainRow(
        Action::JobInsights, u"list.bullet.rectangle"_s, countedTitle(u"Job Insights"_s, in.jobsNeedingAttention))));
    pieces.push_back(dividerPiece());

    pieces.push_back(Piece { Piece::Kind::CloudSubmenu, std::nullopt, u"Optimise Cloud Storage Locally"_s,
        u"icloud.and.arrow.up"_s });
    pieces.push_back(dividerPiece());

    MenuRow intelligence =
        plainRow(Action::SwitchToIntelligence, u"apple.intelligence"_s, u"Switch to Intelligence view\u2026"_s);
    intelligence.tint = PopoverColour::Accent;
    pieces.push_back(rowPiece(intelligence));
    pieces.push_back(rowPiece(plainRow(Action::Settings, u"gearshape"_s, u"Settings\u2026"_s)));
    pieces.push_back(Piece { Piece::Kind::LegalSubmenu, std::nullopt, u"Legal"_s, u"doc.text.magnifyingglass"_s });
    pieces.push_back(dividerPiece());
    pieces.push_back(rowPiece(
        plainRow(Action::ShareExperience, u"bubble.left.and.text.bubble.right"_s, u"Share Your Experience\u2026"_s)));
    pieces.push_back(dividerPiece());
    pieces.push_back(Piece { Piece::Kind::MaintenanceSubmenu, std::nullopt, u"Setup & maintenance"_s,
        u"wrench.and.screwdriver"_s });
    return pieces;
}

// Adds the ellipsis itself, so the base must come without one. "Job Insights" with 3 gives "Job
// Insights (3)…"; zero or a negative count gives "Job Insights…".
QString countedTitle(const QString &base, int count)
{
    if (count > 0)
        return base + u" ("_s + QString::number(count) + u")\u2026"_s;
    return base + u"\u2026"_s;
}

const std::vector<LegalDocument> &legalDocuments()
{
    // Built once, on the first call, and then shared, which is why a reference can be returned.
    // Appending an entry moves the divider, since it sits before whichever document is last.
    static const std::vector<LegalDocument> documents {
        { u"Terms of Service"_s, u"TERMS-OF-SERVICE"_s },
        { u"Privacy Policy"_s, u"PRIVACY-POLICY"_s },
        { u"Disclaimer"_s, u"DISCLAIMER"_s },
        { u"Security Policy"_s, u"SECURITY-POLICY"_s },
        { u"Third-party notices"_s, u"THIRD-PARTY-NOTICES"_s },
    };
    return documents;
}

// A running check outranks a known update and is the one state that disables the item. An update
// is announced only together with its version, because the title needs the number.
UpdateItem updateItem(bool checking, bool updateAvailable, const std::optional<QString> &manifestVersion)
{
    if (checking)
        return { u"Checking for updates\u2026"_s, u"hourglass"_s, false };
    if (updateAvailable && manifestVersion)
        return { u"Update available: v"_s + *manifestVersion, u"arrow.down.circle.fill"_s, true };
    return { u"Check for updates"_s, u"arrow.down.circle"_s, true };
}

QString updateCheckMessage(
    bool updateAvailable, const std::optional<QString> &manifestVersion, const std::optional<QString> &error)
{
    // A found update outranks an error, so a check that reports both still names the new version.
    if (updateAvailable && manifestVersion)
        return u"Update available: v"_s + *manifestVersion + u"."_s;
    if (error)
        return u"Couldn't check: "_s + *error;
    return u"You're on the latest version."_s;
}

QString startAtLoginTitle(bool enabled)
{
    return enabled ? u"Start at login  \u2713"_s : u"Start at login  \u2717"_s;
}

QString startAtLoginSymbol(bool enabled)
{
    return enabled ? u"checkmark.circle.fill"_s : u"xmark.circle"_s;
}

QString startAtLoginMessage(bool enabled)
{
    return enabled ? u"Velmora will start at login."_s : u"Velmora will no longer start at login."_s;
}

// Joined with line breaks; the empty string makes the blank line before the closing paragraph. The
// path is appended rather than filled into a placeholder, so a "%1" in a volume's name stays as it
// is.
QString ejectMessage(const QString &drivePath)
{
    return QStringList {
        u"This will:"_s,
        u"  \u2022 Pause automatic actions"_s,
        u"  \u2022 Quit Xcode, Simulator, Docker, OrbStack, JetBrains IDEs"_s,
        u"  \u2022 Unmount "_s + drivePath,
        QString(),
        u"The drive can then be safely disconnected. The service stays running and will detect when NVMe is "
        u"reconnected."_s,
    }.join(u'\n');
}

} // namespace MoreMenu
