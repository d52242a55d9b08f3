/*
 * Builds a fixed-width confirmation sheet from a payload and reports the answer through signals,
 * leaving the move and the closing of the sheet to the receiver. The constructor creates the
 * widgets once; refresh then restyles those that depend on the force switch or on the shared
 * auto-sync policies. Changes to either run refresh and then fitHeight, in that order, because
 * showing or hiding a notice alters the height needed. The getters read the widgets, so they
 * return what the sheet displays.
 */
#include "Inspector/Views/MoveBackConfirmView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/MoveDestination.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/Views/AppsInUseSectionView.h"
#include "Inspector/Views/ConfirmSheetParts.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/AutoSyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

// A notice with its own bottom padding, so a hidden notice leaves no gap.
QWidget *padded(QWidget *notice, QWidget *parent)
{
    // The bottom margin belongs to the holder, so callers must hide the holder and not the notice
    // inside it.
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 14);
    column->addWidget(notice);
    return holder;
}

} // namespace

// The payload is copied into m_payload because refresh needs the source path long after
// construction. The section is created before its view, which takes it by reference, and refresh
// comes last because it uses nearly every widget made here.
MoveBackConfirmView::MoveBackConfirmView(const Payload &payload, QWidget *parent)
    : QDialog(parent)
    , m_payload(payload)
{
    const MoveManifest &m = payload.item.manifest;
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Move back to internal disk"_s);
    setFixedWidth(560);
    // The holders that matter are those of the drive copy, which the move back reads.
    m_section = new AppsInUseSection(m.finalDst, payload.appsInUse, payload.startTimes, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        InspectorPalette::symbolLabel(u"arrow.uturn.left.circle.fill"_s, 28, InspectorPalette::accent(this), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(u"Move back to internal disk"_s, this);
    title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    // Takes the text after the last slash: "/data/Caches" gives "Caches". With no slash,
    // lastIndexOf returns -1 and the whole path is used.
    auto *subtitle = new QLabel(m.src.mid(m.src.lastIndexOf(u'/') + 1), this);
    // Keeps a folder name that looks like markup from being rendered as rich text.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addSpacing(14);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    m_from = ConfirmSheetParts::addValueRow(grid, 0, u"From"_s, m.finalDst, true, this);
    m_to = ConfirmSheetParts::addValueRow(grid, 1, u"To"_s, m.src, true, this);
    // The manifest holds the size in KiB while sizeText takes bytes, hence the conversion.
    m_size = ConfirmSheetParts::addValueRow(
        grid, 2, u"Size"_s, MoveDestination::sizeText(bytesFromKiB(m.srcSizeKB)), false, this);
    column->addLayout(grid);
    column->addSpacing(14);

    m_newFiles = ConfirmSheetParts::notice(u"doc.badge.plus"_s,
        InspectorPalette::blue(),
        newFilesTitle(payload.newFileCount, payload.newFileBytes),
        u"These files were created on internal disk after the relocation. They'll be included in the move back."_s,
        this,
        &m_newFilesTitle);
    // From here the member points to the holder, so setVisible and the isHidden test in
    // newFilesText cover notice and padding together. m_newFilesTitle still points to the label
    // inside.
    m_newFiles = padded(m_newFiles, this);
    column->addWidget(m_newFiles);
    // Decided once, as the count comes from the payload and does not change while the sheet is
    // open.
    m_newFiles->setVisible(payload.newFileCount > 0);

    m_autoSync = ConfirmSheetParts::notice(u"circle.slash"_s,
        InspectorPalette::grey(),
        u"Auto-sync is currently active for this folder"_s,
        u"Moving back will turn off the watcher. New files written here will stay on internal disk."_s,
        this);
    // Wrapped like the notice above, but its visibility is left to refresh, since a policy can
    // change while the sheet is open.
    m_autoSync = padded(m_autoSync, this);
    column->addWidget(m_autoSync);

    m_sectionView = new AppsInUseSectionView(*m_section, this, kAppsHint);
    column->addWidget(m_sectionView);

    m_forceBox = new QWidget(this);
    // The name is what the "#forceBox" selector in refresh matches, which keeps the border off the
    // child widgets. A plain QWidget needs WA_StyledBackground to paint a style sheet background.
    m_forceBox->setObjectName(u"forceBox"_s);
    m_forceBox->setAttribute(Qt::WA_StyledBackground);
    auto *forceRow = new QHBoxLayout(m_forceBox);
    forceRow->setContentsMargins(10, 10, 10, 10);
    forceRow->setSpacing(10);
    m_forceSymbol = new QLabel(m_forceBox);
    forceRow->addWidget(m_forceSymbol, 0, Qt::AlignTop);
    auto *forceTexts = new QVBoxLayout;
    forceTexts->setSpacing(2);
    auto *forceTitle = new QLabel(u"Force move back"_s, m_forceBox);
    forceTitle->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    auto *forceDetail = new QLabel(
        u"Skip the apps-in-use check and always overwrite internal-side files with the NVMe copy on conflict. The "
        "folder tree is still merged — files on internal that aren't on NVMe are kept. Use when the apps-in-use "
        "probe is wrong or the destination has stale stubs you want replaced."_s,
        m_forceBox);
    forceDetail->setWordWrap(true);
    forceDetail->setFont(InspectorPalette::font(this, -2));
    forceDetail->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    forceTexts->addWidget(forceTitle);
    forceTexts->addWidget(forceDetail);
    forceRow->addLayout(forceTexts, 1);
    forceRow->addSpacing(8);
    m_force = new QCheckBox(m_forceBox);
    // The checkbox has no text of its own, so assistive tools get the title beside it.
    m_force->setAccessibleName(forceTitle->text());
    forceRow->addWidget(m_force, 0, Qt::AlignTop);
    column->addWidget(m_forceBox);
    column->addSpacing(14);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // An auto-default button becomes the default when focused; turning that off keeps Return on
    // the confirm button.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Queued so that the height is measured after the direct handlers of the same signal have run.
    connect(m_section, &AppsInUseSection::changed, this, &MoveBackConfirmView::fitHeight, Qt::QueuedConnection);
    connect(m_force, &QCheckBox::toggled, this, [this] {
        refresh();
        fitHeight();
    });
    // The manager is shared and can outlive the sheet; passing this as context ends the connection
    // when the sheet is destroyed.
    connect(&AutoSyncManager::shared(), &AutoSyncManager::policiesChanged, this, [this] {
        refresh();
        fitHeight();
    });
    connect(m_cancel, &QPushButton::clicked, this, &MoveBackConfirmView::cancelled);
    // The switch is read at the moment of the click, so the signal carries its latest state.
    connect(m_confirm, &QPushButton::clicked, this, [this] { Q_EMIT confirmed(m_force->isChecked()); });
    refresh();
}

// Only a count of exactly 1 drops the "s": 1 gives "1 new file (…)", 0 gives "0 new files (…)".
QString MoveBackConfirmView::newFilesTitle(int count, qint64 bytes)
{
    return QString::number(count) + u" new file"_s + (count == 1 ? QString() : u"s"_s) + u" ("_s
        + MoveDestination::sizeText(bytes) + u") added since the original move"_s;
}

// Derives everything from the current switch and policy and keeps no earlier state, so it can be
// called repeatedly. It does not resize the sheet; callers follow it with fitHeight when the sheet
// may already be on screen.
void MoveBackConfirmView::refresh()
{
    const bool force = m_force->isChecked();
    // A paused policy still has a watcher to turn off.
    const bool autoSyncActive = AutoSyncManager::shared().policy(m_payload.item.manifest.src).has_value();
    m_autoSync->setVisible(autoSyncActive);
    // Forcing skips the apps-in-use check, so the section view is told to step back while the
    // switch is on.
    m_sectionView->setSuppressed(force);
    const QColor orange = InspectorPalette::orange();
    m_forceSymbol->setPixmap(SymbolImage::icon(u"bolt.shield.fill"_s, force ? orange : InspectorPalette::secondary(this))
                                 .pixmap(18, 18));
    // Forcing turns the box from grey to orange and strengthens it: the fill goes from 0.05 to
    // 0.08 and the border from 0.15 to 0.35.
    m_forceBox->setStyleSheet(u"#forceBox { background: "_s
        + InspectorPalette::css(InspectorPalette::faded(force ? orange : InspectorPalette::grey(), force ? 0.08 : 0.05))
        + u"; border: 1px solid "_s
        + InspectorPalette::css(InspectorPalette::faded(force ? orange : InspectorPalette::grey(), force ? 0.35 : 0.15))
        + u"; border-radius: 6px; }"_s);
    m_confirm->setText(force ? u"Force move back"_s : u"Move back"_s);
    const QColor tint = force ? orange : InspectorPalette::accent(this);
    m_confirm->setStyleSheet(u"QPushButton { background: "_s + InspectorPalette::css(tint)
        + u"; color: white; border-radius: 5px; padding: 4px 12px; }"_s);
}

const MoveBackConfirmView::Payload &MoveBackConfirmView::payload() const
{
    return m_payload;
}

bool MoveBackConfirmView::forceMoveBack() const
{
    return m_force->isChecked();
}

// A real change fires toggled, which restyles and resizes the sheet; setting the value it already
// has does nothing.
void MoveBackConfirmView::setForceMoveBack(bool on)
{
    m_force->setChecked(on);
}

AppsInUseSection &MoveBackConfirmView::section()
{
    return *m_section;
}

AppsInUseSectionView *MoveBackConfirmView::sectionView() const
{
    return m_sectionView;
}

QString MoveBackConfirmView::fromText() const
{
    return m_from->text();
}

QString MoveBackConfirmView::toText() const
{
    return m_to->text();
}

QString MoveBackConfirmView::sizeText() const
{
    return m_size->text();
}

QString MoveBackConfirmView::newFilesText() const
{
    // isHidden reports the notice's own flag, so the answer is right even before the sheet is on
    // screen, when isVisible would be false.
    return m_newFiles->isHidden() ? QString() : m_newFilesTitle->text();
}

bool MoveBackConfirmView::showsAutoSyncNotice() const
{
    return !m_autoSync->isHidden();
}

QPushButton *MoveBackConfirmView::confirmButton() const
{
    return m_confirm;
}

QPushButton *MoveBackConfirmView::cancelButton() const
{
    return m_cancel;
}

void MoveBackConfirmView::showEvent(QShowEvent *event)
{
    // The constructor calls refresh but not fitHeight, so the sheet gets its fitted height here.
    QDialog::showEvent(event);
    fitHeight();
}

void MoveBackConfirmView::fitHeight()
{
    QLayout *column = layout();
    // Applies pending layout changes now; otherwise a notice just shown or hidden might not be
    // counted in the height below.
    column->activate();
    // Wrapped labels make the height depend on the width, which is fixed at 560; the plain size
    // hint serves a layout without that dependence.
    setFixedHeight(
        column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height());
}

// The base method is not called, so Escape leaves the sheet open until the receiver of cancelled
// closes it.
void MoveBackConfirmView::reject()
{
    Q_EMIT cancelled();
}
