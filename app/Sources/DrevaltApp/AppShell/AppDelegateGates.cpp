// The start-up gate chain: after the splash, each gate passes silently or shows one window
// whose actions advance the chain or quit; the last hands over to the main interface.

#include "AppShell/AppDelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QTimer>

#include "Foundation/AppVersion.h"
#include "AppShell/GateViews.h"
#include "AppShell/Views/GateWindow.h"
#include "Foundation/FullDiskAccess.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/ThenWhileAlive.h"
#include "JunkCurtain/JunkController.h"
#include "Platform/SystemLog.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Service/Installer.h"
#include "Service/SelfHealAudit.h"
#include "Service/StatusModel.h"
#include "Setup/LegalAcceptance.h"
#include "Setup/WizardModel.h"
#include "Updates/AutoUpdater.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Counted from the end of the wizard. In simple mode togglePopover shows the simple window's Home
// tab instead of a popover.
constexpr auto kPopoverAfterWizard = 400ms;

// Closes a gate window through one of its actions, so its close handler does not run, and
// forgets it.
void dismiss(QPointer<GateWindow> &window)
{
    // The pointer is empty when the gate was never shown or Qt has already destroyed its window.
    // Deletion is deferred because the call can come from a button inside that window, whose
    // callback must still return.
    if (window) {
        window->closeQuietly();
        window->deleteLater();
    }
    // Forgotten at once, not when the deferred deletion runs, so the accessors and
    // gateWindowWillClose stop seeing the window immediately.
    window.clear();
}

} // namespace

// The chain's test for an installed service. The disk is asked on each call, so the answer changes
// as soon as the script appears.
bool AppDelegate::scriptExists() const
{
    return QFileInfo::exists(m_neighbours.installer->homeVelmora() + u"/velmora.sh"_s);
}

void AppDelegate::showGateWindow(GateWindow *window)
{
    // Gate windows need the keyboard: the application shows itself like a regular one.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    bringForward(window);
}

// The first gate waits for the fetch. Its continuation takes no result: continueAfterManifest asks
// the fetcher itself what it has.
void AppDelegate::runStartupGates()
{
    ManifestFetcherV2 &fetcher = ManifestFetcherV2::shared();
    // The fetcher outlives the attempt; the delegate may not.
    thenWhileAlive(fetcher.fetch(), &fetcher, [self = QPointer(this)] {
        if (self)
            self->continueAfterManifest();
    });
}

void AppDelegate::continueAfterManifest()
{
    m_neighbours.junkController->applyGate();
    const ManifestFetcherV2 &fetcher = ManifestFetcherV2::shared();
    // The forced update needs all three: a fresh manifest, one that is present, and a build it
    // rejects. With an old or absent manifest the chain goes on to the legal gate.
    if (fetcher.hasFreshManifest() && fetcher.manifest() && fetcher.updateRequired()) {
        SystemLog::write(u"Velmora: build is below the supported minimum — showing forced UpdateRequiredPrompt "
                         "before legal/FDA/setup"_s);
        showUpdateRequired();
        // The chain stops here while the prompt is open. Only its onNoLongerRequired callback goes
        // on, straight to the legal gate and past the automatic download below.
        return;
    }
    m_neighbours.autoUpdater->autoDownloadIfNeeded();
    checkLegalAcceptance();
}

