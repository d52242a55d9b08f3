/*
 * Drives a sliding panel from a repeating poll of the pointer. armEdgeTrigger() starts the poll;
 * each edgeTick() either schedules a delayed show while the pointer is in the trigger zone or
 * drops it and schedules a delayed hide. show() sets the state flags at once and leaves the panel
 * work to present() in a later clock call, so the flags can run ahead of what is on screen.
 * Pending work is held as clock tokens, where a set token means "already scheduled", so each
 * callback clears its own before acting. Callbacks hold a guarded pointer because the clock may
 * outlive this object.
 */
#include "JunkCurtain/JunkCurtain.h"

#include <algorithm>

#include <QPointer>
#include <QTime>

#include "Junk/JunkItem.h"
#include "Junk/JunkSettings.h"
#include "JunkCurtain/CurtainDebugLog.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsNotice.h"

using namespace Qt::StringLiterals;

namespace
{

CurtainGeometry::Side curtainSide(JunkCurtain::Edge edge)
{
    return edge == JunkCurtain::Edge::Top ? CurtainGeometry::Side::Top : CurtainGeometry::Side::Right;
}

// A stored delay in milliseconds; another type counts as the default, a negative one as 0.
int curtainDelaySetting(const char *key)
{
    const std::optional<qlonglong> stored = JunkSettings::integerValue(QString::fromLatin1(key));
    if (!stored)
        return 100;
    // Clamped while still 64-bit, so a huge number can't wrap when narrowed to int: -5 gives 0 and
    // 5000000 gives 3600000.
    return int(std::clamp<qlonglong>(*stored, 0, 3'600'000));
}

} // namespace

JunkCurtain::JunkCurtain(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    readSettings();
    // Each tick reads the settings kept here, refreshed whenever one of them is written.
    connect(&UserDefaultsNotice::of(UserDefaults::shared()),
        &UserDefaultsNotice::changed,
        this,
        [this](const QString &key) {
            // An empty key names no single setting, so it counts as a possible change to these.
            if (key.isEmpty() || key.startsWith(u"JunkCurtain"_s))
                readSettings();
        });
}

JunkCurtain::~JunkCurtain()
{
    // Only the kept tokens can be cancelled; delayed calls whose token was dropped rely on their
    // guarded pointer.
    for (std::optional<CurtainClock::Token> *item : { &m_edgeTimer, &m_hideItem, &m_showItem, &m_previewItem })
        cancel(*item);
}

void JunkCurtain::setPanelMaker(std::function<std::unique_ptr<CurtainPanel>()> make)
{
    m_services.makePanel = std::move(make);
}

void JunkCurtain::readSettings()
{
    m_settings.enabled = JunkSettings::boolValue(QString::fromLatin1(kEnabledKey), true);
    const QVariant edge = UserDefaults::shared().value(QString::fromLatin1(kEdgeKey));
    // Only the exact text "top" selects the top edge; a missing value, another type or other text
    // gives right.
    m_settings.edge = edge.typeId() == QMetaType::QString && edge.toString() == u"top"_s ? Edge::Top : Edge::Right;
    m_settings.openDelayMs = curtainDelaySetting(kOpenDelayKey);
    m_settings.closeDelayMs = curtainDelaySetting(kCloseDelayKey);
}

void JunkCurtain::cancel(std::optional<CurtainClock::Token> &item)
{
    if (item)
        m_services.clock->cancel(*item);
    item.reset();
}

JunkCurtain::Edge JunkCurtain::currentEdge() const
{
    return m_settings.edge;
}

void JunkCurtain::armEdgeTrigger()
{
    // Stopping first means arming twice never leaves two polls running. It also hides a strip that
    // is showing, even when arming is then skipped.
    disarmEdgeTrigger();
    if (!m_settings.enabled) {
        log(u"armEdgeTrigger SKIPPED — edgeTriggerEnabled=false (JunkCurtainEnabled off)"_s);
        return;
    }
    if (!m_services.display->canPoll()) {
        // Nothing outside our own windows tells where the pointer is: no poll, said once.
        log(u"armEdgeTrigger SKIPPED — no poll: the pointer can't be read outside our windows here"_s);
        if (!std::exchange(m_toldUnavailable, true))
            SystemLog::write(u"[JunkCurtain] the edge curtain is not available on this system"_s);
        return;
    }
    const QPointer self(this);
    m_edgeTimer = m_services.clock->every(kPollMs, [self] {
        if (self)
            self->edgeTick();
    });
    log(u"armEdgeTrigger OK — poll running (edge="_s + rawValueOf(currentEdge()) + u", JunkGate="_s
        + (m_services.gate() ? u"true"_s : u"false"_s) + u')');
}

