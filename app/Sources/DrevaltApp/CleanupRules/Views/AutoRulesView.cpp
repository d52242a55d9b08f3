/*
 * Shows the generated rules in up to three sections, with the state of the scan above them and the
 * switches below. Clicks go to the store or the coordinator, and the view redraws itself from
 * their change signals, not from the click handlers. After a rule's status changes, the rules file
 * is written as well. The suggest-only box is the exception: its state lives in the user defaults
 * and is read again whenever the view is shown.
 */
#include "CleanupRules/Views/AutoRulesView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/Views/PlainLabel.h"
#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kFallbackSubtitle = u"Velmora finds safe space to reclaim and keeps your Mac tidy."_s;
const QString kOpenRulesEditor = u"velmora.openRulesEditor"_s;

// The key is the coordinator's own constant, so the box and the coordinator cannot drift apart on
// its spelling.
QString proposeOnlyKey()
{
    return QString::fromUtf16(CleanupCoordinator::kProposeOnlyKey);
}

QFont headline(const QWidget *widget)
{
    return InspectorPalette::font(widget, 0, QFont::Bold);
}

} // namespace

// The store and the coordinator are held by reference and not owned, so both must outlive the
// view.
AutoRulesView::AutoRulesView(GeneratedRulesStore &store, CleanupCoordinator &coordinator, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_coordinator(coordinator)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    QLabel *symbol = InspectorPalette::symbolLabel(u"wand.and.stars"_s, 18, InspectorPalette::accent(this), this);
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = PlainLabel::make(u"Auto Rules"_s, InspectorPalette::font(this, 4, QFont::Bold), this);
    title->setObjectName(u"title"_s);
    titles->addWidget(title);
    m_subtitle = PlainLabel::make(QString(), font(), this);
    m_subtitle->setObjectName(u"subtitle"_s);
    m_subtitle->setWordWrap(true);
    PlainLabel::setSecondary(m_subtitle);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_spinner = new ActivityIndicator(16, this);
    m_spinner->setObjectName(u"spinner"_s);
    header->addWidget(m_spinner, 0, Qt::AlignTop);
    m_rescan = new QToolButton(this);
    m_rescan->setObjectName(u"rescan"_s);
    m_rescan->setAutoRaise(true);
    m_rescan->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, InspectorPalette::accent(this)));
    m_rescan->setToolTip(u"Re-scan now"_s);
    m_rescan->setAccessibleName(u"Re-scan now"_s);
    connect(m_rescan, &QToolButton::clicked, this, [this] { m_coordinator.run(); });
    header->addWidget(m_rescan, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"rulesScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so long reasons wrap; with the horizontal bar off,
    // anything wider could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listArea = new QWidget(scroll);
    m_list = new QVBoxLayout(m_listArea);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(14);
    scroll->setWidget(m_listArea);
    column->addWidget(scroll, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    footer->setSpacing(12);
    const QFont small = InspectorPalette::font(this, -2);
    m_proposeOnly = new QCheckBox(u"Suggest only — never apply automatically"_s, this);
    m_proposeOnly->setObjectName(u"proposeOnly"_s);
    m_proposeOnly->setFont(small);
    connect(m_proposeOnly, &QCheckBox::toggled, this, &AutoRulesView::setProposeOnly);
    footer->addWidget(m_proposeOnly);
    footer->addStretch(1);
    m_pause = new QPushButton(this);
    m_pause->setObjectName(u"pause"_s);
    m_pause->setFont(small);
    // The state is read at the click, not when connecting. The button's text is left alone here
    // and follows through isPausedChanged.
    connect(m_pause, &QPushButton::clicked, this, [this] { m_coordinator.setPaused(!m_coordinator.isPaused()); });
    footer->addWidget(m_pause);
    auto *editor = new QPushButton(u"Open Rule Editor…"_s, this);
    editor->setObjectName(u"openRuleEditor"_s);
    editor->setFont(small);
    editor->setToolTip(u"Edit your own rules + global limits in Settings ▸ Rules"_s);
    connect(editor, &QPushButton::clicked, this, [] { AppBus::shared().post(kOpenRulesEditor); });
    footer->addWidget(editor);
    column->addLayout(footer);

    connect(&m_store, &GeneratedRulesStore::rulesChanged, this, &AutoRulesView::renderRules);
    connect(&m_coordinator, &CleanupCoordinator::isRunningChanged, this, &AutoRulesView::showScanState);
    connect(&m_coordinator, &CleanupCoordinator::reviewSummaryChanged, this, &AutoRulesView::showSummary);
    connect(&m_coordinator, &CleanupCoordinator::isPausedChanged, this, &AutoRulesView::showPaused);
    // The signals report only later changes, so the present state is drawn once by hand. All
    // widgets these calls touch must exist by now.
    readProposeOnly();
    showScanState();
    showSummary();
    showPaused();
    renderRules();
}

GeneratedRulesStore &AutoRulesView::store() const
{
    return m_store;
}

CleanupCoordinator &AutoRulesView::coordinator() const
{
    return m_coordinator;
}

QStringList AutoRulesView::sectionTitles() const
{
    return m_sectionTitles;
}

// The pointers hold only until the next renderRules(), which schedules the rows for deletion along
// with their sections.
QList<AutoRuleRowView *> AutoRulesView::rows() const
{
    return m_rows;
}

bool AutoRulesView::showsEmptyState() const
{
    return m_emptyState;
}

// The store is changed before the file is written, so that the write comes when the new status is
// in place. dismiss() and restore() keep the same order.
void AutoRulesView::approve(const QString &id)
{
    m_store.setStatus(GeneratedRuleStatus::Approved, id);
    m_coordinator.writeRulesFile();
}

void AutoRulesView::dismiss(const QString &id)
{
    m_store.dismiss(id);
    m_coordinator.writeRulesFile();
}

void AutoRulesView::restore(const QString &id)
{
    m_store.restore(id);
    m_coordinator.writeRulesFile();
}

void AutoRulesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The switch follows the default, which the preferences may have changed meanwhile.
    readProposeOnly();
    // Goes through the interval check, unlike the re-scan button, which calls run() directly.
    m_coordinator.runIfDue(false, CleanupCoordinator::kRunInterval);
}