void AppDelegate::showUpdateRequired()
{
    const std::optional<ManifestV2> &manifest = ManifestFetcherV2::shared().manifest();
    // Without a manifest there is nothing to show, so the gate counts as passed.
    if (!manifest) {
        checkLegalAcceptance();
        return;
    }
    const QPointer self(this);
    UpdateRequiredPromptView::Callbacks actions;
    // Only logs: the window stays open and the chain does not advance.
    actions.onUpdateFinished = [] { SystemLog::write(u"Velmora: AutoUpdater succeeded — helper is taking over"_s); };
    actions.onNoLongerRequired = [self] {
        if (!self)
            return;
        SystemLog::write(u"Velmora: UpdateRequiredPrompt — re-check confirmed installed build is current; "
                         "dismissing gate"_s);
        // The order matters: the quiet close keeps the X rule, which would quit, from running;
        // then the Regular policy set for the gate gives way to the user's Dock preference; then
        // the next gate may open and set it again.
        dismiss(self->m_updateRequiredWindow);
        self->applyDockPresence();
        self->checkLegalAcceptance();
    };
    actions.onQuit = [self] {
        if (!self)
            return;
        SystemLog::write(u"Velmora: UpdateRequiredPrompt — user quit instead of updating"_s);
        self->requestTermination();
    };
    auto *window = new GateWindow(u"Velmora — Update Available"_s, QSize(720, 580),
        GateViews::updateRequiredPrompt(
            *manifest, AppVersion::currentAppVersion(), std::move(actions), *m_neighbours.autoUpdater));
    // The X button reaches gateWindowWillClose through this handler, and for this window that
    // means quitting.
    window->setCloseHandler(closeRules(window));
    m_updateRequiredWindow = window;
    showGateWindow(window);
}

void AppDelegate::checkLegalAcceptance()
{
    if (LegalAcceptance::shared().hasAcceptedCurrent()) {
        checkFullDiskAccess();
        return;
    }
    const QPointer self(this);
    const auto accept = [self] {
        if (!self)
            return;
        dismiss(self->m_legalAcceptanceWindow);
        // Without the script the setup wizard is still to come and needs the Regular policy, so
        // the Dock preference is applied only when the service is already installed.
        if (self->scriptExists())
            self->applyDockPresence();
        self->checkFullDiskAccess();
    };
    const auto decline = [self] {
        if (self)
            self->requestTermination();
    };
    auto *window = new GateWindow(u"Welcome to Velmora"_s, QSize(760, 620), GateViews::legalAcceptance(accept, decline));
    // Closing the window is taken as declining: without acceptance nothing else may follow.
    window->setCloseHandler(decline);
    // gateWindowWillClose has no branch for this window, since its own close handler already
    // quits.
    m_legalAcceptanceWindow = window;
    showGateWindow(window);
}

void AppDelegate::checkFullDiskAccess()
{
    FullDiskAccess &access = FullDiskAccess::shared();
    // The probe's result goes into the shared object before it is read back, so other users of it,
    // such as the status dot, see the same answer.
    access.setGranted(FullDiskAccess::probe());
    if (access.isGranted()) {
        checkServiceInstalled();
        return;
    }
    showFullDiskAccessPrompt();
}

void AppDelegate::showFullDiskAccessPrompt()
{
    // At most one prompt exists: a second request raises the open one.
    if (m_fdaPromptWindow) {
        bringForward(m_fdaPromptWindow);
        return;
    }
    const QPointer self(this);
    // Skip and a granted permission differ only in the log line. Neither blocks the chain, and
    // closing by X advances too.
    const auto leave = [self](const QString &line) {
        if (self)
            self->leaveFullDiskAccessGate(line);
    };
    auto *window = new GateWindow(u"Velmora — Access"_s, QSize(700, 600),
        GateViews::fullDiskAccessPrompt([leave] { leave(u"Velmora: FDA prompt — user clicked Skip"_s); },
            [leave] { leave(u"Velmora: FDA prompt — permission granted, advancing"_s); }));
    window->setCloseHandler(closeRules(window));
    m_fdaPromptWindow = window;
    showGateWindow(window);
}

// Turns a window's close button into a call of windowWillClose. Both pointers are guarded, because
// the handler is stored in the window and may run when the delegate or the window is already gone.
std::function<void()> AppDelegate::closeRules(GateWindow *window)
{
    return [self = QPointer(this), window = QPointer(window)] {
        if (self && window)
            self->windowWillClose(window);
    };
}

