// The Home tab's header bell and its suggestion cards: what they show and how the pointer and
// the info buttons open and close the cards' bubbles.
#include "Cloud/RemoteManager.h"
#include "Notifications/NotificationCenterStore.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The wiggle: the swing's later angles, each 85 ms after the one before, then the scale back.
struct BellStep {
    // Counted from the start of the ring, not from the previous step, because ringBell hands all
    // the steps to the clock at once.
    std::chrono::milliseconds at;
    double angle;
};
constexpr BellStep kBellSwings[] = { { 85ms, 16 }, { 170ms, -11 }, { 255ms, 7 }, { 340ms, 0 } };
constexpr double kBellRingScale = 1.28;
constexpr double kBellFirstAngle = -16;
// Later than the last swing at 340 ms, so the bell is upright for 260 ms before its scale returns
// to 1.
constexpr auto kBellSettle = 600ms;

} // namespace

QString HomeScreen::bellSymbol(int count)
{
    return count > 0 ? u"bell.badge.fill"_s : u"bell.fill"_s;
}

QString HomeScreen::bellHelpText(int count)
{
    if (count <= 0)
        return u"Notifications"_s;
    // The verb stays plural for one item too.
    return QString::number(count) + u" notification"_s + (count == 1 ? u""_s : u"s"_s) + u" need your attention"_s;
}

// Sets the enlarged scale and first angle immediately and leaves the other swings to the clock.
// The bell stays still while the notification centre is open or muted.
void HomeScreen::ringBell()
{
    NotificationCenterStore &centre = notifications();
    if (centre.isPresented())
        return;
    const QDateTime muted = centre.mutedUntil();
    // An invalid date means no mute is set. The comparison is strict, so the bell may ring again
    // from the very moment the mute ends.
    if (muted.isValid() && clock().now() < muted)
        return;
    setBellScale(kBellRingScale);
    setBellAngle(kBellFirstAngle);
    // Not cancelled: a ring started meanwhile sets the same values again.
    for (const BellStep &step : kBellSwings)
        clock().after(step.at, this, [this, angle = step.angle] { setBellAngle(angle); });
    clock().after(kBellSettle, this, [this] { setBellScale(1); });
}

// Asking for the state already in force does nothing, so repeated starts never run two chains of
// ticks side by side.
void HomeScreen::setBellTicking(bool ticking)
{
    if (m_bellTicking == ticking)
        return;
    m_bellTicking = ticking;
    // A tick scheduled before a stop finds its number moved on.
    ++m_bellGeneration;
    // Connected once, at the first change of state, and kept after a stop. bellCountChanged
    // therefore keeps the count current even while the bell is not ticking.
    if (!m_bellCountWatch)
        m_bellCountWatch =
            connect(&notifications(), &NotificationCenterStore::changed, this, &HomeScreen::bellCountChanged);
    // The present count becomes the baseline, so items already waiting ring at the next tick and
    // not as a change.
    m_bellCount = notifications().attentionCount();
    if (ticking)
        clock().after(kBellTick, this, [this, generation = m_bellGeneration] { bellTick(generation); });
}

bool HomeScreen::isBellTicking() const
{
    return m_bellTicking;
}

// Each tick schedules the next with the same number, even when nothing needs attention. After
// start (1), stop (2) and start (3), a leftover tick carrying 1 ends here and only the chain with
// 3 goes on.
void HomeScreen::bellTick(int generation)
{
    if (generation != m_bellGeneration || !m_bellTicking)
        return;
    if (notifications().attentionCount() > 0)
        ringBell();
    clock().after(kBellTick, this, [this, generation] { bellTick(generation); });
}

// Reacts to a changed count in either direction: 3 to 2 rings, 1 to 0 does not. A change in the
// centre that leaves the count alone is ignored.
void HomeScreen::bellCountChanged()
{
    const int count = notifications().attentionCount();
    if (count == m_bellCount)
        return;
    m_bellCount = count;
    if (m_bellTicking && count > 0)
        ringBell();
}