void JunkCurtain::disarmEdgeTrigger()
{
    if (m_edgeTimer) {
        log(u"disarmEdgeTrigger — poll STOPPED"_s);
        cancel(m_edgeTimer);
    }
    // This and the hide run even when no poll was armed, since a preview can show the strip
    // without one.
    cancel(m_showItem);
    hide();
}

void JunkCurtain::edgeTick()
{
    ++m_edgeTickCount;
    // 250 ticks of 160 ms make one line about every 40 seconds.
    if (m_edgeTickCount % kHeartbeatTicks == 0)
        log(u"edge-poll heartbeat"_s);
    // The poll keeps running while the setting or the gate is off, so turning either on again
    // takes effect at the next tick.
    if (!m_settings.enabled || !m_services.gate())
        return;
    // The presenting flag exempts the slide-in, when the panel may not be visible yet. Without
    // this reset a panel lost with its screen would leave m_isShown set, and show() would return
    // early from then on.
    if (m_isShown && !m_isPresenting && !isOnScreen()) {
        log(u"SELF-HEAL: latched isShown but curtain not on screen — resetting"_s);
        m_isShown = false;
        m_heldOpen = false;
        m_isPreviewing = false;
        cancel(m_previewItem);
        cancel(m_showItem);
        cancel(m_hideItem);
    }
    if (triggerScreen()) {
        // Coming back to the edge before the close delay ends keeps the strip open.
        cancel(m_hideItem);
        if (!m_isShown && !m_showItem)
            scheduleShow();
        return;
    }
    // Leaving the zone ends the dwell, so the open delay starts afresh next time.
    cancel(m_showItem);
    if (m_isShown)
        scheduleHide();
}

std::optional<CurtainScreen> JunkCurtain::triggerScreen() const
{
    const QList<CurtainScreen> screens = m_services.display->screens();
    // The index is only good for this list, so the screens are read once and used for both the
    // search and the result.
    const std::optional<qsizetype> index = CurtainGeometry::triggerScreen(
        screens, m_services.display->mainScreen(), m_services.display->pointer(), curtainSide(currentEdge()));
    if (!index)
        return std::nullopt;
    return screens[*index];
}

bool JunkCurtain::isOnScreen() const
{
    return m_panel && m_panel->isVisible()
        && CurtainGeometry::isOnSomeScreen(m_panel->frame(), m_services.display->screens());
}

void JunkCurtain::scheduleShow()
{
    const QPointer self(this);
    m_showItem = m_services.clock->after(m_settings.openDelayMs, [self] {
        if (!self)
            return;
        // Cleared even if nothing opens, because a token left set would stop edgeTick() from
        // scheduling another show.
        self->m_showItem.reset();
        // A pointer that left during the dwell opens nothing.
        if (const std::optional<CurtainScreen> screen = self->triggerScreen())
            self->show(*screen);
    });
}

void JunkCurtain::scheduleHide()
{
    // A pending hide is left to run: replacing it at each tick would restart the delay every 160
    // ms, and a longer close delay would never end.
    if (m_isPreviewing || m_heldOpen || m_hideItem)
        return;
    const QPointer self(this);
    m_hideItem = m_services.clock->after(m_settings.closeDelayMs, [self] {
        if (!self)
            return;
        self->m_hideItem.reset();
        // Resting on the strip keeps it: the next tick tries again.
        if (self->m_panel && self->m_isShown && !self->m_panel->frame().contains(self->m_services.display->pointer()))
            self->hide();
    });
}

