/*
 * Builds the care card's column once and then keeps it current through four methods, showPlan(),
 * showActivity(), showNote() and showGauges(). The constructor ties each source's change signals
 * to the method that reads that source, and the methods fetch the current values again instead of
 * relying on what a signal carries. The activity sentence has a longer path: showActivity()
 * composes it, rewordLater() may ask a provider for a friendlier wording, and the answer is stored
 * on HomeScreen, whose activityRewritesChanged signal leads back to showActivity().
 */
#include "SimpleHome/Views/CareCardContent.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Assistant/IntelligenceProvider.h"
#include "Assistant/IntelligenceSelection.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/FullDiskAccess.h"
#include "Platform/Views/ElidedLabel.h"
#include "Service/StatusModel.h"
#include "SimpleHome/ActivitySummary.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/NoteSplitting.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/Views/ActivityPill.h"
#include "SimpleHome/Views/AttentionCard.h"
#include "SimpleHome/Views/CareButton.h"
#include "SimpleHome/Views/CareNoteView.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "SimpleHome/Views/ScheduleTiles.h"
#include "SimpleHome/Views/StorageGauge.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kGaugeBarWidth = 13;
constexpr double kGaugeBarHeight = 118;
const auto kFixedTagline = u"Quillo looks after your Mac — it surfaces what needs attention and tidies up, safely.";

} // namespace

// The screen is held by reference and must outlive the card. The status model may be null, and the
// gauges then get readings made from no status.
CareCardContent::CareCardContent(HomeScreen &screen, StatusModel *statusModel, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_statusModel(statusModel)
{
    setObjectName(u"CareCardContent"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(HomeCardStyle::symbol(u"sparkles"_s, 22, HomeCardStyle::blue(), this), 0, Qt::AlignVCenter);
    m_title = new ElidedLabel(Qt::ElideRight, this);
    m_title->setObjectName(u"IntroTitle"_s);
    m_title->setFont(HomeCardStyle::font(22, QFont::Bold));
    // The title takes the width the symbol leaves and is cut at its right end when that is too
    // little.
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(header);
    m_tagline = HomeCardStyle::text(QString(), 13, QFont::Normal, HomeCardStyle::secondary(), this, true);
    m_tagline->setObjectName(u"IntroTagline"_s);
    column->addWidget(m_tagline);

    column->addSpacing(8);
    m_pill = new ActivityPill(screen.clock(), this);
    connect(m_pill, &ActivityPill::clicked, this, [this] { m_screen.host().openJobInsights(); });
    column->addWidget(m_pill);

    m_noteRow = new QWidget(this);
    m_noteRow->setObjectName(u"CareNoteRow"_s);
    auto *noteColumn = new QVBoxLayout(m_noteRow);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    m_note = new CareNoteView(m_noteRow);
    noteColumn->addWidget(m_note);
    column->addWidget(m_noteRow);

    column->addSpacing(4);
    // Takes up spare height, so that what follows sits towards the foot of the column.
    column->addStretch(1);

    m_accessCard = new FullDiskAccessCard([this] { m_screen.host().openFullDiskAccess(); }, this);
    column->addWidget(m_accessCard);
    // The gap is a widget rather than a layout spacing so that showNote() can hide it together
    // with the access card.
    m_accessSpace = new QWidget(this);
    m_accessSpace->setMinimumHeight(4);
    m_accessSpace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_accessSpace);

    column->addWidget(buildHeroRow());

    connect(&screen.model(), &SimpleHomeModel::planChanged, this, &CareCardContent::showPlan);
    BackgroundJobsStore &jobs = screen.jobs();
    connect(&jobs, &BackgroundJobsStore::jobsChanged, this, &CareCardContent::showActivity);
    connect(&jobs, &BackgroundJobsStore::runningKindsChanged, this, &CareCardContent::showActivity);
    SmartCareRunner &runner = screen.runner();
    // The list compiles only because these four signals share one type; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : { &SmartCareRunner::stageChanged, &SmartCareRunner::stepsChanged, &SmartCareRunner::stepIndexChanged,
             &SmartCareRunner::stepLabelChanged })
        connect(&runner, signal, this, &CareCardContent::showActivity);
    connect(&screen, &HomeScreen::carePhaseChanged, this, &CareCardContent::showActivity);
    connect(&screen, &HomeScreen::activityRewritesChanged, this, &CareCardContent::showActivity);
    connect(&screen, &HomeScreen::careNoteChanged, this, &CareCardContent::showNote);
    connect(&screen.fullDiskAccess(), &FullDiskAccess::isGrantedChanged, this, &CareCardContent::showNote);
    if (m_statusModel)
        connect(m_statusModel, &StatusModel::statusChanged, this, &CareCardContent::showGauges);

    // Fills the card before any signal has come. These calls must stay after all the widgets are
    // built, as they use the pill, the note, the access card and the gauges without checking them.
    showPlan();
    showActivity();
    showNote();
    showGauges();
}

