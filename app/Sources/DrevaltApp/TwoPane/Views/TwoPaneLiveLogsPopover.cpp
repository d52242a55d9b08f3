/*
 * Shows the mover's log in a popup and rebuilds its list at each change. The constructor lays out
 * the header, an empty page and the list, connects the log's linesChanged signal to reload(), and
 * calls it once for lines that already exist. Copying and clearing are left to the window model.
 * Done and the closing keys go through done(), which hides the widget, and hideEvent() then emits
 * closed().
 */
#include "TwoPane/Views/TwoPaneLiveLogsPopover.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/MoverLog.h"
#include "TwoPane/Views/TwoPanePopoverStyle.h"

using namespace Qt::StringLiterals;

// Qt::Popup makes this a window of its own despite the parent, and Qt closes it at a press
// outside. That path bypasses done(), which is why closed() is emitted from hideEvent().
TwoPaneLiveLogsPopover::TwoPaneLiveLogsPopover(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent, Qt::Popup)
    , m_model(model)
{
    setObjectName(u"liveLogsPopover"_s);
    setMinimumSize(720, 420);
    resize(880, 420);
    const QColor secondary = InspectorPalette::secondary(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout *header = TwoPanePopoverStyle::headerRow(u"terminal"_s, u"Live transfer logs"_s, this);
    m_count = DrivesStyle::text({}, InspectorPalette::font(this, -2), secondary, this);
    m_count->setObjectName(u"liveLogsCount"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    QPushButton *copy = TwoPanePopoverStyle::smallButton(u"Copy all"_s, u"doc.on.doc"_s, u"liveLogsCopyAll"_s, this);
    QPushButton *clear = TwoPanePopoverStyle::smallButton(u"Clear"_s, u"trash"_s, u"liveLogsClear"_s, this);
    QPushButton *doneButton = TwoPanePopoverStyle::smallButton(u"Done"_s, {}, u"liveLogsDone"_s, this);
    // A default button answers Return from other widgets only inside a QDialog; in this plain
    // widget keyPressEvent() does that.
    doneButton->setDefault(true);
    connect(copy, &QPushButton::clicked, this, [this] { m_model.copyAllLogLines(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_model.clearLogLines(); });
    connect(doneButton, &QPushButton::clicked, this, &TwoPaneLiveLogsPopover::done);
    header->addWidget(copy);
    header->addWidget(clear);
    header->addWidget(doneButton);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    m_body = new QStackedWidget(this);
    // The order of the pages matters: this one gets index 0 and the list index 1, and reload()
    // switches by those numbers.
    m_body->addWidget(TwoPanePopoverStyle::emptyState(u"terminal"_s, u"No log lines yet."_s,
        u"Lines appear here as rsync runs, files transfer, and phases change. Enqueue a move to start populating."_s, m_body));

    m_list = new QListWidget(m_body);
    m_list->setObjectName(u"liveLogsList"_s);
    // Lets the view measure one row for all of them, which holds because reload() gives every item
    // the same height.
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setWordWrap(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QFont mono = monospacedFont();
    mono.setPointSize(11);
    m_list->setFont(mono);
    m_list->setStyleSheet(u"QListWidget::item { padding: 1px 12px; }"_s);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    connect(&m_model.moverLog(), &MoverLog::linesChanged, this, &TwoPaneLiveLogsPopover::reload);
    reload();
}

// Without a default label a compiler can warn when a new tint isn't handled; the final return
// covers values outside the enum.
QColor TwoPaneLiveLogsPopover::tint(TwoPaneWindowModel::LogTint tint) const
{
    using Tint = TwoPaneWindowModel::LogTint;
    switch (tint) {
    case Tint::Primary:
        return palette().color(QPalette::Text);
    case Tint::Red:
        return InspectorPalette::red();
    case Tint::Accent:
        return InspectorPalette::accent(this);
    case Tint::Secondary:
        return InspectorPalette::secondary(this);
    case Tint::Green:
        return InspectorPalette::green();
    case Tint::Purple:
        return TwoPanePopoverStyle::tint(TwoPaneWindowModel::PairTint::Purple, this);
    }
    return InspectorPalette::secondary(this);
}

void TwoPaneLiveLogsPopover::done()
{
    hide();
}

// Sees only keys that the focused child has left unhandled. Return and the keypad's Enter are
// separate key codes, so both are tested.
void TwoPaneLiveLogsPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        done();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TwoPaneLiveLogsPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

// Clearing the list deletes its items, so any selection is lost at each reload.
void TwoPaneLiveLogsPopover::reload()
{
    const std::deque<MoverLogLine> &lines = m_model.moverLog().lines();
    m_count->setText(TwoPaneWindowModel::logLineCount(qsizetype(lines.size())));
    // Has to be computed before clear(), while the list still holds the previous rows. With 40
    // rows shown and 41 lines in the log the view jumps to the end; with 40 of each it doesn't.
    // Any difference counts, a shorter log included.
    const bool grew = qsizetype(lines.size()) != m_list->count();
    m_list->clear();
    for (const MoverLogLine &line : lines) {
        // Passing the list as parent appends the item and hands over its ownership, so no
        // addItem() is needed.
        auto *item = new QListWidgetItem(MoverLog::formatLine(line), m_list);
        item->setForeground(tint(TwoPaneWindowModel::logLineTint(line)));
        // Keeps the text readable in full where the row cuts it.
        item->setToolTip(line.text);
        // A hint no wider than the view: the row takes the view's width and a long line is
        // cut in its middle instead of scrolling sideways.
        item->setSizeHint(QSize(1, m_list->fontMetrics().height() + 2));
    }
    m_body->setCurrentIndex(lines.empty() ? 0 : 1);
    if (grew && !lines.empty())
        m_list->scrollToBottom();
}
