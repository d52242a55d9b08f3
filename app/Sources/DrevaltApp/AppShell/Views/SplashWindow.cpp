/*
 * Puts up the launch splash and decides how long it stays. show() keeps the newest splash in one
 * shared slot and calls present(), which builds the window and queues the launch sequence: a
 * permission audit first, then a choice by service address, cache age and kind of install. The
 * waits run on timers in the event loop, and each branch sets Ready or Offline before it calls
 * dismiss(). That reports the status to the startup model and calls the completion callback, once
 * per splash. Cancel and the close button call the terminate callback instead. A watchdog started
 * in present() forces the same ending if the sequence hangs.
 */
#include "AppShell/Views/SplashWindow.h"

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "Foundation/ServiceStartupModel.h"
#include "AppShell/SplashManifestFetch.h"
#include "AppShell/SplashViewModel.h"
#include "AppShell/Views/SplashView.h"
#include "Foundation/PermissionAudit.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Setup/LegalAcceptance.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Status = SplashViewModel::Status;

namespace
{

// These must add up to less than the watchdog. The longest planned path is a first install that
// times out: 0.8 s audit stage, 20 s on screen and a 3 s offline pause make 23.8 s, under the
// watchdog's 25 s. Raise one and check the sum again.
constexpr auto kAuditStage = 800ms;
constexpr auto kReadyPause = 600ms;
constexpr auto kOfflinePause = 3000ms;
constexpr auto kWatchdog = 25000ms;

QPointer<SplashWindow> &currentSlot()
{
    // A QPointer clears itself when the splash is destroyed, so current() answers null then and
    // not a dangling pointer.
    static QPointer<SplashWindow> slot;
    return slot;
}

template <typename T> QString textForm(const T &value)
{
    QString text;
    // The temporary QDebug writes through a stream and is destroyed at the end of this statement,
    // so the text is complete before it is returned.
    QDebug(&text).nospace() << value;
    return text;
}

QScreen *screenUnderMouse()
{
    // The mouse can be on no listed screen, for example in a gap between displays; then the
    // primary screen serves, then the first one, and null only when there is no screen at all.
    const QPoint mouse = QCursor::pos();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(mouse))
            return screen;
    }
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

} // namespace

void SplashWindow::show(std::function<void()> completion, std::function<void()> terminate, ServiceStartupModel *startup)
{
    SystemLog::write(u"Splash: SplashWindow.show() called"_s);
    // Deletion waits for the event loop, so show() may be called from one of the earlier splash's
    // own callbacks. The earlier splash is not dismissed here, and its timers that have it as
    // context go with it.
    if (SplashWindow *earlier = currentSlot())
        earlier->deleteLater();
    auto *splash = new SplashWindow(
        std::move(completion), std::move(terminate), startup ? *startup : ServiceStartupModel::shared());
    // Lives until the event loop ends (its launch sequence may outlast the dismissal), and goes
    // while its window can still be destroyed.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, splash, [splash] { delete splash; });
    // Filled before present(), so current() already answers while the window is being built. It
    // also takes the slot from an earlier splash, whose watchdog then does nothing.
    currentSlot() = splash;
    splash->present();
}

SplashWindow *SplashWindow::current()
{
    return currentSlot();
}

SplashWindow::SplashWindow(
    std::function<void()> completion, std::function<void()> terminate, ServiceStartupModel &startup)
    : m_completion(std::move(completion))
    , m_terminate(std::move(terminate))
    , m_startup(startup)
    , m_viewModel(new SplashViewModel(this))
{
}

SplashWindow::~SplashWindow()
{
    // The window has no parent, so nothing else deletes it; the view goes with it as its child.
    // The pointer is null if present() never ran, and deleting null does nothing.
    delete m_window.data();
}