CareCardContent::~CareCardContent() = default;

ActivityPill *CareCardContent::activityPill() const
{
    return m_pill;
}

const QString &CareCardContent::composedSentence() const
{
    return m_sentence;
}

// Also sets m_macGauge and m_driveGauge, so it has to run before showGauges().
QWidget *CareCardContent::buildHeroRow()
{
    auto *hero = new QWidget(this);
    hero->setObjectName(u"HeroRow"_s);
    // The row's figures and orb keep their size; a card narrower than they need cuts them rather
    // than widening the whole tab.
    hero->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(hero);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto *heroColumn = new QVBoxLayout();
    heroColumn->setSpacing(10);
    auto *figures = new QHBoxLayout();
    figures->setSpacing(22);
    // The tiles, the gauges and the orb are all aligned to the bottom, so figures of different
    // heights stand on one line.
    figures->addWidget(new ScheduleTiles(m_screen, m_statusModel, hero), 0, Qt::AlignBottom);
    auto *gauges = new QHBoxLayout();
    gauges->setSpacing(18);
    gauges->setContentsMargins(0, 0, 0, 2);
    m_macGauge = new StorageGauge(HomeCardStyle::blue(), kGaugeBarWidth, kGaugeBarHeight, hero);
    m_macGauge->setObjectName(u"MacGauge"_s);
    m_driveGauge = new StorageGauge(HomeCardStyle::teal(), kGaugeBarWidth, kGaugeBarHeight, hero);
    m_driveGauge->setObjectName(u"DriveGauge"_s);
    gauges->addWidget(m_macGauge, 0, Qt::AlignBottom);
    gauges->addWidget(m_driveGauge, 0, Qt::AlignBottom);
    figures->addLayout(gauges);
    figures->addStretch(1);
    heroColumn->addLayout(figures);

    auto *safety = new QHBoxLayout();
    safety->setSpacing(5);
    safety->addWidget(HomeCardStyle::symbol(u"lock.shield"_s, 11, HomeCardStyle::secondary(), hero), 0, Qt::AlignTop);
    QLabel *line = HomeCardStyle::text(u"Safe and reversible — nothing personal is deleted without asking."_s, 11, QFont::Normal,
        HomeCardStyle::secondary(), hero, true);
    line->setObjectName(u"SafetyLine"_s);
    safety->addWidget(line, 1);
    heroColumn->addLayout(safety);
    row->addLayout(heroColumn, 1);

    row->addSpacing(8);
    row->addWidget(new CareButton(m_screen, hero), 0, Qt::AlignBottom);
    return hero;
}

void CareCardContent::showPlan()
{
    const std::optional<SmartPlan> &plan = m_screen.model().plan();
    // Without a plan, the title and the tagline both fall back to fixed texts.
    m_title->setFullText(plan ? plan->title : u"Quillo"_s);
    m_tagline->setText(plan ? plan->subtitle : QString::fromUtf16(kFixedTagline));
}