// Rebuilds the whole list instead of patching it. With two proposed rules, no active one and one
// dismissed, it leaves two sections, two titles and three rows.
void AutoRulesView::renderRules()
{
    // A row's own button may be what changed the store: its row goes once the click is over.
    for (QWidget *item : std::as_const(m_listItems)) {
        // The old widgets exist until the event loop deletes them, and would show through the new
        // ones if not hidden.
        item->hide();
        // The id handed to approve(), dismiss() or restore() lives in the clicked button's
        // connection, so an immediate delete during that call would take both the id and the
        // button away.
        item->deleteLater();
    }
    // Deleting a layout item does not delete its widget, which is why the widgets are dealt with
    // above. This also removes the closing stretch, which is not in m_listItems and would
    // otherwise pile up with each rebuild.
    while (QLayoutItem *item = m_list->takeAt(0))
        delete item;
    m_listItems.clear();
    m_sectionTitles.clear();
    m_rows.clear();
    addSection(u"Suggested — needs your approval"_s, m_store.proposedRules(), AutoRuleRowView::Kind::Suggested);
    addSection(u"Applied automatically"_s, m_store.activeRules(), AutoRuleRowView::Kind::Applied);
    addSection(u"Dismissed — reclaim anytime"_s, m_store.dismissedRules(), AutoRuleRowView::Kind::Dismissed);
    // Dismissed rules count as rows too, so a single one of them keeps the empty state away.
    m_emptyState = m_rows.isEmpty();
    if (m_emptyState)
        addEmptyState();
    // Takes up the spare height so that the sections stay together at the top.
    m_list->addStretch(1);
}