void SplashWindow::present()
{
    SystemLog::write(u"Splash: present() entered"_s);
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window has to survive its own closing, because this object owns it and deletes it in the
    // destructor.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(u"Velmora"_s);
    window->setFixedSize(520, 400);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.122f, 0.114f, 0.345f));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SplashView(*m_viewModel, m_startup, window);
    // Cancel does not go through dismiss(), so the completion callback is not called by it.
    connect(m_view, &SplashView::cancelRequested, this, [this] {
        SystemLog::write(u"Splash: Cancel button tapped — terminating app"_s);
        m_terminate();
    });
    layout->addWidget(m_view);

    if (QScreen *screen = screenUnderMouse()) {
        // Asking for the id forces the native window into being; without it windowHandle() would
        // be null before the first show and the frame could not be measured.
        window->winId();
        const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
        const QSize outer(520 + frame.left() + frame.right(), 400 + frame.top() + frame.bottom());
        const QRect visible = screen->availableGeometry();
        // move() places the corner of the frame, so the outer size is what gets centred. With a
        // free area of 1440 × 900 at (0, 0) and a 28-pixel title bar, the outer size is 520 × 428
        // and the origin (460, 236).
        const QPoint origin(int(std::round(visible.x() + (visible.width() - outer.width()) / 2.0)),
            int(std::round(visible.y() + (visible.height() - outer.height()) / 2.0)));
        window->move(origin);
        SystemLog::write(u"Splash: centred on %1 visibleFrame=%2 outerSize=%3 origin=(%4, %5)"_s.arg(screen->name(),
            textForm(visible),
            textForm(outer),
            QString::number(origin.x()),
            QString::number(origin.y())));
    } else {
        SystemLog::write(u"Splash: no screen resolved; fell back to NSWindow.center()"_s);
    }

    window->installEventFilter(this);
    m_watchingClose = true;
    window->show();
    window->raise();
    window->activateWindow();
    m_view->setFocus();
    m_window = window;
    SystemLog::write(u"Splash: window ordered front; starting background work"_s);

    // The audit runs synchronously on this thread, so it is put off to the next turn of the event
    // loop; run from here it would hold up present() and the window's first painting.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->runLaunchSequence();
    });
    // This timer has no context object, so the callback checks for itself that the splash still
    // exists, is still the current one and has not been dismissed. Offline is set first because
    // dismiss() reports whatever status it finds.
    QTimer::singleShot(TestHooks::scaled(kWatchdog), [self = QPointer(this)] {
        if (!self || currentSlot() != self || self->m_dismissed)
            return;
        SystemLog::write(u"Splash: GCD absolute watchdog fired (25.0s) — forcing dismiss"_s);
        self->m_viewModel->setStatus(Status::Offline);
        self->dismiss();
    });
}

bool SplashWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Close counts as quitting only while m_watchingClose is set; dismiss() clears it. The event
    // is not swallowed, so the window closes as usual.
    if (watched == m_window && m_watchingClose && event->type() == QEvent::Close) {
        SystemLog::write(u"Splash: window willClose — terminating app"_s);
        m_terminate();
    }
    return QObject::eventFilter(watched, event);
}

void SplashWindow::after(std::chrono::milliseconds wait, std::function<void()> then)
{
    // With this object as context, a pending callback is dropped when the splash is destroyed,
    // which is why callers may capture a bare `this`. Waits are scaled here, so pass them
    // unscaled.
    QTimer::singleShot(TestHooks::scaled(wait), this, std::move(then));
}

void SplashWindow::runLaunchSequence()
{
    SystemLog::write(u"Splash: background task started"_s);
    m_viewModel->setStatus(Status::Auditing);
    m_started.start();
    const PermissionAudit::Counts counts = PermissionAudit::run();
    m_viewModel->setAuditSummary(u"%1 of %2 tightened"_s.arg(counts.corrected).arg(counts.inspected));
    SystemLog::write(u"Splash: "_s + PermissionAudit::summary(counts.inspected, counts.corrected, counts.errors));
    const auto stage = TestHooks::scaled(kAuditStage);
    // The audit's own time counts towards its stage. With an unscaled 800 ms stage, an audit of
    // 300 ms leaves 500 ms to wait, and one of 1200 ms leaves 0.
    const auto rest = std::max<qint64>(0, stage.count() - m_started.elapsed());
    // Started directly and not through after(), which would scale the already scaled time again.
    QTimer::singleShot(std::chrono::milliseconds(rest), this, &SplashWindow::afterAudit);
}

