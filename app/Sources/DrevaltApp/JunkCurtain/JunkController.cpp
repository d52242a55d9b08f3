/*
 * Carries the gate's answer over to the background services and routes hot-key presses to them.
 * wire() installs the hot-key actions and listens to the two capture switches once, then hands
 * over to applyGate(), which later switch changes also run. applyGate() asks the gate and either
 * starts the services or stops them, so repeated calls settle on the same state. The window hooks
 * are kept apart from this and are looked up when a press arrives.
 */
#include "JunkCurtain/JunkController.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "Junk/ClipboardCapture.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkCurtain.h"

JunkController::JunkController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

JunkController::~JunkController() = default;

void JunkController::setOpenWindow(std::function<void()> open)
{
    m_openWindow = std::move(open);
}

void JunkController::setOpenLightbox(std::function<void(const QUuid &)> open)
{
    m_openLightbox = std::move(open);
}

void JunkController::openWindow() const
{
    if (m_openWindow)
        m_openWindow();
}

void JunkController::openLightbox(const QUuid &id) const
{
    if (m_openLightbox)
        m_openLightbox(id);
}

bool JunkController::isWired() const
{
    return m_wired;
}

void JunkController::wire()
{
    // A second pass here would connect applyGate() twice to each signal, so one switch change
    // would run it twice.
    if (!m_wired) {
        m_wired = true;
        using Action = JunkHotKeys::Action;
        // The hot keys keep these actions, perhaps longer than this object lives; the guarded
        // pointer then reads as null.
        const QPointer self(this);
        // Each asks the gate again: a press can arrive after it closed.
        m_services.hotKeys->setAction(Action::Open, [self] {
            if (self && self->m_services.gate())
                self->openWindow();
        });
        m_services.hotKeys->setAction(Action::Capture, [self] {
            if (self && self->m_services.gate())
                self->m_services.watcher->captureFromHotKey();
        });
        m_services.hotKeys->setAction(Action::NewNote, [self] {
            if (!self || !self->m_services.gate())
                return;
            // The request goes in before the window opens, and a fresh id makes each press differ
            // from the one before.
            self->m_services.store->setComposeRequestID(QUuid::createUuid());
            self->openWindow();
        });
        m_services.hotKeys->setAction(Action::TogglePosition, [self] {
            if (self && self->m_services.gate())
                self->m_services.curtain->togglePosition();
        });
        // Only real changes reach here: the switches tell nothing for the value they hold.
        connect(m_services.capture, &ClipboardCapture::enabledChanged, this, &JunkController::applyGate);
        connect(m_services.capture, &ClipboardCapture::shareEnabledChanged, this, &JunkController::applyGate);
    }
    applyGate();
}

void JunkController::applyGate()
{
    if (m_services.gate()) {
        if (m_services.capture->enabled())
            m_services.watcher->start();
        else
            m_services.watcher->stop();
        if (!m_services.hotKeys->hasHandler())
            m_services.hotKeys->installHandler();
        m_services.hotKeys->registerAll();
        m_services.curtain->armEdgeTrigger();
        m_services.store->purgeExpired(QDateTime::currentDateTimeUtc());
        startPruneTimer();
        return;
    }
    // Closing the gate leaves the hot-key actions and connections in place, so reopening needs
    // only applyGate().
    m_services.watcher->stop();
    m_services.hotKeys->unregisterAll();
    m_services.curtain->disarmEdgeTrigger();
    // The pointer is cleared too, as startPruneTimer() takes a non-null one for a running timer;
    // deleting null does nothing.
    delete std::exchange(m_pruneTimer, nullptr);
}

bool JunkController::hasPruneTimer() const
{
    return m_pruneTimer != nullptr;
}

void JunkController::startPruneTimer()
{
    // Applying an open gate again keeps the running timer, so frequent switch changes can't keep
    // pushing the next sweep back.
    if (m_pruneTimer)
        return;
    m_pruneTimer = new QTimer(this);
    m_pruneTimer->setTimerType(Qt::VeryCoarseTimer);
    m_pruneTimer->setInterval(m_services.pruneIntervalMs);
    connect(m_pruneTimer, &QTimer::timeout, this, [this] {
        // The sweep's own turn of the main queue, with the time it runs at.
        const QPointer self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_services.store->purgeExpired(QDateTime::currentDateTimeUtc());
        });
    });
    m_pruneTimer->start();
}
