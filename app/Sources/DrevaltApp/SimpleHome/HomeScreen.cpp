/*
 * Turns taps, notification buttons, service status and delayed callbacks into calls on the host
 * window, the care runner and the stores, and keeps the state the Home views draw from. Setters
 * store a value before they signal it, so a slot that reads the getter sees the new one. Status
 * arrives through the status model's signals and feeds the model's headline, the notification
 * facts and, while it is showing, the last clean-up note. appeared() loads the chat, greeting,
 * note and system facts. Typing, focus and hovering share one activity tick that decides whether a
 * scheduled collapse still counts, and delays run on clock(), which a caller can replace through
 * Services.
 */
#include "SimpleHome/HomeScreen.h"

#include <QUrl>
#include <QUuid>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/AssistantMemory.h"
#include "Assistant/HomeTexts.h"
#include "Assistant/IntelligenceSelection.h"
#include "Assistant/MachineAnswers.h"
#include "Assistant/QuestionEntry.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/FullDiskAccess.h"
#include "Foundation/AppNotification.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/CareMotion.h"
#include "SimpleHome/CarePhaseMachine.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The wait between two looks at the optimiser, and also the wait between starting a run and first
// asking whether it is still going.
constexpr auto kOptimiserPoll = 400ms;

// The greeting settings count seconds from 2001-01-01 UTC.
const QDateTime &greetingEpoch()
{
    // Built once, at the first use. UTC keeps the stored seconds independent of the user's time
    // zone, so travelling does not shift the pause between greetings.
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// Reduces a turn to what the store accepts. Every role but "user" becomes "assistant", and a
// source other than "ai", or none at all, becomes "builtin", so a question is stored as "builtin"
// too. The fallback reason has no place here and is lost on saving.
AssistantChatStore::Turn storedTurn(const HomeScreen::ChatTurn &turn)
{
    return { QUuid::fromString(turn.id), turn.role == u"user"_s ? u"user"_s : u"assistant"_s, turn.text,
        turn.action ? std::optional<QString>(rawKeyword(*turn.action)) : std::nullopt, turn.at,
        turn.source.value_or(u"builtin"_s) == u"ai"_s ? u"ai"_s : u"builtin"_s };
}

// A restored turn is a new turn of this conversation: a new id, its role, action and source
// read leniently.
HomeScreen::ChatTurn restoredTurn(const AssistantChatStore::Turn &stored)
{
    HomeScreen::ChatTurn turn;
    // The same form without braces that storedTurn() parses back with QUuid::fromString() at the
    // next save.
    turn.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    turn.role = stored.role == u"user"_s ? u"user"_s : u"assistant"_s;
    turn.text = stored.text;
    turn.action = stored.action ? simpleActionFromKeyword(*stored.action) : std::nullopt;
    turn.at = stored.at;
    turn.source = stored.source == u"ai"_s ? u"ai"_s : u"builtin"_s;
    return turn;
}

} // namespace

// The services must be in place before the body runs, because clock(), fullDiskAccess() and
// model() all look there first. A null status model is allowed: its connections are skipped, and
// the methods below read it as a service without a status.
HomeScreen::HomeScreen(StatusModel *statusModel, HomeHost &host, Services services, QObject *parent)
    : QObject(parent)
    , m_statusModel(statusModel)
    , m_host(host)
    , m_services(std::move(services))
{
    // Both angles start at zero, so both need a start time: an angle means something only together
    // with the moment it was taken.
    m_orbAngleDate = clock().now();
    m_badgeAngleDate = m_orbAngleDate;
    m_carePhases = new CarePhaseMachine(*this, statusModel);
    // The window's Run Quillo only shows the sheet: a run starts from the sheet's own button.
    AppBus::shared().observe(QString::fromUtf16(kRunSmartCare), this, [this](const BusNotification &) {
        showCareSheet();
    });
    if (m_statusModel) {
        connect(m_statusModel, &StatusModel::statusChanged, this, &HomeScreen::updateSystemState);
        // The headline follows the status while the window is open, not only when the tab shows.
        connect(m_statusModel, &StatusModel::statusChanged, this, [this] { model().statusChanged(m_statusModel->status()); });
        // The note that tells the last clean-up reads the record the "Last clean-up" tile reads,
        // at every poll, so the two never tell different times.
        connect(m_statusModel, &StatusModel::statusRefreshed, this, [this] {
            // A run's summary clears this flag in setCareNote(), so a poll does not overwrite it
            // with the last clean-up line.
            if (m_careNoteIsLastCleanup)
                showLastCleanupLine();
        });
    }
    connect(&fullDiskAccess(), &FullDiskAccess::isGrantedChanged, this, &HomeScreen::updateSystemState);
}