void SplashWindow::startManifestTask()
{
    m_manifest = new SplashManifestFetch(this);
    // The start is put off by one turn of the event loop, so a caller that goes straight on to
    // race() has connected to the result before the fetch can finish.
    QTimer::singleShot(0, m_manifest, &SplashManifestFetch::start);
}

// The order of the tests matters: no service address ends it before any fetch, a missing cache is
// split into later launch and first install, and only then is the age read.
void SplashWindow::afterAudit()
{
    if (ServiceRequests::serviceBaseURL().isEmpty()) {
        // A build without a service has nothing to connect to: its offline state at once.
        SystemLog::write(u"Splash: no service address in this build — working offline"_s);
        m_viewModel->setStatus(Status::Offline);
        after(kOfflinePause, [this] { dismiss(); });
        return;
    }
    m_viewModel->setStatus(Status::Fetching);
    const std::optional<double> age = manifestCacheAge();
    if (!age && isLaterLaunch()) {
        // Offline, no fetch ever succeeds and no cache is ever written: were a missing cache a
        // first install, every launch would wait the first install's minimum.
        SystemLog::write(u"Splash: NO cache on a later launch — refreshing behind a 5s splash"_s);
        startManifestTask();
        // There is no race here: the splash lasts the whole 5 s and the fetch is looked at once,
        // at the end. Unfinished counts as offline, but the fetch is not cancelled, so it can
        // still complete behind the dismissed splash, which lives on until the application quits.
        after(kCachedSplash, [this] {
            const bool fetched = m_manifest->isFinished() && m_manifest->result();
            m_viewModel->setStatus(fetched ? Status::Ready : Status::Offline);
            dismiss();
        });
        return;
    }
    if (!age) {
        SystemLog::write(u"Splash: NO cache present — running first-install splash flow"_s);
        startManifestTask();
        // The fetch runs during the 10 s minimum, and the race adds up to 10 s more (20 − 10). A
        // fetch done after 3 s is therefore shown as Ready at 10 s; one still running at 20 s has
        // timed out.
        after(kMinimumDuration, [this] {
            SystemLog::write(u"Splash: minimum-display window elapsed (10.0s)"_s);
            race(kMaxOnScreen - kMinimumDuration, [this](Outcome outcome) {
                m_manifest->cancel();
                SystemLog::write(u"Splash: first-install race outcome = "_s + outcomeName(outcome));
                const bool ready = outcome == Outcome::Fetched;
                m_viewModel->setStatus(ready ? Status::Ready : Status::Offline);
                after(ready ? kReadyPause : kOfflinePause, [this] { dismiss(); });
            });
        });
        return;
    }
    // The lifetime is 12 hours, and an age of exactly 43200 s is already stale.
    if (*age < double(kCacheTTL.count())) {
        SystemLog::write(u"Splash: cache FRESH (age %1s / TTL 43200s) — skipping network entirely"_s.arg(qint64(*age)));
        m_viewModel->setStatus(Status::Ready);
        after(kCachedSplash, [this] { dismiss(); });
        return;
    }
    SystemLog::write(u"Splash: cache STALE (age %1s) — opportunistic refresh inside 5s"_s.arg(qint64(*age)));
    startManifestTask();
    // A stale cache can still be used, so each outcome ends in Ready. The splash goes as soon as
    // the fetch succeeds or fails, or after 5 s, with no pause after it.
    race(kFetchTimeout, [this](Outcome outcome) {
        m_manifest->cancel();
        SystemLog::write(
            u"Splash: stale-cache refresh outcome = %1 (proceeding either way)"_s.arg(outcomeName(outcome)));
        m_viewModel->setStatus(Status::Ready);
        dismiss();
    });
}

