/*
 * Puts the curtain on the real display: a panel window hosting the curtain view, with Qt's
 * screens, pointer and timers behind the interfaces the curtain works through. setContent() builds
 * the view for one side, while setFrame() and animate() move the window, each stopping a running
 * animation first. Frames are converted on the way in and out, since callers count y upwards and
 * Qt counts it downwards. The shared curtain and controller are built and wired at the end, on
 * first use.
 */
#include "JunkCurtain/Views/CurtainPanelWindow.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Junk/ClipboardCapture.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkFeatureGate.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/CurtainDebugLog.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Platform/Views/PanelWindow.h"
#include "Platform/Views/WindowHints.h"

using namespace Qt::StringLiterals;

namespace
{

// Without a compositing manager a window's clear parts show no desktop, only its grey: the
// panel then keeps to the strip and leaves out the gutter a zoomed chip grows into.
class CurtainGutterMask final : public QObject
{
public:
    // Takes a pointer to the panel's edge, not a copy, so that apply() sees the side a later
    // setContent() chose. The edge has to outlive this object.
    CurtainGutterMask(QWidget *window, const JunkCurtain::Edge *edge)
        : QObject(window)
        , m_window(window)
        , m_edge(edge)
    {
        window->installEventFilter(this);
    }

    void apply() const
    {
        if (WindowHints::compositingActive()) {
            m_window->clearMask();
            return;
        }
        // With a gutter of 40, a right-edge window 300 wide keeps x 40 to 299, since setLeft()
        // leaves the right side in place. A top-edge window 200 high keeps its upper 160 rows.
        QRect strip = m_window->rect();
        const int gutter = int(CurtainGeometry::kZoomGutter);
        if (*m_edge == JunkCurtain::Edge::Right)
            strip.setLeft(gutter);
        else
            strip.setHeight(std::max(0, m_window->height() - gutter));
        m_window->setMask(QRegion(strip));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A mask does not grow with its window, so each resize needs a new one. Show catches
        // compositing that was switched on or off while the window was hidden.
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    const JunkCurtain::Edge *m_edge;
};

} // namespace

CurtainPanelWindow::CurtainPanelWindow(JunkCurtainView::Actions actions)
    : m_actions(std::move(actions))
    , m_window(new PanelWindow(PanelWindow::Input::Accept))
{
    m_window->setObjectName(u"JunkCurtainPanel"_s);
    m_window->setWindowTitle(u"Zozi Zore curtain"_s);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gutterMask = new CurtainGutterMask(m_window, &m_edge);
}

CurtainPanelWindow::~CurtainPanelWindow()
{
    // The gutter mask, the view and the animation are children of the window and go with it. This
    // happens while m_edge, which the mask points to, still exists. If the window is gone already,
    // the pointer is null and the delete does nothing.
    if (m_animation)
        m_animation->stop();
    delete m_window.data();
}

bool CurtainPanelWindow::isVisible() const
{
    return m_window && m_window->isVisible();
}

QRectF CurtainPanelWindow::frame() const
{
    return m_window ? m_window->frame() : QRectF();
}

void CurtainPanelWindow::setFrame(const QRectF &frame)
{
    // A running animation would overwrite the new frame at its next step.
    if (m_animation)
        m_animation->stop();
    if (m_window)
        m_window->setFrame(frame);
}

void CurtainPanelWindow::setContent(CurtainGeometry::Side side, double topInset)
{
    if (!m_window)
        return;
    // Deleted at once, which also takes it out of the layout, so the old and the new view never
    // share the window.
    delete m_view.data();
    const JunkCurtain::Edge edge =
        side == CurtainGeometry::Side::Top ? JunkCurtain::Edge::Top : JunkCurtain::Edge::Right;
    // Must be set before apply(), which reads it through the pointer. Changing the side need not
    // resize or show the window, so no event can be relied on to cut the mask anew. The mask
    // object lives as long as the window checked above.
    m_edge = edge;
    static_cast<CurtainGutterMask *>(m_gutterMask.data())->apply();
    m_view = new JunkCurtainView(edge,
        topInset,
        CurtainGeometry::kZoomGutter,
        m_actions,
        JunkStore::shared(),
        JunkCurtainSelection::shared(),
        {},
        m_window);
    m_window->layout()->addWidget(m_view);
}

void CurtainPanelWindow::setAlpha(double alpha)
{
    if (m_window)
        m_window->setWindowOpacity(alpha);
}

void CurtainPanelWindow::orderFront()
{
    if (m_window)
        m_window->orderFront();
}

void CurtainPanelWindow::orderOut()
{
    if (m_window)
        m_window->hide();
}

void CurtainPanelWindow::animate(const QRectF &to, int durationMs, Easing easing, std::function<void()> done)
{
    if (!m_window)
        return;
    // An animation stopped before its end does not emit finished(), so the `done` of a move that
    // is cut short is not run.
    if (m_animation)
        m_animation->stop();
    auto *animation = new QPropertyAnimation(m_window, "geometry", m_window);
    animation->setDuration(durationMs);
    // Starting from the present geometry lets a move that replaces another go on from where the
    // window is, without a jump.
    animation->setStartValue(m_window->geometry());
    animation->setEndValue(PanelWindow::toQtGeometry(to));
    animation->setEasingCurve(easing == Easing::Out ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // An empty function would throw when called, so it is not connected. With the window as
    // context, the callback is dropped if the window dies first.
    if (done)
        QObject::connect(animation, &QPropertyAnimation::finished, m_window, std::move(done));
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

PanelWindow *CurtainPanelWindow::window() const
{
    return m_window;
}

JunkCurtainView *CurtainPanelWindow::view() const
{
    return m_view;
}

QList<CurtainScreen> ScreenCurtainDisplay::screens() const
{
    QList<CurtainScreen> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // No camera housing on these displays.
        screens.append({ PanelWindow::fromQtGeometry(screen->geometry()),
            PanelWindow::fromQtGeometry(screen->availableGeometry()),
            0 });
    }
    return screens;
}

std::optional<qsizetype> ScreenCurtainDisplay::mainScreen() const
{
    // The index counts in the same Qt list that screens() walks, so it fits the result of that
    // method. With no primary screen the search gives -1, which becomes no value.
    const qsizetype index = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
}

QPointF ScreenCurtainDisplay::pointer() const
{
    return PanelWindow::fromQtPoint(QCursor::pos());
}

bool ScreenCurtainDisplay::canPoll() const
{
    // Under X11 the pointer can be asked for at any time. A Wayland client learns of it only over
    // its own surfaces, so polling there would read stale positions.
    return QGuiApplication::platformName() == u"xcb"_s;
}

TimerCurtainClock::TimerCurtainClock() = default;

TimerCurtainClock::~TimerCurtainClock()
{
    // The timers have no parent, and their callbacks hold this clock, so they must not outlive it.
    for (const QPointer<QTimer> &timer : std::as_const(m_timers))
        delete timer.data();
}

CurtainClock::Token TimerCurtainClock::after(int ms, std::function<void()> run)
{
    return start(ms, false, std::move(run));
}

CurtainClock::Token TimerCurtainClock::every(int ms, std::function<void()> run)
{
    return start(ms, true, std::move(run));
}

CurtainClock::Token TimerCurtainClock::start(int ms, bool repeat, std::function<void()> run)
{
    const Token token = ++m_next;
    auto *timer = new QTimer;
    timer->setSingleShot(!repeat);
    timer->setInterval(ms);
    // The poll's 60 ms of slack: a coarse timer may fire within 5 % of its interval.
    timer->setTimerType(repeat ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, repeat, run = std::move(run)] {
        // The token is dropped before the callback runs, so the callback may start a new timer or
        // cancel this same token without effect on the other.
        if (!repeat)
            cancel(token);
        run();
    });
    m_timers.insert(token, timer);
    timer->start();
    return token;
}

void TimerCurtainClock::cancel(Token token)
{
    // An unknown or already cancelled token yields a null pointer and nothing happens. The
    // deletion is put off because a callback may cancel the very timer that is calling it.
    if (const QPointer<QTimer> timer = m_timers.take(token))
        timer->deleteLater();
}

std::unique_ptr<CurtainPanel> makeCurtainPanelWindow(JunkCurtain &curtain)
{
    JunkCurtainView::Actions actions;
    // Each action carries its own copy of this guarded pointer, so a click that comes after the
    // curtain is gone does nothing.
    const QPointer self(&curtain);
    actions.onCopy = [self](const JunkItem &item) {
        if (self)
            self->copyScrap(item);
    };
    actions.onPreview = [self](const JunkItem &item) {
        if (self)
            self->previewScrap(item);
    };
    actions.onNewNote = [self] {
        if (self)
            self->newNote();
    };
    actions.onOpenWindow = [self] {
        if (self)
            self->openJunkYard();
    };
    return std::make_unique<CurtainPanelWindow>(std::move(actions));
}

JunkCurtain::Services standardCurtainServices()
{
    // The services carry bare pointers to these two, so they are static and every caller gets the
    // same pair.
    static ScreenCurtainDisplay display;
    static TimerCurtainClock clock;
    JunkCurtain::Services services;
    services.display = &display;
    services.clock = &clock;
    services.gate = [] {
        return junkInEffect();
    };
    services.copy = [](const JunkItem &item) {
        copyScrapToPasteboard(item);
    };
    // The controller is looked up when the hook runs, not here. Building the controller builds the
    // curtain, which calls this function, so a lookup at this point would enter the controller's
    // static initialiser a second time.
    services.openWindow = [] {
        JunkController::shared().openWindow();
    };
    services.openLightbox = [](const QUuid &id) {
        JunkController::shared().openLightbox(id);
    };
    services.requestNewNote = [] {
        // A fresh id for each request keeps two requests in a row from carrying the same value.
        JunkStore::shared().setComposeRequestID(QUuid::createUuid());
    };
    services.setFocus = [](const std::optional<QUuid> &id) {
        JunkCurtainSelection::shared().setFocusID(id);
    };
    services.logPath = CurtainDebugLog::standardPath();
    return services;
}

JunkCurtain &JunkCurtain::shared()
{
    static JunkCurtain *instance = [] {
        JunkCurtain::Services services = standardCurtainServices();
        auto *curtain = new JunkCurtain(services);
        // The maker needs the finished curtain to bind the panel's actions to, so it is set after
        // construction. It may keep the bare pointer because the instance is never deleted.
        curtain->setPanelMaker([curtain] { return makeCurtainPanelWindow(*curtain); });
        return curtain;
    }();
    return *instance;
}

JunkController &JunkController::shared()
{
    static JunkController *instance = [] {
        Services services;
        services.watcher = &JunkClipboardWatcher::shared();
        services.capture = &ClipboardCapture::shared();
        services.hotKeys = &JunkHotKeys::shared();
        services.curtain = &JunkCurtain::shared();
        services.store = &JunkStore::shared();
        services.gate = [] {
            return junkInEffect();
        };
        return new JunkController(services);
    }();
    return *instance;
}
