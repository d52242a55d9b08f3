/*
 * Shows the model's pair history as a list of rows that can be restored, pinned or forgotten, with
 * a button that clears the unpinned ones. The view keeps no list of its own: its buttons call the
 * history or the model, and the history's recordsChanged signal makes it throw away its whole body
 * and build a new one. Restoring is the exception, as it closes the popover first and leaves the
 * work to a later turn of the event loop.
 */
#include "TwoPane/Views/TwoPaneRecentPairsPopover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/RelativeDateFormatter.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/Views/TwoPanePopoverStyle.h"

using namespace Qt::StringLiterals;

TwoPaneRecentPairsPopover::TwoPaneRecentPairsPopover(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"recentPairsPopover"_s);
    setMinimumWidth(360);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Connected with this as the context, so the connection ends with the popover. The column has
    // to exist before the first rebuild, which adds the body to it.
    connect(&m_model.pairHistory(), &PairHistory::recordsChanged, this, &TwoPaneRecentPairsPopover::rebuild);
    rebuild();
}

// Closes the popover, then restores on the next pass of the event loop, when the click that led
// here has finished. The lambda takes its own copy of the record because the reference may point
// into a row's click handler, which is destroyed along with its button.
void TwoPaneRecentPairsPopover::restore(const PairRecord &record)
{
    m_model.setPopoverShown(&m_model.showRecentPairs, false);
    // The restore outlives the popover, which goes as it closes.
    QPointer<TwoPaneWindowModel> model(&m_model);
    // The model, not the popover, is the timer's context, so the call still runs once the popover
    // is gone and is dropped if the model goes first.
    QTimer::singleShot(0, &m_model, [model, record] {
        if (model)
            model->restorePair(record);
    });
}

