// The Moved and Offloaded rows: apps that live on the drive behind a link, and apps archived
// there. Every button that needs the drive follows whether it is mounted now.
#include "AppsWindow/Views/AppTabRows.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCatalogue/AppOffloader.h"
#include "AppsWindow/AppRowRules.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppIconCache.h"
#include "AppsWindow/Views/AppRowParts.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/ElidedLabel.h"

using namespace Qt::StringLiterals;
using namespace AppRowParts;

namespace
{

bool existsAt(const QString &path)
{
    // A link counts by itself: a dangling one still names a place the user can see.
    const QFileInfo info(path);
    return info.exists();
}

} // namespace

// Everything but the age line is settled here from the entry and the state as they are now;
// showAge() later rewords that line alone. A change in mounting, busy work or moving back
// therefore needs a new row.
MovedAppRow::MovedAppRow(AppsWindowState &state, const RelocatedAppEntry &entry, bool isMovingBack, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
{
    setObjectName(entry.id.toString(QUuid::WithoutBraces));
    // One call decides the enabling and help texts together, from the entry, the move under way,
    // the drive's presence and the offloader's busy key, so the buttons below cannot disagree
    // about the situation.
    const AppRowRules::MovedControls controls =
        AppRowRules::movedControls(entry, isMovingBack, state.serviceStatusPathExists(), state.offloader().busyKey());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    QLabel *iconLabel = nullptr;
    // Tests the copy on the drive, not the original path. With the drive away the row still
    // appears, with a symbol and a tooltip in place of the icon.
    if (existsAt(entry.nvmePath)) {
        // The bundle's own icon, read from the drive copy now: the file icon cache answers a
        // blank page until its lookup lands (and a folder's icon after), and gives no notice.
        iconLabel = icon(AppIconCache::shared().icon(entry.nvmePath), 32, this);
    } else {
        iconLabel = symbolIcon(u"externaldrive.badge.questionmark"_s, 32, this);
        iconLabel->setToolTip(AppRowRules::missingBundleTooltip(entry.displayName));
    }
    row->addWidget(iconLabel, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(nameLabel(entry.displayName, this));
    nameRow->addWidget(installLocationMark(entry.originalPath, this));
    // An entry whose framework yields no text gets no chip at all, rather than an empty one.
    if (const std::optional<QString> chipText = AppRowRules::updateChipText(entry.updateFramework))
        nameRow->addWidget(chip(*chipText, 9, QFont::Medium, InspectorPalette::secondary(this), 0.10, this));
    if (entry.hasUnresolvedExternalModification)
        nameRow->addWidget(chip(u"Reinstalled by vendor"_s, 9, QFont::DemiBold, InspectorPalette::orange(), 0.18, this));
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addWidget(line(AppRowRules::identityText(entry.bundleID, entry.originalPath), -3, QFont::Normal,
        InspectorPalette::secondary(this), this, Qt::ElideMiddle, true));
    // Kept in a member because showAge() rewrites it as time passes.
    m_age = line(AppRowRules::movedLine(entry, QDateTime::currentDateTime()), -3, QFont::Normal,
        InspectorPalette::secondary(this), this, Qt::ElideMiddle);
    column->addWidget(m_age);
    if (isMovingBack)
        column->addWidget(progressLine(QString::fromUtf16(AppRowRules::kRestoringToApplications), -3, this));
    // The text column takes all spare width, so a narrow window shortens its elided lines before
    // it squeezes the buttons.
    row->addLayout(column, 1);
    row->addSpacing(8);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    trailing->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // sizeKB counts units of 1024 bytes and is turned into bytes for sizeText(): 2048 becomes
    // 2097152.
    trailing->addWidget(fixedText(AppRowRules::sizeText(entry.sizeKB * 1024), -2, palette().color(QPalette::WindowText), this),
        0, Qt::AlignRight);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_open = button(u"Open"_s, u"arrow.up.right.square"_s, controls.openHelp, this);
    m_open->setEnabled(controls.openEnabled);
    // Captures its own copy of the path, so the handler does not reach into the row, which may be
    // replaced as the state changes. With &state as the context object, the connection also ends
    // if the state is destroyed first.
    connect(m_open, &QPushButton::clicked, &state, [&state, path = entry.originalPath] { state.openApp(path); });
    m_moveBack = button(u"Move back"_s, u"arrow.up.to.line"_s, QString(), this);
    m_moveBack->setEnabled(controls.moveBackEnabled);
    // `entry` is a reference parameter, but capturing it by value copies the whole entry, so the
    // click does not depend on the caller's object still existing. The buttons below do the same.
    connect(m_moveBack, &QPushButton::clicked, &state, [&state, entry] { state.moveBack(entry); });
    m_offload = button(u"Offload"_s, u"tray.and.arrow.down"_s, controls.offloadHelp, this);
    if (controls.offloadBusy)
        setBusy(m_offload, u"Offloading…"_s);
    // Set after setBusy(), so the rules' answer is the one that stands whatever setBusy() did to
    // the button.
    m_offload->setEnabled(controls.offloadEnabled);
    connect(m_offload, &QPushButton::clicked, &state, [&state, entry] { state.offloadRelocated(entry); });
    m_uninstall = button(u"Uninstall"_s, u"trash"_s, controls.uninstallHelp, this, true);
    m_uninstall->setEnabled(controls.uninstallEnabled);
    connect(m_uninstall, &QPushButton::clicked, &state, [&state, entry] { state.uninstallRelocated(entry); });
    for (QPushButton *b : { m_open, m_moveBack, m_offload, m_uninstall })
        buttons->addWidget(b);
    trailing->addLayout(buttons);
    row->addLayout(trailing);
}

OffloadedAppRow::OffloadedAppRow(AppsWindowState &state, const std::optional<QString> &bundlePath,
    const OffloadRecord &record, bool isRestoring, QWidget *parent)
    : QWidget(parent)
    , m_record(record)
{
    setObjectName(record.id);
    // Read once, so the reconnect hint and both buttons agree: when the hint shows, Restore and
    // Remove are disabled.
    const bool drivePresent = state.serviceStatusPathExists();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    // The optional is tested before it is dereferenced. No path and a path with nothing there both
    // end in the box symbol.
    if (bundlePath && existsAt(*bundlePath))
        row->addWidget(icon(AppIconCache::shared().icon(*bundlePath), 36, this));
    else
        row->addWidget(symbolIcon(u"shippingbox"_s, 36, this));

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(line(record.displayName, 0, QFont::Medium, palette().color(QPalette::WindowText), this));
    m_age = line(AppRowRules::offloadedLine(record, QDateTime::currentDateTime()), -2, QFont::Normal,
        InspectorPalette::secondary(this), this);
    column->addWidget(m_age);
    if (!drivePresent)
        column->addWidget(line(QString::fromUtf16(AppRowRules::kReconnectToRestore), -3, QFont::Normal,
            InspectorPalette::orange(), this));
    row->addLayout(column, 1);
    // The size comes from the record, not from the disk, so it can be shown with the drive away.
    row->addWidget(fixedText(AppRowRules::sizeText(AppRowRules::archiveSize(record)), -2, palette().color(QPalette::WindowText), this));

    m_restore = button(u"Restore"_s, u"tray.and.arrow.up"_s, AppRowRules::restoreHelp(record.displayName), this);
    if (isRestoring)
        setBusy(m_restore, u"Restoring…"_s);
    // Needs both conditions: a mounted drive with a restore running still gives a disabled button,
    // as does an idle row with no drive. Remove follows the same test, so an archive cannot be
    // removed from this row while it is being restored.
    m_restore->setEnabled(!isRestoring && drivePresent);
    connect(m_restore, &QPushButton::clicked, &state, [&state, record] { state.restoreRecord(record); });
    row->addWidget(m_restore);
    m_remove = button(u"Remove"_s, u"trash"_s, AppRowRules::removeOffloadedHelp(record.displayName), this, true);
    m_remove->setEnabled(!isRestoring && drivePresent);
    connect(m_remove, &QPushButton::clicked, &state, [&state, record] { state.requestRemoveOffloaded(record); });
    row->addWidget(m_remove);
}

// The caller supplies the time, so one tick can give every row the same `now`.
void MovedAppRow::showAge(const QDateTime &now)
{
    const QString text = AppRowRules::movedLine(m_entry, now);
    // Compares the full text, since what is drawn may be cut short. Wording that has not changed
    // leaves the label alone and costs no repaint.
    if (text != m_age->fullText())
        m_age->setFullText(text);
}

// Rewords only the age; the reconnect hint and the buttons stay as the constructor set them.
void OffloadedAppRow::showAge(const QDateTime &now)
{
    const QString text = AppRowRules::offloadedLine(m_record, now);
    if (text != m_age->fullText())
        m_age->setFullText(text);
}
