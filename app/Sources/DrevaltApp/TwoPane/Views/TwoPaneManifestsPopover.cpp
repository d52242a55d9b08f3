/*
 * Lists the move manifests on disk as they were when the widget was created. The constructor loads
 * them into m_manifests and then builds either an empty state or a scrolling column with a row
 * from makeRow() for each. The phase style supplied by the window model decides a row's label, its
 * colour and whether it offers Revert or Delete. The buttons only pass requests on to the model,
 * and closing also goes through it, by way of setPopoverShown().
 */
#include "TwoPane/Views/TwoPaneManifestsPopover.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Formatters.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverTexts.h"
#include "TwoPane/Views/TwoPanePopoverStyle.h"

using namespace Qt::StringLiterals;

TwoPaneManifestsPopover::TwoPaneManifestsPopover(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"manifestsPopover"_s);
    setMinimumSize(520, 320);
    resize(600, 320);
    // Read now and not again: the popover is an inventory of the moment it opened.
    ManifestStore::shared();
    // Loaded before any widget is built, because the count, the empty check and the rows all read
    // this one list and so agree with each other.
    m_manifests = ManifestStore::loadAll();

    const QColor secondary = InspectorPalette::secondary(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout *header = TwoPanePopoverStyle::headerRow(u"list.bullet.rectangle"_s, u"All manifests"_s, this);
    QLabel *count = DrivesStyle::text(u"(%1)"_s.arg(m_manifests.size()), InspectorPalette::font(this, -2), secondary, this);
    count->setObjectName(u"manifestsCount"_s);
    header->addWidget(count);
    header->addStretch(1);
    QPushButton *refresh = TwoPanePopoverStyle::smallButton(u"Refresh"_s, u"arrow.clockwise"_s, u"manifestsRefresh"_s, this);
    QPushButton *done = TwoPanePopoverStyle::smallButton(u"Done"_s, {}, u"manifestsDone"_s, this);
    connect(refresh, &QPushButton::clicked, this, [this] { m_model.refreshManifests(); });
    // The address of the flag tells the model which popover is meant; the widget doesn't hide
    // itself.
    connect(done, &QPushButton::clicked, this, [this] { m_model.setPopoverShown(&m_model.showManifests, false); });
    header->addWidget(refresh);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    if (m_manifests.empty()) {
        QWidget *empty = TwoPanePopoverStyle::emptyState(u"tray"_s, u"No manifests on disk."_s,
            u"Manifests persist for failed, cancelled, and waiting-for-drive moves. Completed ones are cleaned up automatically."_s,
            this);
        empty->setObjectName(u"manifestsEmpty"_s);
        // layout() is used without a check, so the widget that emptyState() returns must have a
        // layout.
        empty->layout()->setContentsMargins(0, 30, 0, 30);
        column->addWidget(empty, 1);
        // The header is complete at this point and no scroll area is made. Setup that should apply
        // with and without manifests belongs above this branch.
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"manifestsList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the rows follow the width of the viewport. With the horizontal scroll bar off, they
    // need this so that long paths are elided and errors wrap instead of running out of view.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the width left for the rows the same, however many there
    // are.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rows = new QWidget(scroll);
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    for (const MoveManifest &manifest : m_manifests) {
        rowColumn->addWidget(makeRow(manifest, rows));
        rowColumn->addWidget(InspectorPalette::separatorLine(rows));
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
    rowColumn->addStretch(1);
    // The scroll area takes ownership of the widget. Its layout must be installed before this
    // call, or the rows would not show.
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
}

// The reference points into this widget and is valid only while the widget lives.
const std::vector<MoveManifest> &TwoPaneManifestsPopover::manifests() const
{
    return m_manifests;
}

void TwoPaneManifestsPopover::keyPressEvent(QKeyEvent *event)
{
    if (TwoPanePopoverStyle::isDoneKey(event)) {
        m_model.setPopoverShown(&m_model.showManifests, false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Builds one entry from top to bottom: phase, name and start time; the destination; an error if
// there is one; then progress, actions and the short id. The row belongs to the given parent, and
// the caller adds it to a layout.
QWidget *TwoPaneManifestsPopover::makeRow(const MoveManifest &manifest, QWidget *parent)
{
    const QColor secondary = InspectorPalette::secondary(this);
    const TwoPaneWindowModel::ManifestPhaseStyle style = TwoPaneWindowModel::manifestPhaseStyle(manifest.phase);
    auto *row = new QWidget(parent);
    row->setObjectName(u"manifestRow"_s);
    // All rows share one object name, so this property is what tells them apart.
    row->setProperty("manifestId", manifest.id);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel *phase = DrivesStyle::text(
        style.label, InspectorPalette::font(this, -2, QFont::DemiBold), TwoPanePopoverStyle::tint(style.tint, this), row);
    phase->setObjectName(u"manifestPhase"_s);
    first->addWidget(phase);
    first->addWidget(DrivesStyle::text(u"·"_s, InspectorPalette::font(this, -2), secondary, row));
    // Only the last part of the source path is shown: /data/Games gives Games, while a path ending
    // in a slash would give an empty name. The stretch of 1 lets the name take the free width and
    // pushes the start time to the right edge.
    QLabel *name = TwoPanePopoverStyle::elidedLine(QFileInfo(manifest.src).fileName(),
        InspectorPalette::font(this, -1, QFont::Medium), palette().color(QPalette::WindowText), row);
    name->setObjectName(u"manifestName"_s);
    first->addWidget(name, 1);
    const QString started = Formatters::dateTimeFormatter(DateTimeFormatter::Style::Short, DateTimeFormatter::Style::Short)
                                .string(manifest.startedAt);
    first->addWidget(DrivesStyle::text(started, InspectorPalette::font(this, -3), secondary, row));
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(4);
    second->addWidget(InspectorPalette::symbolLabel(u"arrow.right"_s, 9, secondary, row));
    QFont mono = monospacedFont();
    mono.setPointSize(10);
    second->addWidget(TwoPanePopoverStyle::elidedLine(manifest.finalDst, mono, secondary, row), 1);
    column->addLayout(second);

    // A missing error and an empty one are treated alike, and neither leaves a blank line in the
    // row.
    if (manifest.lastError && !manifest.lastError->isEmpty()) {
        QLabel *error = DrivesStyle::text(MoverTexts::shownFailureMessage(manifest.src, manifest.lastError),
            InspectorPalette::font(this, -3), InspectorPalette::red(), row);
        error->setObjectName(u"manifestError"_s);
        error->setWordWrap(true);
        error->setContentsMargins(0, 1, 0, 0);
        column->addWidget(error);
    }

    auto *last = new QHBoxLayout;
    last->setContentsMargins(0, 1, 0, 0);
    last->setSpacing(12);
    // The fraction is the one stored in the manifest, so a move that is still running doesn't
    // advance it here.
    QLabel *percent = DrivesStyle::text(TwoPaneWindowModel::manifestPercent(manifest.fractionAtLastWrite),
        InspectorPalette::font(this, -3), secondary, row);
    percent->setObjectName(u"manifestPercent"_s);
    last->addWidget(percent);
    // Worked out against the model's clock while the row is built; the text doesn't change as time
    // passes.
    last->addWidget(DrivesStyle::text(TwoPaneWindowModel::manifestUpdatedText(manifest.updatedAt, m_model.now()),
        InspectorPalette::font(this, -3), secondary, row));
    last->addStretch(1);
    // Revert and Delete are decided separately, so a row can have both, one or neither.
    if (style.canRevert) {
        auto *revert = new QPushButton(u"Revert"_s, row);
        revert->setObjectName(u"manifestRevert"_s);
        revert->setIcon(SymbolImage::icon(u"arrow.uturn.backward"_s, secondary));
        revert->setFont(InspectorPalette::font(this, -3, QFont::DemiBold));
        revert->setToolTip(
            u"Move this folder back to its original location. Refuses if anything new exists at the source path."_s);
        // The lambda holds its own copy of the manifest, so the click doesn't depend on the
        // referenced list element still existing.
        connect(revert, &QPushButton::clicked, this, [this, manifest] { m_model.revertManifest(manifest); });
        last->addWidget(revert);
    }
    if (style.canDelete) {
        auto *remove = new QToolButton(row);
        remove->setObjectName(u"manifestDelete"_s);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolImage::icon(u"trash"_s, secondary));
        remove->setToolTip(u"Delete this manifest from disk. Doesn't touch the moved data."_s);
        // Deleting needs just the id, so only that is copied into the lambda.
        connect(remove, &QToolButton::clicked, this, [this, id = manifest.id] { m_model.deleteManifest(id); });
        last->addWidget(remove);
    }
    QLabel *shortID = DrivesStyle::text(
        TwoPaneWindowModel::manifestShortID(manifest.id), InspectorPalette::font(this, -3), InspectorPalette::faded(secondary, 0.7), row);
    shortID->setObjectName(u"manifestShortID"_s);
    // Lets the id be selected with the mouse and copied.
    shortID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    last->addWidget(shortID);
    column->addLayout(last);
    return row;
}