void JunkCurtain::show(const CurtainScreen &screen)
{
    if (m_isShown)
        return;
    // Both flags are set before the deferred call, so a second show() in between returns early and
    // a tick does not take the missing panel for a lost one.
    m_isShown = true;
    m_isPresenting = true;
    const QPointer self(this);
    m_services.clock->after(0, [self, screen] {
        if (self)
            self->present(screen);
    });
}

void JunkCurtain::present(const CurtainScreen &screen)
{
    cancel(m_hideItem);
    ensurePanel();
    if (!m_panel) {
        // Taking both flags back lets a later tick or preview try again.
        m_isShown = false;
        m_isPresenting = false;
        return;
    }
    const Edge edge = currentEdge();
    const CurtainGeometry::Frames frames = CurtainGeometry::frames(screen, curtainSide(edge));
    // Kept so that hide() sends the panel back where it came from, whatever the edge setting says
    // by then.
    m_hiddenFrame = frames.hidden;
    m_panel->setContent(curtainSide(edge), frames.topInset);
    // The panel is placed at its hidden frame before it is ordered front, so the slide starts from
    // there and not from where it last stood.
    m_panel->setFrame(frames.hidden);
    m_panel->setAlpha(1);
    m_panel->orderFront();
    m_panel->animate(frames.shown, kSlideInMs, CurtainPanel::Easing::Out, {});
    const QPointer self(this);
    // 300 ms outlasts the 240 ms slide-in, so the off-screen check in edgeTick() resumes only
    // after the panel should have arrived.
    m_services.clock->after(kPresentingMs, [self] {
        if (self)
            self->m_isPresenting = false;
    });
}

void JunkCurtain::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = m_services.makePanel ? m_services.makePanel() : nullptr;
    if (!m_panel)
        return;
    const QList<CurtainScreen> screens = m_services.display->screens();
    const std::optional<qsizetype> main = m_services.display->mainScreen();
    // A provisional frame, replaced by present(); the fixed size serves when there is no usable
    // main screen.
    m_panel->setFrame(main && *main < screens.size() ? screens[*main].frame : QRectF(0, 0, 1440, 900));
    m_panel->setContent(curtainSide(currentEdge()), 0);
}

void JunkCurtain::hide()
{
    // With no panel there is nothing to slide, but the flag is still cleared.
    if (!m_isShown || !m_panel) {
        m_isShown = false;
        return;
    }
    log(u"hide"_s);
    m_isShown = false;
    QRectF target = m_hiddenFrame;
    // A null frame means present() has not stored one yet, so the target is worked out from where
    // the panel stands.
    if (target.isNull()) {
        target = currentEdge() == Edge::Right ? m_panel->frame().translated(CurtainGeometry::kRightWidth, 0)
                                              : m_panel->frame().translated(0, CurtainGeometry::kThickness);
    }
    const QPointer self(this);
    m_panel->animate(target, kSlideOutMs, CurtainPanel::Easing::In, [self] {
        if (!self)
            return;
        // Ordering out waits for a further clock call after the animation reports its end, and
        // m_isShown is read only then.
        self->m_services.clock->after(0, [self] {
            // A show during the slide-out keeps the panel.
            if (self && !self->m_isShown && self->m_panel)
                self->m_panel->orderOut();
        });
    });
}

void JunkCurtain::preview()
{
    if (!m_services.gate())
        return;
    // Set before anything is shown: while it holds, scheduleHide() does nothing, so a pointer far
    // from the edge doesn't close the preview.
    m_isPreviewing = true;
    cancel(m_hideItem);
    const QList<CurtainScreen> screens = m_services.display->screens();
    if (const std::optional<qsizetype> index =
            CurtainGeometry::screenUnder(screens, m_services.display->mainScreen(), m_services.display->pointer()))
        show(screens[*index]);
    // A repeated preview starts its time again: a second call after 1 s keeps the strip until 3.5
    // s after the first.
    cancel(m_previewItem);
    const QPointer self(this);
    m_previewItem = m_services.clock->after(kPreviewMs, [self] {
        if (!self)
            return;
        self->m_previewItem.reset();
        self->m_isPreviewing = false;
        self->hide();
    });
}