// Defined here because the header only forward-declares QuestionEntry, and the unique_ptr needs
// the complete type to delete it.
HomeScreen::~HomeScreen() = default;

// Like the getters below, this prefers the instance handed in through Services and falls back to
// the shared one. The choice is made at each call, so the shared instance is not touched when one
// was supplied.
SmartCareRunner &HomeScreen::runner() const
{
    return m_services.runner ? *m_services.runner : SmartCareRunner::shared();
}

SimpleHomeModel &HomeScreen::model() const
{
    return m_services.model ? *m_services.model : SimpleHomeModel::shared();
}

CareClock &HomeScreen::clock() const
{
    return m_services.clock ? *m_services.clock : CareClock::system();
}

NotificationCenterStore &HomeScreen::notifications() const
{
    return m_services.notifications ? *m_services.notifications : NotificationCenterStore::shared();
}

HomeHost &HomeScreen::host() const
{
    return m_host;
}

BackgroundJobsStore &HomeScreen::jobs() const
{
    return m_services.jobs ? *m_services.jobs : BackgroundJobsStore::shared();
}

CleanupCoordinator &HomeScreen::cleanupCoordinator() const
{
    return m_services.cleanup ? *m_services.cleanup : CleanupCoordinator::shared();
}

CarePhaseMachine &HomeScreen::carePhases() const
{
    return *m_carePhases;
}

// Combines four sources at the moment of the call: the service status, the stored record of the
// care run, the all-time savings and the clock. Without a status model the status is passed on as
// absent.
std::optional<QString> HomeScreen::lastCleanupLine() const
{
    const HeartbeatManager &heartbeat = m_services.heartbeat ? *m_services.heartbeat : HeartbeatManager::shared();
    return HomeTexts::lastCleanupLine(m_statusModel ? m_statusModel->status() : std::nullopt,
        HomeTexts::CareRunRecord::read(defaults()), heartbeat.lifetimeStorageSavedBytes(), clock().now());
}

FullDiskAccess &HomeScreen::fullDiskAccess() const
{
    return m_services.fullDiskAccess ? *m_services.fullDiskAccess : FullDiskAccess::shared();
}

bool HomeScreen::probeFullDiskAccess() const
{
    return m_services.probeFullDiskAccess ? m_services.probeFullDiskAccess() : FullDiskAccess::probe();
}

AssistantChatStore &HomeScreen::chatStore() const
{
    return m_services.chatStore ? *m_services.chatStore : AssistantChatStore::shared();
}

// A supplied entry wins; otherwise one is built at the first call and kept, which is why the
// member is mutable in a const method. Most of its inputs are callbacks rather than values, so an
// answer given an hour later still reads the state of that moment. They capture this, which holds
// because the screen owns the entry.
QuestionEntry &HomeScreen::questions() const
{
    if (m_services.questions)
        return *m_services.questions;
    if (!m_ownQuestions) {
        AssistantServices services;
        // The QPointer turns a status model destroyed in the meantime into "no status" instead of
        // a dangling pointer.
        services.status = [model = QPointer<StatusModel>(m_statusModel)] {
            return model ? model->status() : std::nullopt;
        };
        services.jobs = m_services.jobs;
        services.lifetimeSavedBytes = [this] {
            return (m_services.heartbeat ? *m_services.heartbeat : HeartbeatManager::shared()).lifetimeStorageSavedBytes();
        };
        services.cloudRoots = [this] { return cloudRoots().roots(); };
        if (m_services.remotes)
            services.remotes = [remotes = m_services.remotes] { return remotes->remotes(); };
        services.bigApps = [this] { return AssistantServices::BigApps { model().bigAppCount(), model().bigAppGB() }; };
        services.careRunFreedBytes = [this] { return runner().freedBytes(); };
        services.defaults = m_services.defaults;
        services.knowledge = m_services.knowledge;
        services.memory = m_services.memory;
        services.now = [this] { return clock().now(); };
        m_ownQuestions = std::make_unique<QuestionEntry>(std::move(services));
    }
    return *m_ownQuestions;
}

