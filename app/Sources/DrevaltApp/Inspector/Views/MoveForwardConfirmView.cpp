/*
 * Builds a fixed-width sheet that asks whether to move a folder to the drive and whether to keep
 * auto-syncing it, and answers through signals without moving anything. The payload supplies the
 * paths, size and applications in use. Whether auto-sync can be offered is decided once, in the
 * constructor, and the checkbox's enabled state then carries that decision for setKeepAutoSync,
 * autoSyncOffered and the value sent with confirmed. After construction the apps-in-use section is
 * what drives a new height, through fitHeight.
 */
#include "Inspector/Views/MoveForwardConfirmView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/MoveDestination.h"
#include "Inspector/Views/AppsInUseSectionView.h"
#include "Inspector/Views/ConfirmSheetParts.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Relocation/AutoSyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kAutoSyncRefusal = u"Auto-sync isn't available for this folder: Velmora doesn't watch system folders or "
                                 "your home's own top folders, such as Downloads."_s;

} // namespace

// The section must exist before its view, which takes it by reference. Unlike a sheet whose look
// depends on its switch, this one needs no later restyling, so the widgets get their final texts
// and colours here.
MoveForwardConfirmView::MoveForwardConfirmView(const Payload &payload, QWidget *parent)
    : QDialog(parent)
    , m_payload(payload)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Move to NVMe"_s);
    setFixedWidth(560);
    // Watches the row's own path, the folder about to be moved, and not the destination.
    m_section = new AppsInUseSection(payload.row.path, payload.appsInUse, payload.startTimes, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        InspectorPalette::symbolLabel(u"arrow.right.circle.fill"_s, 28, InspectorPalette::accent(this), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(u"Move to NVMe"_s, this);
    title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    auto *subtitle = new QLabel(payload.row.label, this);
    // A label containing markup characters is shown literally.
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
    // The destination keeps the folder's own name: "/data/Caches" with the parent "/drive/Moved"
    // gives "/drive/Moved/Caches". A path without a slash is used whole, as lastIndexOf returns
    // -1.
    const QString name = payload.row.path.mid(payload.row.path.lastIndexOf(u'/') + 1);
    m_from = ConfirmSheetParts::addValueRow(grid, 0, u"From"_s, payload.row.path, true, this);
    m_to = ConfirmSheetParts::addValueRow(grid, 1, u"To"_s, payload.destinationParent + u'/' + name, true, this);
    m_size = ConfirmSheetParts::addValueRow(grid, 2, u"Size"_s, MoveDestination::sizeText(payload.row.sizeBytes), false, this);
    column->addLayout(grid);
    column->addSpacing(14);

    m_sectionView = new AppsInUseSectionView(*m_section, this);
    column->addWidget(m_sectionView);

    auto *toggleBox = new QWidget(this);
    // The style sheet selects this name, so the tint does not spread to the labels and checkbox
    // inside. WA_StyledBackground is needed for a plain QWidget to paint it.
    toggleBox->setObjectName(u"autoSyncBox"_s);
    toggleBox->setAttribute(Qt::WA_StyledBackground);
    toggleBox->setStyleSheet(u"#autoSyncBox { background: "_s
        + InspectorPalette::css(InspectorPalette::faded(InspectorPalette::accent(this), 0.06))
        + u"; border-radius: 6px; }"_s);
    auto *toggleRow = new QHBoxLayout(toggleBox);
    toggleRow->setContentsMargins(10, 10, 10, 10);
    auto *toggleTexts = new QVBoxLayout;
    toggleTexts->setSpacing(2);
    auto *toggleTitle = new QLabel(u"Keep auto-syncing new files to NVMe"_s, toggleBox);
    toggleTitle->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    auto *toggleDetail =
        new QLabel(u"After this move, Velmora will watch the folder. New files apps write here will be "
                   "moved to NVMe in the background when no app is using them, so internal disk "
                   "doesn't fill back up."_s,
            toggleBox);
    toggleDetail->setWordWrap(true);
    toggleDetail->setFont(InspectorPalette::font(this, -1));
    toggleDetail->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    toggleTexts->addWidget(toggleTitle);
    toggleTexts->addWidget(toggleDetail);
    // The auto-sync rules refuse some folders (system folders, the home's own top folders such
    // as Downloads): for those the switch is off and cannot be turned on, and the sheet says why.
    const bool enrollable = AutoSyncManager::isSafeInternalPath(payload.row.path);
    m_autoSyncRefusal = new QLabel(kAutoSyncRefusal, toggleBox);
    m_autoSyncRefusal->setObjectName(u"autoSyncRefusal"_s);
    m_autoSyncRefusal->setWordWrap(true);
    m_autoSyncRefusal->setFont(InspectorPalette::font(this, -1));
    m_autoSyncRefusal->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::orange()));
    // The explicit visibility flag set here is also what autoSyncRefusal tests later.
    m_autoSyncRefusal->setVisible(!enrollable);
    toggleTexts->addWidget(m_autoSyncRefusal);
    toggleRow->addLayout(toggleTexts, 1);
    m_keepAutoSync = new QCheckBox(toggleBox);
    // Auto-sync starts switched on wherever it is allowed, so the user has to opt out. For a
    // refused folder the box is both unchecked and disabled, which makes confirmed carry false.
    m_keepAutoSync->setChecked(enrollable);
    m_keepAutoSync->setEnabled(enrollable);
    // The checkbox has no text, so the title beside it serves as its accessible name.
    m_keepAutoSync->setAccessibleName(toggleTitle->text());
    toggleRow->addWidget(m_keepAutoSync, 0, Qt::AlignTop);
    column->addWidget(toggleBox);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Otherwise Cancel would become the default button on gaining focus and Return would no longer
    // confirm.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(u"Move to NVMe"_s, this);
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // The queued call lets the direct handlers of changed finish first, so the height is taken
    // from the updated list.
    connect(m_section, &AppsInUseSection::changed, this, &MoveForwardConfirmView::fitHeight, Qt::QueuedConnection);
    connect(m_cancel, &QPushButton::clicked, this, &MoveForwardConfirmView::cancelled);
    // Reads the checkbox when clicked, not when the sheet was built.
    connect(m_confirm, &QPushButton::clicked, this, [this] { Q_EMIT confirmed(m_keepAutoSync->isChecked()); });
}