// Replaces everything below the outer column. It runs once from the constructor and again on each
// recordsChanged, so anything held only in the old widgets, such as the scroll position, is lost.
void TwoPaneRecentPairsPopover::rebuild()
{
    if (m_body) {
        m_column->removeWidget(m_body);
        // Deletion waits for the event loop because the change may come from a click on a button
        // inside this very body, and deleting the sender during its own signal would crash. Until
        // then, the old body is still a child of the popover, so a search by object name can find
        // both old and new widgets.
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<PairRecord> &records = m_model.pairHistory().records();
    const QColor secondary = InspectorPalette::secondary(this);

    QHBoxLayout *header = TwoPanePopoverStyle::headerRow(u"clock.arrow.circlepath"_s, u"Recent pairings"_s, m_body);
    header->addStretch(1);
    // False for an empty list as well as for one where all pairs are pinned, so the button appears
    // only when there is something to clear.
    const bool anyUnpinned = std::any_of(records.begin(), records.end(), [](const PairRecord &r) { return !r.isPinned; });
    if (anyUnpinned) {
        auto *clear = new QPushButton(u"Clear recent"_s, m_body);
        clear->setObjectName(u"recentPairsClear"_s);
        clear->setFlat(true);
        clear->setCursor(Qt::PointingHandCursor);
        clear->setFont(InspectorPalette::font(this, -2));
        clear->setStyleSheet(u"QPushButton { color: %1; border: none; }"_s.arg(InspectorPalette::css(InspectorPalette::accent(this))));
        clear->setToolTip(
            u"Remove the unpinned (LRU) recent pairings. Pinned pairings — the ones with the orange wash — are kept; use their per-row × to forget those."_s);
        connect(clear, &QPushButton::clicked, this, [this] { m_model.pairHistory().clearUnpinned(); });
        header->addWidget(clear);
    }
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(m_body));

    if (records.isEmpty()) {
        QLabel *empty = DrivesStyle::text(u"No pairings yet. Pair two folders and they'll appear here."_s,
            InspectorPalette::font(this, -2), secondary, m_body);
        empty->setObjectName(u"recentPairsEmpty"_s);
        empty->setWordWrap(true);
        empty->setContentsMargins(20, 20, 20, 20);
        column->addWidget(empty);
    } else {
        auto *scroll = new QScrollArea(m_body);
        scroll->setObjectName(u"recentPairsList"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *rows = new QWidget(scroll);
        auto *rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(0);
        for (const PairRecord &record : records) {
            rowColumn->addWidget(makeRow(record, rows));
            rowColumn->addWidget(InspectorPalette::separatorLine(rows));
        }
        // Takes up spare height, so a few rows stay at the top instead of spreading out.
        rowColumn->addStretch(1);
        scroll->setWidget(rows);
        scroll->setMaximumHeight(320);
        // A short list is shown whole and a long one scrolls: rows needing 150 pixels give a
        // minimum of 150, rows needing 900 give 320. The rows must all be added by now, or the
        // hint would be too small.
        scroll->setMinimumHeight(std::min(320, rows->sizeHint().height()));
        column->addWidget(scroll);
    }
    m_column->addWidget(m_body);
    setFixedWidth(420);
    // Fits the surrounding window to the new content, which may be taller or shorter than before.
    // With no parent the popover is its own window() and is left alone.
    if (QWidget *top = window(); top != this)
        top->adjustSize();
}

// Builds one row: a wide restore button holding two lines of labels, then the pin and forget
// buttons. The click handlers capture the record by value, since the history's list can change
// while the row still exists.
QWidget *TwoPaneRecentPairsPopover::makeRow(const PairRecord &record, QWidget *parent)
{
    const QColor secondary = InspectorPalette::secondary(this);
    const QColor orange = InspectorPalette::orange();
    auto *row = new QWidget(parent);
    row->setObjectName(u"recentPairRow"_s);
    row->setProperty("pairId", record.id());
    row->setProperty("pinnedWash", record.isPinned);
    if (record.isPinned) {
        // A plain child widget doesn't paint its palette's Window colour unless this is set, so
        // the wash would not show.
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, InspectorPalette::faded(orange, 0.05));
        row->setPalette(palette);
    }
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 8, 14, 8);
    line->setSpacing(10);

    auto *restoreButton = new QPushButton(row);
    restoreButton->setObjectName(u"recentPairRestore"_s);
    restoreButton->setFlat(true);
    restoreButton->setCursor(Qt::PointingHandCursor);
    restoreButton->setStyleSheet(u"QPushButton { border: none; text-align: left; }"_s);
    restoreButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The labels sit in a layout inside the button, which has no text of its own.
    auto *label = new QVBoxLayout(restoreButton);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    const TwoPaneWindowModel::PairKindStyle style = TwoPaneWindowModel::pairKindStyle(record.kind);
    QLabel *kind = InspectorPalette::symbolLabel(style.symbol, 11, TwoPanePopoverStyle::tint(style.tint, this), restoreButton);
    kind->setObjectName(u"recentPairKind"_s);
    kind->setProperty("symbol", style.symbol);
    kind->setToolTip(style.tooltip);
    first->addWidget(kind);
    QLabel *title = TwoPanePopoverStyle::elidedLine(
        record.displayName(), InspectorPalette::font(this, 0, QFont::Medium), palette().color(QPalette::WindowText), restoreButton);
    title->setObjectName(u"recentPairTitle"_s);
    first->addWidget(title, 1);
    if (record.isPinned) {
        first->addWidget(InspectorPalette::symbolLabel(u"pin.fill"_s, 9, orange, restoreButton));
        QLabel *pinned = DrivesStyle::text(u"Pinned"_s, InspectorPalette::font(this, -3, QFont::DemiBold), orange, restoreButton);
        pinned->setObjectName(u"recentPairPinned"_s);
        first->addWidget(pinned);
    } else {
        // Pinned rows show a badge in place of the time. The time is measured against the model's
        // clock and written once, so it stays as it is until the next rebuild.
        RelativeDateFormatter relative;
        relative.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
        QLabel *when = DrivesStyle::text(relative.localizedString(record.lastUsedAt, m_model.now()),
            InspectorPalette::font(this, -3), secondary, restoreButton);
        when->setObjectName(u"recentPairWhen"_s);
        first->addWidget(when);
    }
    label->addLayout(first);
    QFont mono = monospacedFont();
    mono.setPointSize(10);
    QLabel *paths = TwoPanePopoverStyle::elidedLine(record.displayPaths(), mono, secondary, restoreButton);
    paths->setObjectName(u"recentPairPaths"_s);
    label->addWidget(paths);
    // Finds the labels by walking the button's children, so a label added to it must be created
    // above this loop. The kind symbol is left out so that it still gets the pointer and can show
    // its tooltip.
    for (QLabel *each : restoreButton->findChildren<QLabel *>()) {
        // The whole rectangle is the button: clicks go through the labels to it.
        if (each->objectName() != u"recentPairKind"_s)
            each->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // QPushButton works out its size from its own text and icon, not from a layout placed inside
    // it. Without this minimum the two lines could be squeezed or cut off.
    restoreButton->setMinimumHeight(label->sizeHint().height());
    connect(restoreButton, &QPushButton::clicked, this, [this, record] { restore(record); });
    line->addWidget(restoreButton, 1);

    auto *pin = new QToolButton(row);
    pin->setObjectName(u"recentPairPin"_s);
    pin->setAutoRaise(true);
    pin->setIcon(SymbolImage::icon(record.isPinned ? u"pin.slash"_s : u"pin"_s, record.isPinned ? orange : secondary));
    pin->setToolTip(record.isPinned
            ? u"Unpin — this pair will follow the normal recency cap (oldest unpinned drops off after 20 new pairs)."_s
            : u"Pin — this pair stays in the list forever, surviving the recency cap. Pinned pairs sort to the top."_s);
    // The new state is the opposite of the one this row was built with: a pinned record sends
    // false, an unpinned one true. This relies on the row being rebuilt after a change, since the
    // captured copy is never updated.
    connect(pin, &QToolButton::clicked, this, [this, record] { m_model.pairHistory().setPinned(record, !record.isPinned); });
    line->addWidget(pin);

    auto *forget = new QToolButton(row);
    forget->setObjectName(u"recentPairForget"_s);
    forget->setAutoRaise(true);
    forget->setIcon(SymbolImage::icon(u"xmark.circle.fill"_s, secondary));
    forget->setToolTip(u"Forget this pair"_s);
    // Goes through the model, unlike pinning and clearing, which call the history directly.
    connect(forget, &QToolButton::clicked, this, [this, record] { m_model.forgetPair(record); });
    line->addWidget(forget);
    return row;
}