CloudRoots &HomeScreen::cloudRoots() const
{
    return m_services.cloudRoots ? *m_services.cloudRoots : CloudRoots::shared();
}

UserDefaults &HomeScreen::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::shared();
}

// Runs on every appearance, so each step copes with repetition: restoreChat() leaves existing
// turns alone, greetIfDue() checks its pause, and a note already present, such as a run's summary,
// is kept.
void HomeScreen::appeared()
{
    model().refresh(m_statusModel ? m_statusModel->status() : std::nullopt, false);
    restoreChat();
    greetIfDue();
    if (!m_careNote)
        showLastCleanupLine();
    // The fresh probe must be stored before updateSystemState(), which reads isGranted() rather
    // than probing for itself.
    fullDiskAccess().setGranted(probeFullDiskAccess());
    updateSystemState();
    revealLater();
    // The knowledge index is built at the first question, not here: its embedder's tables
    // would hold tens of megabytes in every session that never asks one.
    clock().after(kFocusDelay, this, [this] { setAskFocused(true); });
}

// The grant may have changed while another application was in front, so it is probed again. Chat,
// greeting and focus are left as they were.
void HomeScreen::becameActive()
{
    fullDiskAccess().setGranted(probeFullDiskAccess());
    updateSystemState();
    revealLater();
}

void HomeScreen::revealLater()
{
    clock().after(kRevealDelay, this, [this] { notifications().revealIfNeeded(); });
}

// Compares the current facts with those the centre holds and rebuilds only on a difference, since
// this runs on every status change. Without a status the drive counts as not connected and
// automation as not paused.
void HomeScreen::updateSystemState()
{
    const std::optional<ServiceStatus> status = m_statusModel ? m_statusModel->status() : std::nullopt;
    NotificationCenterStore::SystemState facts = notifications().system();
    // Both conditions are needed: a drive that is mounted but whose marker check failed is
    // reported as not connected.
    const bool driveReady = status && status->mounted && status->markerOk;
    const bool paused = status && status->paused;
    const bool granted = fullDiskAccess().isGranted();
    // A problem text held by the centre defeats the shortcut even when the three flags match,
    // because the lines below are what clear it.
    if (facts.driveConnected == driveReady && facts.automationPaused == paused
        && facts.fullDiskAccessGranted == granted && !facts.ruzodaProblem)
        return;
    facts.driveConnected = driveReady;
    facts.automationPaused = paused;
    facts.fullDiskAccessGranted = granted;
    facts.ruzodaProblem.reset();
    // The facts go in first, so that the rebuild works from the new ones.
    notifications().setSystem(facts);
    notifications().rebuild();
}

bool HomeScreen::isCareSheetShown() const
{
    return m_careSheetShown;
}

void HomeScreen::setCareSheetShown(bool shown)
{
    // The presenting view reports back through this setter; the check stops an echo of the same
    // value from signalling again.
    if (m_careSheetShown == shown)
        return;
    m_careSheetShown = shown;
    Q_EMIT careSheetShownChanged();
}

bool HomeScreen::careCardShown() const
{
    return m_careCardShown;
}

void HomeScreen::setCareCardShown(bool shown)
{
    if (m_careCardShown == shown)
        return;
    m_careCardShown = shown;
    Q_EMIT careCardShownChanged();
}

int HomeScreen::cardRowHeight() const
{
    return m_cardRowHeight;
}