// An action without a card gives nullopt, which suggestionCells uses as its filter. The figures
// affect only the subtitles: 4 apps and 12 GB read "4 apps · 12 GB to move", while a count below 1
// gives the general invitation.
std::optional<HomeScreen::Chip> HomeScreen::chip(SimpleActionID action, int bigAppCount, int bigAppGB, int accounts)
{
    switch (action) {
    case SimpleActionID::ReviewApps:
        return Chip { u"app.badge"_s,
            ChipTint::Indigo,
            u"Big Apps"_s,
            bigAppCount < 1
                ? u"Move large apps to your drive"_s
                : QString::number(bigAppCount) + u" apps \u00b7 "_s + QString::number(bigAppGB) + u" GB to move"_s,
            u"Large apps (over 2 GB) that aren't running right now. Move them to your external drive to free space on "
            u"your Mac \u2014 they keep working from the drive, and you can move them back anytime."_s };
    case SimpleActionID::BrowseTier:
        return Chip { u"rectangle.split.2x1"_s,
            ChipTint::Pink,
            u"Browse Drives"_s,
            u"See both drives as one"_s,
            u"Shows your Mac and your external drive side by side as one combined space, so you can move files "
            u"between them like a single Finder window."_s };
    case SimpleActionID::WhatsUsingSpace:
        return Chip { u"magnifyingglass"_s,
            ChipTint::Mint,
            u"What's Using Space"_s,
            u"Find and move your biggest files"_s,
            u"Scans your Mac to find the biggest files and folders, sorted largest first, so you can move or clean "
            u"the ones you don't need."_s };
    case SimpleActionID::CloudTransfers:
        return Chip { u"cloud"_s,
            ChipTint::Cyan,
            u"Transfers"_s,
            accounts == 0 ? u"Connect cloud, S3, FTP or SFTP"_s
                          : QString::number(accounts) + u" account"_s + (accounts == 1 ? u""_s : u"s"_s)
                    + u" connected \u00b7 sync"_s,
            u"Connect cloud accounts (Google Drive, Dropbox, S3, FTP\u2026) to sync folders or transfer files between "
            u"them. The badge shows how many accounts are connected."_s };
    case SimpleActionID::UsageHistory:
        return Chip { u"chart.xyaxis.line"_s,
            ChipTint::Orange,
            u"Usage Over Time"_s,
            u"Your storage history"_s,
            u"A history of your storage \u2014 how your free space has changed over days and weeks, so you can spot "
            u"what's filling up your Mac."_s };
    default:
        return std::nullopt;
    }
}

std::optional<HomeScreen::Chip> HomeScreen::chip(SimpleActionID action) const
{
    return chip(action, model().bigAppCount(), model().bigAppGB(), userAccountCount());
}

RemoteManager &HomeScreen::remotes() const
{
    return m_services.remotes ? *m_services.remotes : RemoteManager::shared();
}

int HomeScreen::userAccountCount() const
{
    return int(remotes().userRemotes().size());
}

QString HomeScreen::transfersBadge(int accounts)
{
    return accounts > 0 ? QString::number(accounts) : u"+"_s;
}

// Placeholders stand in only until there is a plan. After that the chips follow the plan's order,
// leaving out actions that have no card.
HomeScreen::SuggestionCells HomeScreen::suggestionCells(const std::optional<SmartPlan> &plan)
{
    if (!plan)
        return { kSuggestionPlaceholders, {} };
    SuggestionCells cells;
    for (SimpleActionID action : plan->suggestedActions) {
        // The figures do not decide whether an action has a card.
        if (chip(action, 0, 0, 0))
            cells.chips.push_back(action);
    }
    return cells;
}

void HomeScreen::chipHoverChanged(SimpleActionID action, bool hovering)
{
    // Any report makes a pending hide stale. Moving from a card to its bubble schedules a hide on
    // leaving, but the bubble's own report raises the number before the delay ends, so the bubble
    // stays open.
    ++m_hoverGeneration;
    if (hovering)
        setHoveredAction(action);
    else
        scheduleHoverHide(action);
}

void HomeScreen::bubbleHoverChanged(SimpleActionID action, bool hovering)
{
    ++m_hoverGeneration;
    if (!hovering) {
        scheduleHoverHide(action);
        return;
    }
    // While a bubble is pinned, hovering over it records nothing, as the pin alone keeps it open.
    if (!m_pinnedAction)
        setHoveredAction(action);
}

void HomeScreen::scheduleHoverHide(SimpleActionID action)
{
    // The clock's waits cannot be called off: a later report moves the number on instead.
    clock().after(kHoverHideDelay, this, [this, action, generation = m_hoverGeneration] {
        if (generation == m_hoverGeneration)
            closeHoveredInfo(action);
    });
}

// Runs after the hide delay and rechecks the state at that time: a pin set meanwhile wins, and a
// hover that now belongs to another card is left alone.
void HomeScreen::closeHoveredInfo(SimpleActionID action)
{
    if (m_pinnedAction)
        return;
    if (m_hoveredAction == action)
        setHoveredAction(std::nullopt);
}

// Pressing the pinned card's button again unpins it; pressing another card's button moves the pin
// there.
void HomeScreen::togglePinnedInfo(SimpleActionID action)
{
    setPinnedAction(m_pinnedAction == action ? std::nullopt : std::optional(action));
    // Without this, unpinning would fall back to the hovered action in shownInfo and the bubble
    // would stay open under the pointer.
    setHoveredAction(std::nullopt);
}

void HomeScreen::clearInfoBubble()
{
    setPinnedAction(std::nullopt);
    setHoveredAction(std::nullopt);
}

// The pin takes precedence, so hovering over a second card does not replace a pinned bubble.
std::optional<SimpleActionID> HomeScreen::shownInfo() const
{
    return m_pinnedAction ? m_pinnedAction : m_hoveredAction;
}