// An empty list adds neither heading nor title. The heading and rows are children of one section
// widget, so removing that widget in the next rebuild removes them all.
void AutoRulesView::addSection(const QString &title, const QList<GeneratedRule> &rules, AutoRuleRowView::Kind kind)
{
    if (rules.isEmpty())
        return;
    auto *section = new QWidget(m_listArea);
    section->setObjectName(u"section"_s);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *heading = PlainLabel::make(title, headline(this), section);
    heading->setObjectName(u"sectionTitle"_s);
    layout->addWidget(heading);
    for (const GeneratedRule &rule : rules) {
        auto *row = new AutoRuleRowView(rule, kind, section);
        // All three signals are connected whatever the kind; the buttons a row has decide which of
        // them can fire.
        connect(row, &AutoRuleRowView::approveRequested, this, &AutoRulesView::approve);
        connect(row, &AutoRuleRowView::dismissRequested, this, &AutoRulesView::dismiss);
        connect(row, &AutoRuleRowView::restoreRequested, this, &AutoRulesView::restore);
        layout->addWidget(row);
        m_rows << row;
    }
    m_list->addWidget(section);
    m_listItems << section;
    m_sectionTitles << title;
}

void AutoRulesView::addEmptyState()
{
    auto *empty = new QWidget(m_listArea);
    empty->setObjectName(u"emptyState"_s);
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 30, 0, 30);
    layout->setSpacing(6);
    QLabel *seal = InspectorPalette::symbolLabel(u"checkmark.seal"_s, 26, InspectorPalette::green(), empty);
    layout->addWidget(seal, 0, Qt::AlignHCenter);
    QLabel *title = PlainLabel::make(u"You're all set"_s, headline(this), empty);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel *text = PlainLabel::make(
        u"Velmora is keeping your caches tidy automatically. There's nothing to review right now."_s, font(), empty);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    PlainLabel::setSecondary(text);
    layout->addWidget(text);
    m_list->addWidget(empty);
    // Listed with the sections so that the next rebuild clears it the same way; it is not a row.
    m_listItems << empty;
}

// The spinner and the re-scan button take turns in the header, so a scan cannot be started from
// the button while one is shown as running.
void AutoRulesView::showScanState()
{
    const bool running = m_coordinator.isRunning();
    m_spinner->setVisible(running);
    m_rescan->setVisible(!running);
}

void AutoRulesView::showSummary()
{
    const QString summary = m_coordinator.reviewSummary();
    m_subtitle->setText(summary.isEmpty() ? kFallbackSubtitle : summary);
}

// The text and symbol name what a click will do, not the present state: while paused, the button
// offers to resume.
void AutoRulesView::showPaused()
{
    const bool paused = m_coordinator.isPaused();
    m_pause->setText(paused ? u"Resume optimizing"_s : u"Pause optimizing"_s);
    m_pause->setIcon(
        SymbolImage::icon(paused ? u"play.fill"_s : u"pause.fill"_s, palette().color(QPalette::ButtonText)));
    m_pause->setProperty("symbol", paused ? u"play.fill"_s : u"pause.fill"_s);
    m_pause->setToolTip(paused
            ? u"Resume background scanning + rule optimization"_s
            : u"Pause background scanning + rule optimization (it runs only when your Mac is idle)"_s);
}

void AutoRulesView::readProposeOnly()
{
    // Only a stored boolean true ticks the box. A missing value leaves it clear, and so does a
    // text "true", which toBool() alone would accept.
    const QVariant stored = UserDefaults::shared().value(proposeOnlyKey());
    // Without the blocker, a changed value would emit toggled and reach setProposeOnly(), so
    // merely showing the view could write the key back and start a run.
    const QSignalBlocker quiet(m_proposeOnly);
    m_proposeOnly->setChecked(stored.typeId() == QMetaType::Bool && stored.toBool());
}

// Reached only when the user flips the box, as reading it is silenced. Ticking and unticking both
// start a run, so the new choice does not wait for the next due one.
void AutoRulesView::setProposeOnly(bool on)
{
    // Saved first: the run reads the key.
    UserDefaults::shared().setValue(proposeOnlyKey(), on);
    m_coordinator.run();
}