// The row only grows. With offers of 120, 100 and 140 the height becomes 120, stays 120, then
// becomes 140. It starts at 0, so a card that has no height yet changes nothing.
void HomeScreen::offerCardRowHeight(int height)
{
    if (height <= m_cardRowHeight)
        return;
    m_cardRowHeight = height;
    Q_EMIT cardRowHeightChanged(height);
}

bool HomeScreen::isConversationOpen() const
{
    return m_conversationOpen;
}

// Opening is also a moment to greet, for a window left on screen past the greeting pause. That
// comes after the signals, so a new greeting sends conversationChanged() a second time.
void HomeScreen::setConversationOpen(bool open)
{
    if (m_conversationOpen == open)
        return;
    m_conversationOpen = open;
    Q_EMIT conversationOpenChanged(open);
    Q_EMIT conversationChanged();
    if (open)
        greetIfDue();
}

bool HomeScreen::isThinking() const
{
    return m_thinking;
}

void HomeScreen::setThinking(bool thinking)
{
    if (m_thinking == thinking)
        return;
    m_thinking = thinking;
    Q_EMIT conversationChanged();
}

const QList<HomeScreen::ChatTurn> &HomeScreen::turns() const
{
    return m_turns;
}

// There is no comparison with the old list: each call saves and signals, even for equal turns.
// Saving comes before the signals, so a slot that looks into the store finds the new turns.
void HomeScreen::setTurns(QList<ChatTurn> turns)
{
    m_turns = std::move(turns);
    saveChat();
    Q_EMIT turnsChanged();
    Q_EMIT conversationChanged();
}

const std::optional<QString> &HomeScreen::greeting() const
{
    return m_greeting;
}

void HomeScreen::setGreeting(std::optional<QString> greeting)
{
    if (m_greeting == greeting)
        return;
    m_greeting = std::move(greeting);
    Q_EMIT conversationChanged();
}

// Being open is not enough: an open panel with no turns, no greeting and no answer in preparation
// leaves the cards and suggestions in place.
bool HomeScreen::showsConversation() const
{
    return m_conversationOpen && (m_thinking || !m_turns.isEmpty() || m_greeting.has_value());
}

void HomeScreen::restoreChat()
{
    if (!m_turns.isEmpty())
        return;
    // Collected first and set in one go, so the whole history costs one save and one round of
    // signals. That save also writes the new ids back. An empty store never reaches setTurns(), so
    // nothing is written for it.
    QList<ChatTurn> restored;
    for (const AssistantChatStore::Turn &stored : chatStore().load())
        restored.append(restoredTurn(stored));
    if (!restored.isEmpty())
        setTurns(std::move(restored));
}

void HomeScreen::saveChat()
{
    QList<AssistantChatStore::Turn> stored;
    stored.reserve(m_turns.size());
    for (const ChatTurn &turn : std::as_const(m_turns))
        stored.append(storedTurn(turn));
    chatStore().save(std::move(stored));
}

// A greeting already held blocks another one. Otherwise the pause decides: with the last greeting
// at second 1000, second 15399 is still too early (14399 is less than 14400) and second 15400
// greets.
void HomeScreen::greetIfDue()
{
    if (m_greeting)
        return;
    const QDateTime now = clock().now();
    const double seconds = greetingEpoch().msecsTo(now) / 1000.0;
    // Read before the flag is written below, so the very first greeting is told that it is the
    // first. The separate flag is needed because a missing time reads as 0.0, which alone could
    // not be told from a stored one.
    const bool greetedBefore = greetedEver();
    if (greetedBefore && seconds - lastGreetedAt() < kGreetingPause)
        return;
    // The pause is measured in UTC, but the wording gets the user's local time of day.
    setGreeting(MachineAnswers::greeting(greetedBefore, now.toLocalTime().time()));
    defaults().setValue(QString::fromUtf16(kLastGreetedAtKey), seconds);
    defaults().setValue(QString::fromUtf16(kGreetedEverKey), true);
}

bool HomeScreen::greetedEver() const
{
    return defaults().value(QString::fromUtf16(kGreetedEverKey), false).toBool();
}