const MoveForwardConfirmView::Payload &MoveForwardConfirmView::payload() const
{
    return m_payload;
}

bool MoveForwardConfirmView::keepAutoSync() const
{
    return m_keepAutoSync->isChecked();
}

// Being disabled blocks only the user; setChecked would still work from code. This guard keeps a
// refused folder off, and the request is dropped silently.
void MoveForwardConfirmView::setKeepAutoSync(bool on)
{
    if (m_keepAutoSync->isEnabled())
        m_keepAutoSync->setChecked(on);
}

bool MoveForwardConfirmView::autoSyncOffered() const
{
    return m_keepAutoSync->isEnabled();
}

// isVisibleTo asks whether the label would show if the sheet were shown, so the reason can be read
// before the sheet appears. It is empty when auto-sync is allowed.
QString MoveForwardConfirmView::autoSyncRefusal() const
{
    return m_autoSyncRefusal->isVisibleTo(this) ? m_autoSyncRefusal->text() : QString();
}

AppsInUseSection &MoveForwardConfirmView::section()
{
    return *m_section;
}

AppsInUseSectionView *MoveForwardConfirmView::sectionView() const
{
    return m_sectionView;
}

QString MoveForwardConfirmView::fromText() const
{
    return m_from->text();
}

QString MoveForwardConfirmView::toText() const
{
    return m_to->text();
}

QString MoveForwardConfirmView::sizeText() const
{
    return m_size->text();
}

QPushButton *MoveForwardConfirmView::confirmButton() const
{
    return m_confirm;
}

QPushButton *MoveForwardConfirmView::cancelButton() const
{
    return m_cancel;
}

// The constructor sets only the width, so the height is fitted when the sheet is shown.
void MoveForwardConfirmView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitHeight();
}

void MoveForwardConfirmView::fitHeight()
{
    // The width is fixed: the height follows the wrapped texts and the apps-in-use list.
    QLayout *column = layout();
    // Forces pending layout changes through before measuring, so rows just added or removed are
    // counted.
    column->activate();
    // Wrapped text needs more height at a given width, so the layout is asked for its height at
    // the current one; the size hint is the fallback for a layout without such a dependence.
    setFixedHeight(
        column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height());
}

// QDialog::reject is not called, so the sheet stays open and sets no dialog result of its own.
void MoveForwardConfirmView::reject()
{
    // Escape is Cancel: the inspector closes the sheet.
    Q_EMIT cancelled();
}
