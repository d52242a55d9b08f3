/*
 * Arranges four stat buttons in a two by two grid and keeps their values current. The tiles start
 * with empty values; showTexts() fills all four at once, first at the end of the constructor and
 * then whenever the coordinator's running state or last scan date changes or the status model
 * refreshes. Clicks leave by three routes: the two clean-up tiles ask the screen's host, the
 * optimizer starts the coordinator, and the rules tile posts on the application bus.
 */
#include "SimpleHome/Views/ScheduleTiles.h"

#include <QGridLayout>

#include "Assistant/HomeTexts.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "Platform/AppBus.h"
#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/Views/HeroStatButton.h"

using namespace Qt::StringLiterals;

namespace
{

// The faces are 10 points apart across and 8 down; the tiles' own shadow margins make up the gap.
constexpr int kColumnGap = 10 - 2 * HeroStatButton::kShadowMarginX;
// Each face has a shadow margin on both sides, so two margins lie between neighbours: with a
// margin of 3 the grid would add only 8 - 6 = 2.
constexpr int kRowGap = 8 - 2 * HeroStatButton::kShadowMarginY;

} // namespace

ScheduleTiles::ScheduleTiles(HomeScreen &screen, StatusModel *statusModel, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_statusModel(statusModel)
{
    setObjectName(u"ScheduleTiles"_s);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Cut off at 0, because a grid layout takes a negative spacing as a request for the style's
    // default. A margin of 6 would give 10 - 12 = -2 and so a wider gap instead of none.
    grid->setHorizontalSpacing(std::max(0, kColumnGap));
    grid->setVerticalSpacing(std::max(0, kRowGap));
    m_lastCleanup =
        new HeroStatButton(u"clock.arrow.circlepath"_s, QString(), u"Last clean-up"_s, u"See what happened"_s, this);
    m_nextCleanup = new HeroStatButton(u"calendar"_s, QString(), u"Next clean-up"_s, u"Change the schedule"_s, this);
    m_optimizer = new HeroStatButton(
        u"wand.and.stars"_s, QString(), u"Rule Optimizer"_s, u"Re-scan & optimize cleanup rules now"_s, this);
    m_rules = new HeroStatButton(u"wand.and.stars"_s, QString(), u"Auto rules"_s, u"Review automatic cleanup"_s, this);
    m_lastCleanup->setObjectName(u"LastCleanupTile"_s);
    m_nextCleanup->setObjectName(u"NextCleanupTile"_s);
    m_optimizer->setObjectName(u"RuleOptimizerTile"_s);
    m_rules->setObjectName(u"AutoRulesTile"_s);
    grid->addWidget(m_lastCleanup, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_nextCleanup, 0, 1, Qt::AlignCenter);
    grid->addWidget(m_optimizer, 1, 0, Qt::AlignCenter);
    grid->addWidget(m_rules, 1, 1, Qt::AlignCenter);

    // The host is asked for at the click, not kept from construction.
    connect(m_lastCleanup, &QAbstractButton::clicked, this, [this] { m_screen.host().openJobInsights(); });
    connect(m_nextCleanup, &QAbstractButton::clicked, this, [this] { m_screen.host().openQuietHours(); });
    // A click during a scan starts nothing: the coordinator never doubles a run.
    connect(m_optimizer, &QAbstractButton::clicked, this, [this] { m_screen.cleanupCoordinator().run(); });
    connect(m_rules, &QAbstractButton::clicked, this, [] {
        AppBus::shared().post(QString::fromUtf16(HomeScreen::kOpenAutoRules));
    });

    CleanupCoordinator &coordinator = screen.cleanupCoordinator();
    connect(&coordinator, &CleanupCoordinator::isRunningChanged, this, &ScheduleTiles::showTexts);
    connect(&coordinator, &CleanupCoordinator::lastScanDateChanged, this, &ScheduleTiles::showTexts);
    // The tiles work without a status model too: the coordinator's signals still refresh them, and
    // showTexts() passes an empty status.
    if (m_statusModel)
        // Every poll: "Last clean-up" ages with the clock.
        connect(m_statusModel, &StatusModel::statusRefreshed, this, &ScheduleTiles::showTexts);
    showTexts();
}

HeroStatButton *ScheduleTiles::lastCleanupTile() const
{
    return m_lastCleanup;
}

HeroStatButton *ScheduleTiles::nextCleanupTile() const
{
    return m_nextCleanup;
}

HeroStatButton *ScheduleTiles::optimizerTile() const
{
    return m_optimizer;
}

HeroStatButton *ScheduleTiles::rulesTile() const
{
    return m_rules;
}

// Writes every tile on each call, whichever signal it came from. The time is read once, so the
// texts that depend on it agree with each other. The optimizer's text comes from the coordinator
// alone; the other three need the status and, when there is none, leave it to HomeTexts to word
// its absence.
void ScheduleTiles::showTexts()
{
    const std::optional<ServiceStatus> status = m_statusModel ? m_statusModel->status() : std::nullopt;
    const CleanupCoordinator &coordinator = m_screen.cleanupCoordinator();
    const QDateTime now = m_screen.clock().now();
    m_lastCleanup->setValue(HomeTexts::relativeTimeText(status, now));
    m_nextCleanup->setValue(HomeTexts::calendarText(status, now));
    m_optimizer->setValue(HomeTexts::ruleOptimizerText(coordinator.isRunning(), coordinator.lastScanDate(), now));
    m_rules->setValue(HomeTexts::ruleCountText(status));
}