double HomeScreen::lastGreetedAt() const
{
    return defaults().value(QString::fromUtf16(kLastGreetedAtKey), 0.0).toDouble();
}

void HomeScreen::chatHoverChanged(bool inside)
{
    if (inside)
        bumpChatActivity();
    else
        scheduleChatAutoCollapse();
}

// The tick is moved on and never set back here, so a pending collapse that remembers an older
// number knows it is out of date.
void HomeScreen::bumpChatActivity()
{
    ++m_activityTick;
    Q_EMIT activityTickChanged(m_activityTick);
}

int HomeScreen::activityTick() const
{
    return m_activityTick;
}

// The tick is moved on first, which also cancels every earlier schedule. If it goes from 5 to 6,
// the callback waits for 6; one more interaction makes it 7 and the callback does nothing. While
// the ask field has focus no timer is started, as losing the focus schedules one.
void HomeScreen::scheduleChatAutoCollapse()
{
    bumpChatActivity();
    if (m_askFocused)
        return;
    // Any later interaction moves the tick on, so only the newest schedule can fold it away.
    const int scheduled = m_activityTick;
    clock().after(kChatAutoCollapse, this, [this, scheduled] {
        if (m_activityTick == scheduled && !m_askFocused)
            setConversationOpen(false);
    });
}

// Serves both kinds of change signal: the argument list is deduced from the signal's pointer, and
// a signal with a parameter receives the new value while one without is sent bare. Being defined
// here, the template can be used in this source file only.
template<typename T, typename... Args>
void HomeScreen::assign(T &field, T value, void (HomeScreen::*changed)(Args...))
{
    if (field == value)
        return;
    field = std::move(value);
    if constexpr (sizeof...(Args) == 0)
        Q_EMIT(this->*changed)();
    else
        Q_EMIT(this->*changed)(field);
}

const QString &HomeScreen::askText() const
{
    return m_askText;
}

void HomeScreen::setAskText(const QString &text)
{
    // assign() makes the same check, but it could not keep the activity bump below from running
    // for unchanged text, for example when the view echoes it back.
    if (m_askText == text)
        return;
    assign(m_askText, text, &HomeScreen::askTextChanged);
    // Typing is activity: it disarms a pending collapse.
    bumpChatActivity();
}

bool HomeScreen::isAskFocused() const
{
    return m_askFocused;
}

void HomeScreen::setAskFocused(bool focused)
{
    if (m_askFocused == focused)
        return;
    // The new focus must be stored before scheduleChatAutoCollapse() runs: that method returns
    // early while the field counts as focused, so the collapse would never be scheduled.
    assign(m_askFocused, focused, &HomeScreen::askFocusedChanged);
    if (focused)
        bumpChatActivity();
    else
        scheduleChatAutoCollapse();
}

bool HomeScreen::showShortcuts() const
{
    return m_showShortcuts;
}

void HomeScreen::setShowShortcuts(bool shown)
{
    assign(m_showShortcuts, shown, &HomeScreen::showShortcutsChanged);
}

bool HomeScreen::isShortcutsHovered() const
{
    return m_shortcutsHovered;
}

void HomeScreen::setShortcutsHovered(bool hovered)
{
    assign(m_shortcutsHovered, hovered, &HomeScreen::shortcutsHoveredChanged);
}

bool HomeScreen::isBellHovered() const
{
    return m_bellHovered;
}

void HomeScreen::setBellHovered(bool hovered)
{
    assign(m_bellHovered, hovered, &HomeScreen::bellHoveredChanged);
}

double HomeScreen::bellScale() const
{
    return m_bellScale;
}

void HomeScreen::setBellScale(double scale)
{
    assign(m_bellScale, scale, &HomeScreen::bellScaleChanged);
}

double HomeScreen::bellAngle() const
{
    return m_bellAngle;
}

void HomeScreen::setBellAngle(double degrees)
{
    assign(m_bellAngle, degrees, &HomeScreen::bellAngleChanged);
}

bool HomeScreen::isOrbHovered() const
{
    return m_orbHovered;
}