// Recognises a gate by pointer identity. The window must not be null: a gate that is not open
// leaves a null pointer here, which would match. The access prompt may be passed over, so its X
// advances; the update and service prompts must be satisfied, so theirs quits. The legal window
// and the wizard have handlers of their own.
bool AppDelegate::gateWindowWillClose(QWidget *window)
{
    if (window == m_fdaPromptWindow) {
        leaveFullDiskAccessGate(u"Velmora: FDA prompt — closed via X, advancing"_s);
        return true;
    }
    if (window == m_serviceStartWindow) {
        SystemLog::write(u"Velmora: ServiceStartPrompt — closed via X, terminating"_s);
        dismiss(m_serviceStartWindow);
        requestTermination();
        return true;
    }
    if (window == m_updateRequiredWindow) {
        SystemLog::write(u"Velmora: UpdateRequiredPrompt — closed via X, terminating"_s);
        dismiss(m_updateRequiredWindow);
        requestTermination();
        return true;
    }
    return false;
}

// Each way out of the access prompt ends here: Skip, permission granted and X.
void AppDelegate::leaveFullDiskAccessGate(const QString &logLine)
{
    SystemLog::write(logLine);
    dismiss(m_fdaPromptWindow);
    if (scriptExists())
        applyDockPresence();
    // Opened from the main interface, the prompt is not a step of the chain.
    if (!m_statusItem)
        checkServiceInstalled();
}

void AppDelegate::checkServiceInstalled()
{
    // The zero timer lets the current callback and the closing of the previous gate finish first.
    // With the delegate as its context it does not fire once the delegate is destroyed.
    if (scriptExists())
        QTimer::singleShot(0, this, [this] { checkServiceLoaded(); });
    else
        showSetupWizard();
}

void AppDelegate::showSetupWizard()
{
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    // A wizard closed by X is still held here, so it comes back with its window and model. Both
    // are made anew only after finishSetupWizard has dismissed the window.
    if (!m_wizardWindow) {
        // The model of a finished wizard may still await its deferred deletion. Deleting it now is
        // allowed, as is deleting null.
        delete m_wizardModel.data();
        WizardModel *model = GateViews::newWizardModel(this);
        m_wizardModel = model;
        const QPointer self(this);
        auto *window = new GateWindow(u"Velmora Setup"_s, QSize(640, 480), GateViews::setupWizard(model, [self] {
            if (self)
                self->finishSetupWizard();
        }));
        // Closing hides the wizard with its model kept, and the application goes on as after
        // finishing, so the wizard stays reachable from the popover.
        window->setCloseHandler([self] {
            if (self)
                self->closeSetupWizard();
        });
        m_wizardWindow = window;
    }
    bringForward(m_wizardWindow);
}

void AppDelegate::finishSetupWizard()
{
    // Both deletions are deferred, the window's first, so the view goes before the model it was
    // built on.
    dismiss(m_wizardWindow);
    if (m_wizardModel)
        m_wizardModel->deleteLater();
    applyDockPresence();
    afterSetupWizard();
    QTimer::singleShot(kPopoverAfterWizard, this, [this] { togglePopover(); });
}

void AppDelegate::closeSetupWizard()
{
    applyDockPresence();
    afterSetupWizard();
    // Shown again by the next showSetupWizard(); the close handler is used up.
    const QPointer self(this);
    if (m_wizardWindow)
        m_wizardWindow->setCloseHandler([self] {
            if (self)
                self->closeSetupWizard();
        });
}

void AppDelegate::afterSetupWizard()
{
    // The rsync probe starts with the first move on this path.
    if (!m_statusItem)
        setUpMainUI();
    // A default QDateTime is null, so the time of the last loaded check is wiped before the
    // refresh below runs on the next pass of the event loop.
    m_model->setLastServiceLoadedCheck(QDateTime());
    QTimer::singleShot(0, this, [this] { m_model->refresh(); });
}