// Takes a snapshot of the jobs and the runner, composes the plain sentence from it, and shows the
// stored rewording if there is one. It runs on many signals, so it has to be cheap to repeat with
// nothing changed.
void CareCardContent::showActivity()
{
    const BackgroundJobsStore &jobs = m_screen.jobs();
    const SmartCareRunner &runner = m_screen.runner();
    const QList<BackgroundJob> all = jobs.allJobs();
    const QList<BackgroundJob> attention = ActivitySummary::attentionJobs(all);
    ActivitySummary::Care care;
    care.phase = m_screen.carePhase();
    care.stepLabel = runner.stepLabel();
    care.stepCount = int(runner.steps().size());
    care.stepIndex = runner.stepIndex();
    care.runnerBusy = runner.isBusy();
    const bool busy = ActivitySummary::isBusy(care);
    const QString sentence =
        ActivitySummary::activitySummary(jobs.runningKinds(), attention, care, all, m_screen.clock().now());
    // The second argument is the fallback: a sentence with no rewording is shown as composed.
    const QString shown = m_screen.activityRewrites().value(sentence, sentence);
    m_pill->setState(shown, busy, !jobs.runningKinds().empty(), !attention.isEmpty(),
        care.phase == HomeScreen::CarePhase::Running);
    // m_sentence holds the composed sentence, never the reworded one. When a rewording arrives and
    // this runs again, the two are therefore equal and no second request is made. It also means
    // that a sentence turned down by wantsRewording() is not offered again until another one has
    // taken its place.
    if (sentence != m_sentence) {
        m_sentence = sentence;
        rewordLater(sentence, busy);
    }
}

void CareCardContent::rewordLater(const QString &sentence, bool busy)
{
    // A new sentence replaces the request for the one before.
    m_rewordingFor.clear();
    // Dropped before the check below, so an outdated request ends even when the new sentence wants
    // no rewording.
    m_rewordingProvider.reset();
    if (!ActivitySummary::wantsRewording(sentence, busy, onDeviceModelUsable(), m_screen.activityRewrites()))
        return;
    m_rewordingFor = sentence;
    m_rewordingProvider = makeIntelligenceProvider();
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, sentence] {
        // Done first so that every return below frees the watcher. The deletion waits for the
        // event loop, so result() can still be read further down.
        watcher->deleteLater();
        // A late answer is ignored. If A was asked for and B has since replaced it, A's watcher
        // finds B here and leaves B's provider alone.
        if (m_rewordingFor != sentence)
            return;
        m_rewordingFor.clear();
        m_rewordingProvider.reset();
        const QString reworded = watcher->result();
        // An empty or unchanged answer is not stored, and the pill goes on showing the composed
        // sentence.
        if (reworded.isEmpty() || reworded == sentence)
            return;
        // The table is copied, extended and handed back whole, so earlier rewordings are kept. The
        // pill is not touched here; it is refreshed through activityRewritesChanged.
        QHash<QString, QString> rewrites = m_screen.activityRewrites();
        rewrites.insert(sentence, reworded);
        m_screen.setActivityRewrites(std::move(rewrites));
    });
    // Set only after finished is connected, so a future that is already done is not missed.
    watcher->setFuture(m_rewordingProvider->friendlyStatus(sentence));
}

void CareCardContent::showNote()
{
    // There are three outcomes: without access the card and its gap show, with access and a note
    // the note row shows, and with access but no note neither does.
    const bool granted = m_screen.fullDiskAccess().isGranted();
    const std::optional<QString> &note = m_screen.careNote();
    m_accessCard->setVisible(!granted);
    m_accessSpace->setVisible(!granted);
    // The note needs the access it reports on: while it is missing the card stands in its place.
    const bool showsNote = granted && note.has_value();
    // The note is read only when it has a value. Otherwise the view keeps its old lines, unseen in
    // the hidden row.
    if (showsNote)
        m_note->setLines(NoteSplitting::splitNoteLines(*note));
    m_noteRow->setVisible(showsNote);
}

void CareCardContent::showGauges()
{
    // Read once, so both gauges describe the same status.
    const std::optional<ServiceStatus> status = m_statusModel ? m_statusModel->status() : std::nullopt;
    m_macGauge->setReading(GaugeReading::mac(status));
    m_driveGauge->setReading(GaugeReading::drive(status));
}