void HomeScreen::setOrbHovered(bool hovered)
{
    if (m_orbHovered == hovered)
        return;
    // The light keeps its angle; only its speed changes.
    carePhases().rebaseOrbAngle(CareMotion::orbSpeed(m_carePhase, m_orbHovered));
    // Stored only after the rebase, because the speed passed there is worked out from the old
    // hover state, the one in force up to now. The other order would hand over the new speed for
    // time already passed.
    assign(m_orbHovered, hovered, &HomeScreen::orbHoveredChanged);
}

bool HomeScreen::isCareCardHovered() const
{
    return m_careCardHovered;
}

void HomeScreen::setCareCardHovered(bool hovered)
{
    assign(m_careCardHovered, hovered, &HomeScreen::careCardHoveredChanged);
}

bool HomeScreen::badgePulse() const
{
    return m_badgePulse;
}

void HomeScreen::setBadgePulse(bool pulse)
{
    assign(m_badgePulse, pulse, &HomeScreen::badgePulseChanged);
}

const QHash<QString, QString> &HomeScreen::activityRewrites() const
{
    return m_activityRewrites;
}

// The whole map is replaced and compared by content, so an equal map sends no signal.
void HomeScreen::setActivityRewrites(QHash<QString, QString> rewrites)
{
    assign(m_activityRewrites, std::move(rewrites), &HomeScreen::activityRewritesChanged);
}

HomeScreen::CarePhase HomeScreen::carePhase() const
{
    return m_carePhase;
}

void HomeScreen::setCarePhase(CarePhase phase)
{
    assign(m_carePhase, phase, &HomeScreen::carePhaseChanged);
}

int HomeScreen::phaseGeneration() const
{
    return m_phaseGeneration;
}

void HomeScreen::setPhaseGeneration(int generation)
{
    assign(m_phaseGeneration, generation, &HomeScreen::phaseGenerationChanged);
}

const std::optional<QString> &HomeScreen::careNote() const
{
    return m_careNote;
}

// Setting the flag has to come last, since setCareNote() clears it. It is set even when there is
// no line yet, so a later poll fills the note as soon as a clean-up is on record.
void HomeScreen::showLastCleanupLine()
{
    setCareNote(m_services.lastCleanupLine ? m_services.lastCleanupLine() : lastCleanupLine());
    m_careNoteIsLastCleanup = true;
}

void HomeScreen::setCareNote(std::optional<QString> note)
{
    // Cleared before the comparison, so a caller's note stops following the status even if its
    // text equals the one shown.
    m_careNoteIsLastCleanup = false;
    // An empty line is no note.
    if (note && note->isEmpty())
        note.reset();
    assign(m_careNote, std::move(note), &HomeScreen::careNoteChanged);
}

double HomeScreen::orbAngle() const
{
    return m_orbAngle;
}

const QDateTime &HomeScreen::orbAngleDate() const
{
    return m_orbAngleDate;
}

// Angle and time form one pair and change together under one signal. A new time with the same
// angle still counts as a change, since the turning is reckoned from that time.
void HomeScreen::setOrbAngle(double degrees, const QDateTime &at)
{
    if (m_orbAngle == degrees && m_orbAngleDate == at)
        return;
    m_orbAngle = degrees;
    m_orbAngleDate = at;
    Q_EMIT orbAngleChanged();
}

double HomeScreen::badgeAngle() const
{
    return m_badgeAngle;
}

const QDateTime &HomeScreen::badgeAngleDate() const
{
    return m_badgeAngleDate;
}

// Keeps the same pairing as the orb's angle, with its own time, so the two lights can be rebased
// independently.
void HomeScreen::setBadgeAngle(double degrees, const QDateTime &at)
{
    if (m_badgeAngle == degrees && m_badgeAngleDate == at)
        return;
    m_badgeAngle = degrees;
    m_badgeAngleDate = at;
    Q_EMIT badgeAngleChanged();
}

const std::optional<SimpleActionID> &HomeScreen::hoveredAction() const
{
    return m_hoveredAction;
}

