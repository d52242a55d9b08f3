/*
 * Shows the store's jobs as a column of cards that is thrown away and rebuilt at each render.
 * Store signals and toggles do not touch the cards directly; they go through scheduleRender, which
 * gathers them into a render on a later turn of the event loop. What must survive a rebuild,
 * namely which cards are open, lives in the shared disclosure, and the rest is read from the store
 * again. Dismissing an issue only calls the store, and new cards follow when the store signals a
 * change.
 */
#include "Inspector/Views/JobInsightsView.h"

#include <algorithm>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Foundation/BackgroundJobsStore.h"
#include "Inspector/JobInsights.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/JobInsightCardView.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

// Gives the view a disclosure of its own, so the opened and closed cards are forgotten with it.
JobInsightsView::JobInsightsView(BackgroundJobsStore &store, QWidget *parent)
    : JobInsightsView(store, std::make_shared<Disclosure>(), parent)
{
}

// The disclosure must not be null, as the render at the end of this constructor already reads it.
// The store is held by reference and has to outlive the view.
JobInsightsView::JobInsightsView(BackgroundJobsStore &store, std::shared_ptr<Disclosure> disclosure, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_disclosure(std::move(disclosure))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    m_headerIcon = new QLabel(this);
    header->addWidget(m_headerIcon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(u"Job Insights"_s, this);
    title->setFont(InspectorPalette::font(this, 1, QFont::DemiBold));
    m_subtitle = new QLabel(this);
    m_subtitle->setFont(InspectorPalette::font(this, -1));
    m_subtitle->setStyleSheet(u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this)));
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards = new QWidget(scroll);
    m_cardColumn = new QVBoxLayout(m_cards);
    m_cardColumn->setContentsMargins(12, 12, 12, 12);
    m_cardColumn->setSpacing(10);
    scroll->setWidget(m_cards);
    column->addWidget(scroll, 1);

    connect(&m_store, &BackgroundJobsStore::jobsChanged, this, &JobInsightsView::scheduleRender);
    connect(&m_store, &BackgroundJobsStore::runningKindsChanged, this, &JobInsightsView::scheduleRender);
    // The first render is direct, so the view has its cards as soon as it is constructed.
    renderNow();
}

const BackgroundJobsStore &JobInsightsView::store() const
{
    return m_store;
}

const std::set<JobKind> &JobInsightsView::expandedKinds() const
{
    return m_disclosure->expanded;
}

const std::set<JobKind> &JobInsightsView::collapsedKinds() const
{
    return m_disclosure->collapsed;
}

void JobInsightsView::toggle(JobKind kind)
{
    // The list is held in a local so that the iterator found in it stays valid while it is used
    // below.
    const QList<BackgroundJob> jobs = m_store.allJobs();
    const auto job = std::find_if(jobs.begin(), jobs.end(), [kind](const BackgroundJob &j) { return j.kind == kind; });
    // A kind the store does not list changes nothing and causes no render.
    if (job == jobs.end())
        return;
    Disclosure &shown = *m_disclosure;
    // The choice depends on how the card is shown now, not only on the sets, since a kind in
    // neither follows its default. Each branch puts the kind in one set and takes it out of the
    // other, so a toggled kind is never in both.
    if (JobInsights::isExpanded(*job, shown.expanded, shown.collapsed)) {
        shown.expanded.erase(kind);
        shown.collapsed.insert(kind);
    } else {
        shown.expanded.insert(kind);
        shown.collapsed.erase(kind);
    }
    scheduleRender();
}

QString JobInsightsView::subtitleText() const
{
    return m_subtitle->text();
}

void JobInsightsView::scheduleRender()
{
    // A card's own button may be what asked: it is replaced after its click has returned.
    if (m_renderScheduled)
        return;
    // Several requests before the timer fires share one render; two store signals in a row rebuild
    // the cards once.
    m_renderScheduled = true;
    // Naming this view as the receiver drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, &JobInsightsView::renderNow);
}

void JobInsightsView::renderNow()
{
    // Cleared at the start, so a change arriving from here on can schedule another render.
    m_renderScheduled = false;
    const qsizetype attention = m_store.jobsNeedingAttention().size();
    m_headerIcon->setPixmap(SymbolImage::pixmap(attention > 0 ? u"exclamationmark.triangle"_s : u"checkmark.seal"_s,
        QSize(18, 18),
        attention > 0 ? InspectorPalette::orange() : InspectorPalette::green(),
        devicePixelRatioF()));
    m_subtitle->setText(JobInsights::attentionSubtitle(attention));

    // Taking an item out of the layout deletes neither it nor its widget, so both are deleted
    // here. The closing stretch has no widget, and deleting the null pointer does nothing.
    while (QLayoutItem *item = m_cardColumn->takeAt(0)) {
        // Renders run from the event loop, never inside a card's own click.
        delete item->widget();
        delete item;
    }
    // Read once so that all the cards of a render measure their times from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const BackgroundJob &job : m_store.allJobs()) {
        auto *card = new JobInsightCardView(job,
            JobInsights::status(job, m_store.runningKinds()),
            JobInsights::isExpanded(job, m_disclosure->expanded, m_disclosure->collapsed),
            now,
            m_cards);
        connect(card, &JobInsightCardView::toggleRequested, this, &JobInsightsView::toggle);
        connect(card, &JobInsightCardView::dismissRequested, this, [this](JobKind kind, const QString &signature) {
            m_store.dismissIssue(kind, signature);
        });
        m_cardColumn->addWidget(card);
        // Shown now, not on the next turn, so the column never draws empty between renders.
        card->setVisible(true);
    }
    // Takes up the spare height below the last card, so a few cards stay at the top at their own
    // height. The loop above removes it again at the next render.
    m_cardColumn->addStretch(1);
}