void JunkCurtain::rebuild()
{
    // Old timers go first, as they would otherwise act on the new panel. The panel is dropped
    // before arming, so the hide() inside finds nothing to animate, and preview() has a new one
    // made through ensurePanel().
    cancel(m_previewItem);
    cancel(m_hideItem);
    cancel(m_showItem);
    m_isPreviewing = false;
    m_isShown = false;
    if (m_panel)
        m_panel->orderOut();
    m_panel.reset();
    armEdgeTrigger();
    preview();
}

void JunkCurtain::togglePosition()
{
    if (!m_services.gate())
        return;
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(kEdgeKey));
    const bool top = stored.typeId() == QMetaType::QString && stored.toString() == u"top"_s;
    UserDefaults::shared().setValue(QString::fromLatin1(kEdgeKey), top ? u"right"_s : u"top"_s);
    // Read here directly, so the rebuild sees the new edge without depending on when the change
    // notice arrives. With nothing stored, the edge counts as right and "top" is written.
    readSettings();
    rebuild();
}

bool JunkCurtain::heldOpen() const
{
    return m_heldOpen;
}

void JunkCurtain::setHeldOpen(bool held)
{
    m_heldOpen = held;
}

void JunkCurtain::copyScrap(const JunkItem &item)
{
    if (m_services.copy)
        m_services.copy(item);
    const QPointer self(this);
    // This token is not kept, so nothing cancels the hide, and hide() itself does not look at
    // m_heldOpen.
    m_services.clock->after(kHideAfterCopyMs, [self] {
        if (self)
            self->hide();
    });
}

void JunkCurtain::previewScrap(const JunkItem &item)
{
    // Holding comes with the cancel: without it the next tick away from the edge would schedule a
    // new hide. The hold lasts until setHeldOpen(false) or the reset in edgeTick().
    m_heldOpen = true;
    cancel(m_hideItem);
    if (m_services.setFocus)
        m_services.setFocus(item.id);
    if (m_services.openLightbox)
        m_services.openLightbox(item.id);
}

void JunkCurtain::newNote()
{
    // The request is made before the window is opened, so it is already there when the window
    // comes up.
    if (m_services.requestNewNote)
        m_services.requestNewNote();
    if (m_services.openWindow)
        m_services.openWindow();
    hide();
}

void JunkCurtain::openJunkYard()
{
    if (m_services.openWindow)
        m_services.openWindow();
    hide();
}

bool JunkCurtain::isArmed() const
{
    return m_edgeTimer.has_value();
}

bool JunkCurtain::isShown() const
{
    return m_isShown;
}

bool JunkCurtain::isPresenting() const
{
    return m_isPresenting;
}

bool JunkCurtain::isPreviewing() const
{
    return m_isPreviewing;
}

bool JunkCurtain::showPending() const
{
    return m_showItem.has_value();
}

bool JunkCurtain::hidePending() const
{
    return m_hideItem.has_value();
}

qint64 JunkCurtain::edgeTickCount() const
{
    return m_edgeTickCount;
}

CurtainPanel *JunkCurtain::panel() const
{
    return m_panel.get();
}

void JunkCurtain::log(const QString &message) const
{
    const auto flag = [](bool on) {
        return on ? u"1"_s : u"0"_s;
    };
    // The flags are those at the moment of the call. Callers that log before changing state show
    // the old one: hide() writes isShown=1, and disarming writes armed=1.
    const QString line = QTime::currentTime().toString(u"HH:mm:ss"_s) + u"  "_s + message + u" — isShown="_s
        + flag(m_isShown) + u" heldOpen="_s + flag(m_heldOpen) + u" previewing="_s + flag(m_isPreviewing)
        + u" presenting="_s + flag(m_isPresenting) + u" showPending="_s + flag(m_showItem.has_value())
        + u" panelVisible="_s + flag(m_panel && m_panel->isVisible()) + u" onScreen="_s + flag(isOnScreen())
        + u" armed="_s + flag(m_edgeTimer.has_value());
    SystemLog::write(u"[JunkCurtain] "_s + line);
    if (!m_services.logPath.isEmpty())
        CurtainDebugLog::append(m_services.logPath, line);
}