void HomeScreen::setHoveredAction(std::optional<SimpleActionID> action)
{
    assign(m_hoveredAction, action, &HomeScreen::hoveredActionChanged);
}

const std::optional<SimpleActionID> &HomeScreen::pinnedAction() const
{
    return m_pinnedAction;
}

void HomeScreen::setPinnedAction(std::optional<SimpleActionID> action)
{
    assign(m_pinnedAction, action, &HomeScreen::pinnedActionChanged);
}

bool HomeScreen::isResuming() const
{
    return m_resuming;
}

void HomeScreen::post(const char16_t *name, const QVariant &object)
{
    AppBus::shared().post(QString::fromUtf16(name), object);
}

// Without a plan neither a run nor the sheet appears. During a run no second one is started, but
// the sheet still opens and follows the run in progress.
void HomeScreen::runAndShow()
{
    const std::optional<SmartPlan> &plan = model().plan();
    if (!plan)
        return;
    SmartCareRunner &care = runner();
    // start() itself ignores a start during a run, so rapid taps start one run.
    if (!care.isBusy())
        care.start(plan->steps);
    Q_EMIT careSheetRequested(SheetOpening::Follow);
}

// Shares the plan check with runAndShow() but never touches the runner; the Confirm opening leaves
// the start to the sheet.
void HomeScreen::showCareSheet()
{
    if (!model().plan())
        return;
    Q_EMIT careSheetRequested(SheetOpening::Confirm);
}

// The tap is recorded before the switch, so it counts even when the action then has no effect,
// such as Free Up Space without a plan.
void HomeScreen::perform(SimpleActionID action)
{
    (m_services.memory ? *m_services.memory : AssistantMemory::shared()).recordTap(action);
    switch (action) {
    case SimpleActionID::FreeUpSpace:
    case SimpleActionID::AllGood:
        runAndShow();
        return;
    case SimpleActionID::ReviewApps:
        m_host.openAppsWindow();
        return;
    case SimpleActionID::ManageDrive: {
        // Only the marker is asked for here, not whether the drive is mounted. No status model or
        // no status counts as unmarked and leads to choosing a drive.
        const bool marked = m_statusModel && m_statusModel->status() && m_statusModel->status()->markerOk;
        if (marked)
            m_host.openDriveTransfer(TransferMode::Transfer);
        else
            m_host.chooseDrive();
        return;
    }
    case SimpleActionID::BackUp:
        m_host.openDriveTransfer(TransferMode::Backup);
        return;
    case SimpleActionID::ReclaimSnapshots:
        m_host.openSnapshots();
        return;
    case SimpleActionID::OptimizeCloud:
        // Without a cloud folder the button reads "Connect an Account": it opens the accounts.
        if (cloudRoots().roots().empty())
            m_host.openAccounts();
        else
            optimiseNextRoot(cloudRoots().roots(), 0);
        return;
    case SimpleActionID::BrowseTier:
        m_host.openDriveBrowser();
        return;
    case SimpleActionID::WhatsUsingSpace:
        m_host.openStorageInspector();
        return;
    case SimpleActionID::CloudTransfers:
        m_host.openTransfers();
        return;
    case SimpleActionID::UsageHistory:
        m_host.openCharts();
        return;
    case SimpleActionID::ViewActivity:
        m_host.openJobInsights();
        return;
    case SimpleActionID::EditRules:
        m_host.openAutomaticMoves();
        return;
    case SimpleActionID::ConnectDevice:
        m_host.openAccounts();
        post(kOpenRuzodaDevices);
        return;
    }
}