// Needs startManifestTask() to have run, since it uses m_manifest unchecked.
void SplashWindow::race(std::chrono::milliseconds limit, std::function<void(Outcome)> decided)
{
    // The first contender decides; the other finds the box resumed and does nothing.
    auto resumed = std::make_shared<bool>(false);
    auto decide = [resumed, decided](Outcome outcome) {
        if (*resumed)
            return;
        *resumed = true;
        decided(outcome);
    };
    // A fetch that has already finished will not signal again, so its stored result is used. It is
    // delivered through the event loop, so `decided` is not called from inside race() in this case
    // either.
    if (m_manifest->isFinished()) {
        QTimer::singleShot(0, this, [decide, fetched = m_manifest->result()] {
            decide(fetched ? Outcome::Fetched : Outcome::Failed);
        });
    } else {
        connect(m_manifest, &SplashManifestFetch::finished, this, [decide](bool fetched) {
            decide(fetched ? Outcome::Fetched : Outcome::Failed);
        });
    }
    after(limit, [decide] { decide(Outcome::TimedOut); });
}

void SplashWindow::dismiss()
{
    // The watchdog and the launch sequence can both get here; the flag is set before the
    // completion callback runs, so a nested call also stops at this point.
    if (m_dismissed) {
        SystemLog::write(u"Splash: dismiss() called again — ignoring"_s);
        return;
    }
    m_dismissed = true;
    SystemLog::write(u"Splash: dismiss() called"_s);
    using Service = ServiceStartupModel::Service;
    // The callers in this class set Ready or Offline beforehand; the first two cases serve a
    // dismissal from outside while the launch is still running.
    switch (m_viewModel->status()) {
    case Status::Auditing:
    case Status::Fetching:
        m_startup.set(Service::Manifest, ServiceStartupModel::Status::Warn, u"Skipped — splash dismissed early"_s);
        break;
    case Status::Ready:
        m_startup.set(Service::Manifest, ServiceStartupModel::Status::Ok);
        break;
    case Status::Offline:
        m_startup.set(Service::Manifest, ServiceStartupModel::Status::Warn, u"Using cached / bundled config"_s);
        break;
    }
    // Disarmed before the window is hidden, so a close event that arrives later does not quit the
    // application.
    m_watchingClose = false;
    if (m_window)
        m_window->hide();
    if (m_completion)
        m_completion();
    // The completion callback may have shown a new splash, which then owns the slot and must keep
    // it.
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

SplashViewModel &SplashWindow::viewModel() const
{
    return *m_viewModel;
}

QWidget *SplashWindow::window() const
{
    return m_window;
}

SplashView *SplashWindow::view() const
{
    return m_view;
}

bool SplashWindow::isDismissed() const
{
    return m_dismissed;
}

QString SplashWindow::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Fetched:
        return u"fetched"_s;
    case Outcome::Failed:
        return u"failed"_s;
    case Outcome::TimedOut:
        return u"timedOut"_s;
    }
    return {};
}

bool SplashWindow::isLaterLaunch()
{
    // Both signs are required: accepted documents without the installed script still count as a
    // first install.
    return LegalAcceptance::shared().hasAcceptedCurrent()
        && QFileInfo::exists(QDir::homePath() + u"/.velmora/velmora.sh"_s);
}

std::optional<double> SplashWindow::manifestCacheAge()
{
    const QFileInfo info(SplashManifestFetch::cachePath());
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    // Milliseconds are divided as a double, so 90500 ms gives 90.5 s. A missing file and an
    // unreadable date both give nothing, and afterAudit() treats the two alike.
    return double(modified.msecsTo(QDateTime::currentDateTime())) / 1000.0;
}