// Runs strictly one after the other: upgrade the scripts, audit, refresh the model, then decide.
// The loaded check therefore sees the state after both earlier steps. Each stage may end much
// later than it began, so each tests that the delegate still exists.
void AppDelegate::checkServiceLoaded()
{
    const QPointer self(this);
    m_neighbours.installer->upgradeInstalledScripts([self](const QStringList &replaced) {
        if (!self)
            return;
        if (!replaced.isEmpty())
            SystemLog::write(
                u"Velmora: upgraded %1 script(s) on launch: %2"_s.arg(replaced.size()).arg(replaced.join(u", "_s)));
        self->m_neighbours.selfHealAudit->run([self](const SelfHealAudit::Report &report) {
            if (!self)
                return;
            if (const std::optional<QString> summary = report.selfCheckSummary())
                SystemLog::write(u"Velmora: "_s + *summary);
            SelfHealAudit &audit = *self->m_neighbours.selfHealAudit;
            // The system events are observed and the timer scheduled together, and only while no
            // watch timer runs, so passing here again does not register them twice.
            if (!audit.isWatchTimerRunning()) {
                audit.observeSystemEvents();
                const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
                // The first interval follows whether the application is in front at this moment.
                audit.setCurrentInterval(active ? SelfHealAudit::kActiveInterval : SelfHealAudit::kInactiveInterval);
                audit.scheduleTimer(audit.currentInterval());
            }
            self->m_model->refresh([self] {
                if (!self)
                    return;
                // The last gate: a loaded service passes without a window, otherwise the prompt
                // decides.
                if (self->m_model->serviceLoaded()) {
                    QTimer::singleShot(0, self, [self] { self->enterMainInterface(); });
                    return;
                }
                SystemLog::write(u"Velmora: service not loaded — showing ServiceStartPrompt"_s);
                self->showServiceStartPrompt();
            });
        });
    });
}

void AppDelegate::showServiceStartPrompt()
{
    const QPointer self(this);
    // The only way from this prompt into the main interface. The window is dismissed quietly,
    // since its X rule would quit the application.
    const auto loaded = [self] {
        if (!self)
            return;
        SystemLog::write(u"Velmora: ServiceStartPrompt — service loaded, advancing"_s);
        dismiss(self->m_serviceStartWindow);
        self->applyDockPresence();
        QTimer::singleShot(0, self, [self] { self->enterMainInterface(); });
    };
    const auto quit = [self] {
        if (!self)
            return;
        SystemLog::write(u"Velmora: ServiceStartPrompt — user quit"_s);
        self->requestTermination();
    };
    // The prompt works on the delegate's own status model, the same one that the tray icon and
    // popover use later.
    auto *window = new GateWindow(
        u"Velmora — Start Service"_s, QSize(700, 560), GateViews::serviceStartPrompt(loaded, quit, m_model));
    window->setCloseHandler(closeRules(window));
    m_serviceStartWindow = window;
    showGateWindow(window);
}

void AppDelegate::enterMainInterface()
{
    // Only this route warms rsync up ahead of the interface; the one through the wizard goes
    // straight to setUpMainUI.
    RsyncSupport::prewarm();
    setUpMainUI();
}

// Null before the gate is shown and again once it is dismissed, even if the window itself is not
// deleted yet.
GateWindow *AppDelegate::updateRequiredWindow() const
{
    return m_updateRequiredWindow;
}

GateWindow *AppDelegate::legalAcceptanceWindow() const
{
    return m_legalAcceptanceWindow;
}

GateWindow *AppDelegate::fdaPromptWindow() const
{
    return m_fdaPromptWindow;
}

// Still set after the wizard was closed by X, so a non-null result does not mean that it is
// visible.
GateWindow *AppDelegate::wizardWindow() const
{
    return m_wizardWindow;
}

GateWindow *AppDelegate::serviceStartWindow() const
{
    return m_serviceStartWindow;
}