// Several kinds go over the application bus instead of the host. The same goal can take either
// way: job insights are posted from here, while a suggestion's ViewActivity calls the host
// directly.
void HomeScreen::perform(const NotifAction &action)
{
    using Kind = NotifAction::Kind;
    switch (action.kind()) {
    case Kind::OpenLearning:
        // A missing id is sent as an invalid QVariant, the same thing post() sends when no object
        // is given.
        post(kOpenLearningCenter, action.learningId() ? QVariant(*action.learningId()) : QVariant());
        return;
    case Kind::OpenUrl: {
        // Only web addresses: a nudge's address never opens a file or another scheme's handler.
        const QUrl &url = action.url();
        if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
            return;
        // Fully encoded, so a space travels as %20 and the receiver gets plain ASCII.
        const QString address = url.toString(QUrl::FullyEncoded);
        if (m_services.openAddress)
            m_services.openAddress(address);
        else
            Workspace::shared().open(address);
        return;
    }
    case Kind::OpenTransfers:
        m_host.openTransfers();
        return;
    case Kind::ManageAccounts:
        m_host.openAccounts();
        return;
    case Kind::OpenApps:
        m_host.openAppsWindow();
        return;
    case Kind::FindBigFiles:
        m_host.openStorageInspector();
        return;
    case Kind::OpenTier:
        m_host.openDriveBrowser();
        return;
    case Kind::OpenCharts:
        m_host.openCharts();
        return;
    case Kind::OpenRuzoda:
        m_host.openAccounts();
        post(kOpenRuzodaDevices);
        return;
    case Kind::OpenCollabSync:
        post(kOpenCollabSync);
        return;
    case Kind::OpenAutoRules:
        post(kOpenAutoRules);
        return;
    case Kind::OpenSettings:
        openAppleIntelligenceSettings();
        return;
    case Kind::RunQuillo:
        runAndShow();
        return;
    case Kind::OpenJobInsights:
        post(kOpenJobInsights);
        return;
    case Kind::GrantFullDiskAccess:
        // This system has no privacy settings pane to open: access is never withheld here.
        SystemLog::write(u"[Home] Full Disk Access settings are not available on this system; nothing opened."_s);
        return;
    case Kind::Resume:
        resumeAutomaticActions();
        return;
    case Kind::InstallUpdate:
        if (m_services.updater)
            m_services.updater->installReadyUpdate();
        return;
    case Kind::OpenSmartCare:
        showCareSheet();
        return;
    }
}

// The flag lets one command through at a time and tells the views that it is pending. Without a
// status model there is nobody to send the command to, so the flag is not raised either.
void HomeScreen::resumeAutomaticActions()
{
    if (m_resuming || !m_statusModel)
        return;
    // Raised before the command is sent, so a callback that ran at once would still leave it
    // lowered at the end.
    m_resuming = true;
    Q_EMIT resumingChanged();
    // The reply may come after the screen is gone; the guarded pointer lets the callback notice
    // that and leave.
    QPointer<HomeScreen> self(this);
    m_statusModel->runServiceCommand(u"resume"_s, [self](const QString &) {
        if (!self)
            return;
        // The reply's text is not looked at: any reply, whatever it says, allows the next attempt.
        self->m_resuming = false;
        Q_EMIT self->resumingChanged();
    });
}

// Works through the folders one after another without blocking. With two roots it runs index 0,
// waits, runs index 1, waits, and ends when index 2 reaches the size. The list is taken once at
// the tap and handed along, so folders added meanwhile are not included.
void HomeScreen::optimiseNextRoot(std::vector<CloudRoot> roots, std::size_t next)
{
    if (next >= roots.size())
        return;
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    // The path is used before the list is moved into the callback below; after that move this copy
    // can no longer be indexed.
    optimiser.run(roots[next].path);
    clock().after(kOptimiserPoll, this, [this, roots = std::move(roots), next]() mutable {
        waitForOptimiser([this, roots = std::move(roots), next]() mutable { optimiseNextRoot(std::move(roots), next + 1); });
    });
}

// Calls then() directly once the optimiser is idle, else looks again after the same interval, for
// as long as it reports running. A run of one second is checked at 400, 800 and 1200 ms, so the
// next folder starts at 1200 ms.
void HomeScreen::waitForOptimiser(std::function<void()> then)
{
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    if (!optimiser.isRunning()) {
        then();
        return;
    }
    // The lambda is not mutable, so the continuation is copied on each round, together with the
    // folder list it carries.
    clock().after(kOptimiserPoll, this, [this, then = std::move(then)] { waitForOptimiser(then); });
}
