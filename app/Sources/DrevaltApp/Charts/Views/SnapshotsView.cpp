/*
 * Lists the local APFS snapshots and offers to delete them or to reclaim purgeable space. build()
 * creates the fixed widgets once; render() fills them from SnapshotManager, the relocated items
 * and the view's own flags, and runs again whenever the manager reports a change. The button slots
 * hand work to the manager with callbacks, which report through setStatus(); that renders and
 * emits stateChanged. Deletions wait for a confirmation alert, while the two reclaim actions start
 * at once and, on success, keep their busy flag until a refresh has finished.
 */
#include "Charts/Views/SnapshotsView.h"

#include <cmath>
#include <functional>

#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Foundation/SnapshotManager.h"
#include "Charts/SnapshotsPresentation.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;
namespace P = SnapshotsPresentation;

namespace
{

const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor secondary(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel *symbol(const QString &name, int points, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is made for the parent's device pixel ratio at this moment, so it is sharp on a
    // high-density screen.
    label->setPixmap(SymbolImage::pixmap(name, QSize(points, points), tint, parent->devicePixelRatioF()));
    label->setFixedWidth(points);
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

QLabel *text(const QString &content, qreal points, const QColor &colour, QWidget *parent, int weight = QFont::Normal)
{
    auto *label = new QLabel(content, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Otherwise QLabel guesses the format, and a volume name or error message that looks like
    // markup would be rendered instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void recolour(QLabel *label, const QColor &colour)
{
    // Starts from the label's own palette, so the other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

constexpr qreal kTitle3 = 15;
constexpr qreal kCallout = 12;
constexpr qreal kCaption = 10;
constexpr qreal kCaption2 = 9;

} // namespace

// The items come through a function that asks the shared store on every call, so a render sees the
// store's current content and not a copy from construction.
SnapshotsView::SnapshotsView(QWidget *parent)
    : SnapshotsView(
        SnapshotManager::shared(), [] { return RelocatedItemsStore::shared().items(); }, parent)
{
    // Connected here and not in the other constructor, which gets a bare function and so has no
    // signal to watch.
    connect(&RelocatedItemsStore::shared(),
        &RelocatedItemsStore::itemsChanged,
        this,
        &SnapshotsView::relocatedItemsChanged);
}

// The manager is used by reference for the view's whole life and has to outlive it. The items
// function is called during each render, more than once while the card shows, so it should be
// cheap.
SnapshotsView::SnapshotsView(SnapshotManager &manager, ItemsSource items, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_items(std::move(items))
{
    setMinimumSize(640, 480);
    // Before the connection and the first render(), as both rely on the widgets existing.
    build();
    connect(&m_manager, &SnapshotManager::changed, this, [this] {
        // The ceiling follows the reclaimable space.
        clampCustomReclaim();
        // After the clamp, because the footer's button and tooltip are worked out from the clamped
        // amount.
        render();
    });
    render();
}

SnapshotsView::~SnapshotsView() = default;

// Builds header, reclaim card, list and footer from top to bottom. Labels that depend on state
// start out empty and get their text in render(); a new one needs its line there too.
void SnapshotsView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 12);
    header->setSpacing(14);
    header->addWidget(symbol(u"externaldrive.badge.timemachine"_s, 30, accent(this), this), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    lines->addWidget(
        text(u"APFS Local Snapshots"_s, kTitle3, palette().color(QPalette::WindowText), this, QFont::Bold));
    m_destinationLine = text(QString(), kCallout, secondary(this), this);
    m_destinationLine->setObjectName(u"destinationLine"_s);
    m_destinationNote = text(QString(), kCaption, secondary(this), this);
    m_destinationNote->setObjectName(u"destinationNote"_s);
    m_destinationNote->setWordWrap(true);
    m_holding = text(QString(), kCaption, accent(this), this, QFont::Medium);
    m_holding->setObjectName(u"holding"_s);
    m_holding->setContentsMargins(0, 2, 0, 0);
    lines->addWidget(m_destinationLine);
    lines->addWidget(m_destinationNote);
    lines->addWidget(m_holding);
    header->addLayout(lines, 1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(u"refresh"_s);
    m_refresh->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    m_refresh->setToolTip(u"Re-list local snapshots and Time Machine state"_s);
    connect(m_refresh, &QToolButton::clicked, this, &SnapshotsView::refresh);
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    // Reclaim card.
    auto *cardHolder = new QWidget(this);
    // The card sits in a holder that carries the outer margins. Hiding the holder removes the
    // margins as well, where hiding just the card would leave a gap.
    auto *cardMargins = new QVBoxLayout(cardHolder);
    cardMargins->setContentsMargins(20, 0, 20, 12);
    m_card = new QFrame(cardHolder);
    m_card->setObjectName(u"reclaimCard"_s);
    const QColor tint = accent(this);
    // The selector names the card because a QLabel is a QFrame too: a plain QFrame rule would put
    // the background and border on the labels inside as well.
    m_card->setStyleSheet(
        u"QFrame#reclaimCard { background: rgba(%1,%2,%3,0.08); border: 1px solid rgba(%1,%2,%3,0.25);"
        u" border-radius: 8px; }"_s.arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
    auto *cardRow = new QHBoxLayout(m_card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(12);
    cardRow->addWidget(symbol(u"arrow.up.bin.fill"_s, 22, tint, m_card), 0, Qt::AlignTop);
    auto *cardLines = new QVBoxLayout;
    cardLines->setSpacing(3);
    m_cardTitle = text(QString(), 13, palette().color(QPalette::WindowText), m_card, QFont::Medium);
    m_cardTitle->setObjectName(u"cardTitle"_s);
    m_cardDetail = text(QString(), kCaption, secondary(this), m_card);
    m_cardDetail->setObjectName(u"cardDetail"_s);
    m_cardDetail->setWordWrap(true);
    cardLines->addWidget(m_cardTitle);
    cardLines->addWidget(m_cardDetail);
    cardRow->addLayout(cardLines, 1);
    cardRow->addSpacing(8);
    m_cardButton = new QPushButton(m_card);
    m_cardButton->setObjectName(u"reclaimPinned"_s);
    m_cardButton->setDefault(true);
    connect(m_cardButton, &QPushButton::clicked, this, &SnapshotsView::reclaimPinned);
    cardRow->addWidget(m_cardButton, 0, Qt::AlignTop);
    cardMargins->addWidget(m_card);
    column->addWidget(cardHolder);
    // Kept as a property so that renderCard() can find the holder and hide it together with its
    // margins.
    m_card->setProperty("holder", QVariant::fromValue<QObject *>(cardHolder));

    column->addWidget(divider(this));

    // The list.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"snapshotList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listBody = new QWidget(scroll);
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.4);
    // Automatic filling paints with the Window role, so the translucent Base colour is put into
    // that role below.
    listBody->setAutoFillBackground(true);
    QPalette listPalette = listBody->palette();
    listPalette.setColor(QPalette::Window, background);
    listBody->setPalette(listPalette);
    m_rows = new QVBoxLayout(listBody);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(listBody);
    column->addWidget(scroll, 1);

    column->addWidget(divider(this));

    // Footer.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(8);
    m_statusRow = new QWidget(this);
    auto *statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(6);
    statusLine->addWidget(symbol(u"info.circle.fill"_s, 12, accent(this), m_statusRow));
    m_statusText = text(QString(), kCaption, secondary(this), m_statusRow);
    m_statusText->setObjectName(u"statusMessage"_s);
    m_statusText->setWordWrap(true);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLine->addWidget(m_statusText, 1);
    auto *dismiss = new QToolButton(m_statusRow);
    dismiss->setObjectName(u"dismissStatus"_s);
    dismiss->setAutoRaise(true);
    dismiss->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, secondary(this)));
    connect(dismiss, &QToolButton::clicked, this, &SnapshotsView::dismissStatus);
    statusLine->addWidget(dismiss);
    footer->addWidget(m_statusRow);

    m_errorRow = new QWidget(this);
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(6);
    errorLine->addWidget(symbol(u"exclamationmark.triangle.fill"_s, 12, kRed, m_errorRow));
    m_errorText = text(QString(), kCaption, kRed, m_errorRow);
    m_errorText->setObjectName(u"lastError"_s);
    m_errorText->setWordWrap(true);
    errorLine->addWidget(m_errorText, 1);
    footer->addWidget(m_errorRow);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_deleteAll = new QPushButton(
        SymbolImage::icon(u"trash"_s, palette().color(QPalette::ButtonText)), u"Delete all backed-up"_s, this);
    m_deleteAll->setObjectName(u"deleteAll"_s);
    connect(m_deleteAll, &QPushButton::clicked, this, &SnapshotsView::requestDeleteAll);
    actions->addWidget(m_deleteAll, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    m_customLabel = text(u"Custom reclaim:"_s, kCaption, palette().color(QPalette::WindowText), this);
    m_customLabel->setToolTip(u"Manually choose how much purgeable space to free. Use this when you want a specific "
                              u"amount unrelated to past relocations — e.g. ahead of a macOS update."_s);
    actions->addWidget(m_customLabel, 0, Qt::AlignVCenter);
    // The row's spacing is 12, so the argument comes to 6 - 12 = -6, which draws the field closer
    // to its label. The unit after the field is treated the same way.
    actions->addSpacing(6 - actions->spacing());
    m_customField = new QDoubleSpinBox(this);
    m_customField->setObjectName(u"customReclaim"_s);
    m_customField->setLocale(QLocale());
    m_customField->setDecimals(1);
    // Any number may be typed; the clamp brings it into range at once.
    m_customField->setRange(0, 1e6);
    m_customField->setSingleStep(1);
    m_customField->setAlignment(Qt::AlignRight);
    m_customField->setMinimumWidth(60);
    m_customField->setValue(m_customReclaimGB);
    // Connected after the initial setValue(): that call would otherwise run setCustomReclaimGB()
    // and so render(), which needs m_reclaimNow, and that button is created further down.
    connect(m_customField, &QDoubleSpinBox::valueChanged, this, &SnapshotsView::setCustomReclaimGB);
    actions->addWidget(m_customField, 0, Qt::AlignVCenter);
    actions->addSpacing(6 - actions->spacing());
    actions->addWidget(text(u"GB"_s, kCaption, palette().color(QPalette::WindowText), this), 0, Qt::AlignVCenter);
    m_reclaimNow = new QPushButton(this);
    m_reclaimNow->setObjectName(u"reclaimNow"_s);
    m_reclaimNow->setDefault(true);
    connect(m_reclaimNow, &QPushButton::clicked, this, &SnapshotsView::reclaimCustom);
    actions->addWidget(m_reclaimNow, 0, Qt::AlignVCenter);
    footer->addLayout(actions);
    column->addLayout(footer);
}

double SnapshotsView::lastReclaimAtEpoch() const
{
    // A value that is missing or not a number reads as 0.
    return UserDefaults::shared().value(QString::fromUtf16(SnapshotManager::kLastReclaimKey)).toDouble();
}

std::vector<LocalSnapshot> SnapshotsView::backedUpSnapshots() const
{
    // Filtered from the manager's present list on each call and not cached, so the footer's count
    // and the deletion both work from the state of that moment.
    return P::backedUpSnapshots(m_manager.snapshots(), m_manager.destination());
}

qint64 SnapshotsView::pinnedBytesEstimate() const
{
    // Depends on the relocated items as well as on the time of the last reclaim, and is worked out
    // afresh each time, so two calls can differ.
    return P::pinnedBytesEstimate(m_items(), lastReclaimAtEpoch());
}

double SnapshotsView::customReclaimCeilingGB() const
{
    return P::customReclaimCeilingGB(m_manager.reclaimableBytes());
}

// Runs for every change in the spin box. The raw number is stored first and then clamped: with a
// ceiling of 80, typing 500 stores 500 and then 80, and the field is set back to 80.
void SnapshotsView::setCustomReclaimGB(double gigabytes)
{
    m_customReclaimGB = gigabytes;
    clampCustomReclaim();
    render();
}

void SnapshotsView::clampCustomReclaim()
{
    const double clamped = P::clampCustomReclaim(m_customReclaimGB, customReclaimCeilingGB());
    if (clamped != m_customReclaimGB)
        m_customReclaimGB = clamped;
    if (m_customField && m_customField->value() != m_customReclaimGB) {
        // Without the blocker, setValue() would emit valueChanged and lead back into
        // setCustomReclaimGB(), with a second clamp and render inside the first.
        const QSignalBlocker quiet(m_customField);
        m_customField->setValue(m_customReclaimGB);
    }
}

void SnapshotsView::relocatedItemsChanged()
{
    // Of the four parts just the card reads the items, but rendering all of them keeps a single
    // path for updates.
    render();
}

// Brings the whole view in line with the current state without tracking what changed, so it can be
// called at any time after build(). The rows are made anew each time, so pointers to row widgets
// must not be kept across a call.
void SnapshotsView::render()
{
    renderHeader();
    renderCard();
    renderRows();
    renderFooter();
}

void SnapshotsView::renderHeader()
{
    const std::optional<TimeMachineDestination> &destination = m_manager.destination();
    // Three cases: no destination, a destination without a backup, and one with a backup. Orange
    // marks the line that tells of the problem, the first line in the first case and the note in
    // the second. The labels are reused between renders, so every branch sets both colours, or an
    // earlier orange would remain.
    if (!destination) {
        m_destinationLine->setText(u"Time Machine destination not configured."_s);
        recolour(m_destinationLine, kOrange);
        m_destinationNote->setText(
            u"All local snapshots are local-only — deleting them loses state that isn't backed up anywhere."_s);
        recolour(m_destinationNote, secondary(this));
    } else {
        m_destinationLine->setText(u"Time Machine destination: "_s + destination->name
            + (destination->mountPoint.isEmpty() ? QString() : u" · "_s + destination->mountPoint));
        recolour(m_destinationLine, secondary(this));
        if (!destination->latestBackup) {
            m_destinationNote->setText(
                u"No TM backups detected yet — every local snapshot is treated as local-only."_s);
            recolour(m_destinationNote, kOrange);
        } else {
            m_destinationNote->setText(u"Latest TM backup: "_s
                + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short)
                      .string(*destination->latestBackup));
            recolour(m_destinationNote, secondary(this));
        }
    }
    const std::optional<qint64> &reclaimable = m_manager.reclaimableBytes();
    // An unknown size hides the line, which is different from a known size of 0 bytes.
    m_holding->setVisible(reclaimable.has_value());
    if (reclaimable)
        m_holding->setText(P::holdingText(*reclaimable, qsizetype(m_manager.snapshots().size())));
    m_refresh->setEnabled(!m_manager.isWorking());
}

void SnapshotsView::renderCard()
{
    const qint64 estimate = pinnedBytesEstimate();
    auto *holder = qobject_cast<QWidget *>(m_card->property("holder").value<QObject *>());
    // With nothing to reclaim the card disappears. The early return below leaves its old texts in
    // place, which does no harm as they are set again before it is next shown.
    holder->setVisible(estimate >= 1);
    if (estimate < 1)
        return;
    m_cardTitle->setText(P::cardTitle(estimate));
    m_cardDetail->setText(P::cardDetail(qsizetype(m_items().size())));
    if (m_isReclaimingPinned) {
        m_cardButton->setText(u"Reclaiming…"_s);
        m_cardButton->setIcon(
            SymbolImage::icon(u"arrow.triangle.2.circlepath"_s, palette().color(QPalette::ButtonText)));
    } else {
        m_cardButton->setText(u"Reclaim "_s + P::formatBytesRounded(estimate));
        m_cardButton->setIcon(QIcon());
    }
    m_cardButton->setToolTip(P::cardButtonTooltip(estimate));
    // Both conditions count: the flag stays up from the click until the refresh after the reclaim
    // has ended, so the button remains off even if the manager is idle between the two steps.
    m_cardButton->setEnabled(!m_manager.isWorking() && !m_isReclaimingPinned && estimate >= 1);
}

// Makes a row without a parent; adding it to the list's layout gives it one. The snapshot's backup
// state decides the symbol, colour, caption and explanation.
QWidget *SnapshotsView::makeRow(const LocalSnapshot &snapshot)
{
    auto *row = new QWidget;
    // The row's name holds the snapshot's name, while names inside it, such as "delete", recur
    // from row to row. A lookup for those has to start at the row.
    row->setObjectName(u"row:"_s + snapshot.name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(18, 10, 18, 10);
    line->setSpacing(12);
    const SnapshotBackupState state = snapshot.backupState(m_manager.destination());
    const P::StateLook look = P::stateLook(state);
    // States other than backed up and not backed up take the neutral secondary colour.
    const QColor colour = state == SnapshotBackupState::BackedUp ? kGreen
        : state == SnapshotBackupState::NotBackedUp              ? kOrange
                                                                 : secondary(this);
    auto *mark = symbol(look.symbol, 16, colour, row);
    mark->setObjectName(u"state"_s);
    // Wider than the 16 point symbol and the same in every row, so the texts beside it start at
    // one edge.
    mark->setFixedWidth(22);
    mark->setToolTip(P::rawValue(state));
    line->addWidget(mark, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *when = text(snapshot.relativeDateText(), 13, palette().color(QPalette::WindowText), row, QFont::Medium);
    when->setObjectName(u"when"_s);
    auto *name = text(QString(), 10, secondary(this), row);
    name->setObjectName(u"name"_s);
    QFont mono = monospacedFont();
    mono.setPointSizeF(10);
    name->setFont(mono);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name->setMinimumWidth(80);
    // Measured with the label's own metrics, so the monospaced font has to be set first. Names
    // wider than 420 pixels lose their middle and keep both ends; the tooltip has the whole name.
    name->setText(name->fontMetrics().elidedText(snapshot.name, Qt::ElideMiddle, 420));
    name->setToolTip(snapshot.name);
    auto *caption = text(look.caption, kCaption, colour, row);
    caption->setObjectName(u"caption"_s);
    lines->addWidget(when);
    lines->addWidget(name);
    lines->addWidget(caption);
    line->addLayout(lines, 1);

    // The early return leaves out the estimate and the delete button, so a system-update row
    // offers no way to start a deletion.
    if (snapshot.isSystemUpdate) {
        auto *badge = text(u"Required"_s, kCaption2, secondary(this), row);
        badge->setObjectName(u"required"_s);
        badge->setStyleSheet(u"QLabel { background: rgba(128,128,128,0.15); border-radius: 5px; padding: 3px 8px; }"_s);
        badge->setToolTip(
            u"System-update snapshots are required by macOS for updateability. Velmora refuses to delete them."_s);
        line->addWidget(badge, 0, Qt::AlignTop);
        return row;
    }
    // The same figure appears in every row that has one, and no label is made while the manager
    // has none.
    if (const std::optional<qint64> each = m_manager.estimatedBytesPerSnapshot()) {
        auto *estimate = text(u"~"_s + P::formatBytes(*each), 12, secondary(this), row, QFont::Medium);
        estimate->setObjectName(u"estimate"_s);
        estimate->setToolTip(u"macOS reports only the combined size of all local snapshots — this is that total split "
                             u"across them, so it's an estimate."_s);
        line->addWidget(estimate, 0, Qt::AlignTop);
    }
    auto *remove = new QPushButton(SymbolImage::icon(u"trash"_s, kRed), u"Delete"_s, row);
    remove->setObjectName(u"delete"_s);
    remove->setFlat(true);
    remove->setIconSize(QSize(11, 11));
    QFont small = remove->font();
    small.setPointSizeF(kCaption2);
    remove->setFont(small);
    remove->setStyleSheet(u"QPushButton { color: rgb(255,59,48); background: rgba(255,59,48,0.12); border: none;"
                          u" border-radius: 5px; padding: 3px 8px; }"_s);
    remove->setEnabled(!m_manager.isWorking());
    remove->setToolTip(look.explanation);
    // The snapshot is captured by value: the manager's list may be replaced while the row is on
    // screen, and a reference into it would then dangle.
    connect(remove, &QPushButton::clicked, this, [this, snapshot] { requestDelete(snapshot); });
    line->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

void SnapshotsView::renderRows()
{
    // Empties the layout completely, including dividers, messages and the stretch from the
    // previous pass, so nothing piles up over repeated renders.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Out of the view at once; deleted later, as a row's own button may be mid-click.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Without a parent the old row is no longer found as a child of this view, though it
            // lives on until the event loop deletes it.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget. The
        // stretch has no widget, so this is all there is to free for it.
        delete item;
    }
    const std::vector<LocalSnapshot> &snapshots = m_manager.snapshots();
    // The message about missing snapshots appears when the manager is idle. While it works, an
    // empty list may just not be loaded yet, so "Working…" stands alone.
    if (!snapshots.empty() || m_manager.isWorking()) {
        for (const LocalSnapshot &snapshot : snapshots) {
            m_rows->addWidget(makeRow(snapshot));
            m_rows->addWidget(divider(nullptr));
        }
    } else {
        auto *empty = text(u"No local snapshots found. macOS will create one on the next Time Machine cycle."_s,
            kCallout,
            secondary(this),
            nullptr);
        empty->setObjectName(u"emptyList"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setContentsMargins(0, 40, 0, 40);
        m_rows->addWidget(empty);
    }
    if (m_manager.isWorking()) {
        auto *working = text(u"Working…"_s, kCaption, secondary(this), nullptr);
        working->setObjectName(u"working"_s);
        working->setAlignment(Qt::AlignCenter);
        working->setContentsMargins(0, 12, 0, 12);
        m_rows->addWidget(working);
    }
    // Takes up the spare height below, so a short list stays at the top instead of spreading out.
    m_rows->addStretch(1);
}

void SnapshotsView::renderFooter()
{
    // No message hides the whole row, including its symbol and dismiss button; the error row
    // follows the manager's last error in the same way.
    m_statusRow->setVisible(m_statusMessage.has_value());
    m_statusText->setText(m_statusMessage.value_or(QString()));
    m_errorRow->setVisible(m_manager.lastError().has_value());
    m_errorText->setText(m_manager.lastError().value_or(QString()));
    const qsizetype backedUp = qsizetype(backedUpSnapshots().size());
    // Counts the snapshots that the button would delete, so a list with nothing but local-only
    // snapshots leaves it disabled.
    m_deleteAll->setEnabled(!m_manager.isWorking() && backedUp > 0);
    m_deleteAll->setToolTip(P::deleteAllTooltip(backedUp));
    if (m_isReclaimingCustom) {
        m_reclaimNow->setText(u"Reclaiming…"_s);
        m_reclaimNow->setIcon(
            SymbolImage::icon(u"arrow.triangle.2.circlepath"_s, palette().color(QPalette::ButtonText)));
    } else {
        m_reclaimNow->setText(u"Reclaim now"_s);
        m_reclaimNow->setIcon(SymbolImage::icon(u"bolt.fill"_s, palette().color(QPalette::ButtonText)));
    }
    // Amounts below 1 GB cannot be started: 0.9 leaves the button disabled, 1.0 enables it. The
    // flag covers the time until the closing refresh, as it does for the card.
    m_reclaimNow->setEnabled(!m_manager.isWorking() && !m_isReclaimingCustom && m_customReclaimGB >= 1);
    m_reclaimNow->setToolTip(P::customReclaimTooltip(m_customReclaimGB));
}

// The common end of the actions: stores the message, redraws, then signals, so a listener finds
// the widgets up to date. An empty optional hides the status row. Callers clear their busy flag
// first, because the render in here reads it.
void SnapshotsView::setStatus(const std::optional<QString> &message)
{
    m_statusMessage = message;
    render();
    Q_EMIT stateChanged();
}

void SnapshotsView::dismissStatus()
{
    setStatus(std::nullopt);
}

void SnapshotsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Those do not reload the list; being shown by the application does.
    if (!event->spontaneous())
        refresh();
}

void SnapshotsView::refresh()
{
    m_manager.refresh();
}

void SnapshotsView::requestDeleteAll()
{
    m_showDeleteAllConfirm = true;
    presentDeleteAll();
    // Sent once the flag is set and the alert is open, so a listener sees both.
    Q_EMIT stateChanged();
}

void SnapshotsView::requestDelete(const LocalSnapshot &snapshot)
{
    // Must be set before presentDelete(), which dereferences it to choose the alert's text.
    m_pendingDelete = snapshot;
    presentDelete();
    Q_EMIT stateChanged();
}

QMessageBox *SnapshotsView::presentedAlert() const
{
    // A closed alert may still exist for a moment until it is deleted, so being visible counts as
    // well as being there. If both were open, the one for deleting all would be returned.
    if (m_deleteAllAlert && m_deleteAllAlert->isVisible())
        return m_deleteAllAlert;
    if (m_deleteAlert && m_deleteAlert->isVisible())
        return m_deleteAlert;
    return nullptr;
}

namespace
{

// A window-modal question with "Cancel" (the default and escape answer) and a destructive
// "Delete"; `answered` gets whether "Delete" was chosen, however the alert was dismissed.
QMessageBox *confirmation(
    QWidget *parent, const QString &title, const QString &message, std::function<void(bool)> answered)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent);
    // The alert deletes itself on closing, so a caller must not rely on the returned pointer after
    // that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    // With both settings on Cancel, neither the Return key nor Escape deletes anything.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    // The parent is the connection's context, so no answer arrives once the view is gone. The
    // clicked button is compared by pointer, so any other way out counts as a refusal.
    QObject::connect(alert, &QMessageBox::finished, parent, [alert, confirm, answered = std::move(answered)] {
        answered(alert->clickedButton() == confirm);
    });
    // open() returns at once and does not wait for the user, which is why the answer comes through
    // the callback.
    alert->open();
    return alert;
}

} // namespace

void SnapshotsView::presentDeleteAll()
{
    m_deleteAllAlert = confirmation(this,
        u"Delete all backed-up snapshots?"_s,
        u"Removes every local snapshot that has already been archived to your Time Machine destination. "
        u"System-update snapshots and local-only snapshots (not yet on TM) are kept."_s,
        [this](bool confirmed) {
            // The flag is cleared and signalled for both answers, and before the deletion starts,
            // so listeners see the question as closed while the work runs.
            m_showDeleteAllConfirm = false;
            Q_EMIT stateChanged();
            if (confirmed)
                deleteAllBackedUp();
        });
}

void SnapshotsView::presentDelete()
{
    const P::StateLook look = P::stateLook(m_pendingDelete->backupState(m_manager.destination()));
    m_deleteAlert = confirmation(this, u"Delete this snapshot?"_s, look.explanation, [this](bool confirmed) {
        // Cleared at once: the deletion is not waited for.
        const std::optional<LocalSnapshot> pending = m_pendingDelete;
        // The copy taken above is what gets deleted; the member is emptied before the signal so
        // that listeners no longer see a pending snapshot.
        m_pendingDelete.reset();
        Q_EMIT stateChanged();
        if (confirmed && pending)
            deletePending(*pending);
    });
}

void SnapshotsView::deleteAllBackedUp()
{
    // Gathered when the user confirms and not when the question was asked. The list may have
    // changed in between and can even be empty, which is reported instead of passed on.
    const std::vector<LocalSnapshot> list = backedUpSnapshots();
    if (list.empty()) {
        setStatus(P::nothingToDeleteText());
        return;
    }
    // The number asked for is kept for the callback, so the message can set it against the number
    // deleted and the number of failures.
    const qsizetype listed = qsizetype(list.size());
    m_manager.deleteAll(list, this, [this, listed](const SnapshotManager::DeleteAllResult &result) {
        setStatus(P::deleteAllResult(result.deleted, listed, qsizetype(result.failures.size())));
    });
}

void SnapshotsView::deletePending(const LocalSnapshot &snapshot)
{
    m_manager.deleteSnapshot(snapshot, this, [this, snapshot](const SnapshotManager::DeleteResult &error) {
        // The result holds an error when there is one, so a true value means failure here. The
        // thinning results further down work the other way round.
        setStatus(error ? u"Delete failed: "_s + error->message() : u"Deleted "_s + snapshot.name);
    });
}

void SnapshotsView::reclaimPinned()
{
    // Asked again at the click, as the estimate may have changed since the button was drawn. The
    // amount is then kept for the final message, because the estimate can change again through the
    // reclaim itself.
    const qint64 amount = pinnedBytesEstimate();
    if (amount <= 0)
        return;
    // Raised and drawn before the call, so the button is disabled and reads "Reclaiming…" from the
    // start, and a callback that came back at once would still find the flag set and clear it.
    m_isReclaimingPinned = true;
    render();
    Q_EMIT stateChanged();
    m_manager.thinLocalSnapshots(amount, 4, this, [this, amount](const SnapshotManager::ThinResult &result) {
        // A false result means failure. There is no refresh in that case, so the flag has to be
        // cleared right here.
        if (!result) {
            m_isReclaimingPinned = false;
            setStatus(u"Reclaim failed: "_s + result.error().message());
            return;
        }
        const QString output = result.value();
        // The figures are reloaded before the result is shown, so message and numbers fit
        // together. refresh() is given no context object, so the callback checks through a
        // QPointer whether the view still exists.
        m_manager.refresh([self = QPointer<SnapshotsView>(this), output, amount] {
            if (!self)
                return;
            // Before setStatus(), whose render would otherwise draw the button as still busy.
            self->m_isReclaimingPinned = false;
            self->setStatus(P::pinnedReclaimResult(output, amount));
        });
    });
}

void SnapshotsView::reclaimCustom()
{
    // Decimal gigabytes, cut to whole bytes: 2.5 becomes 2,500,000,000.
    const auto amount = static_cast<qint64>(std::trunc(m_customReclaimGB * 1e9));
    // Separate from the card's flag, so just the button that was pressed changes its label; the
    // other one is held back by the manager's working state.
    m_isReclaimingCustom = true;
    render();
    Q_EMIT stateChanged();
    m_manager.thinLocalSnapshots(amount, 4, this, [this](const SnapshotManager::ThinResult &result) {
        if (!result) {
            m_isReclaimingCustom = false;
            setStatus(u"Thin failed: "_s + result.error().message());
            return;
        }
        const QString output = result.value();
        m_manager.refresh([self = QPointer<SnapshotsView>(this), output] {
            if (!self)
                return;
            // Cleared after the refresh and before the status is set, in the same order as in
            // reclaimPinned().
            self->m_isReclaimingCustom = false;
            // The amount as it reads now, not when the thin began.
            self->setStatus(P::customReclaimResult(output, self->m_customReclaimGB));
        });
    });
}
