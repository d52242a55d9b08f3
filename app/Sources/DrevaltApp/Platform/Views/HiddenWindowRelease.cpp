#include "Platform/Views/HiddenWindowRelease.h"

#include <utility>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{

// Long enough that a window closed and opened again at once (a view swapped in, a reopen from
// the menu) keeps its native window; short enough that the memory is back while the user idles.
constexpr int kReleaseDelayMs = 1500;

#ifdef __GLIBC__
// By the allocator's defaults each worker thread busy at once gets an arena of its own (up to
// eight a core). What its tasks freed stays at the top of that arena, which a trim does not
// shrink, and grows with each short-lived worker. Worker threads share the main arena, which
// the trim after a release gives back; each thread's allocation cache keeps them from waiting
// on one another for small blocks.
constexpr int kArenas = 1;

// Set before main, while the process has one thread: a thread started before it (the window
// system's event reader) would have made an arena of its own, which later workers take too.
[[maybe_unused]] const bool g_arenasLimited = mallopt(M_ARENA_MAX, kArenas) == 1;
#endif

// QWidget::destroy() is protected; its member pointer, named through a subclass, is not.
struct NativeWindowAccess : QWidget {
    static constexpr auto destroyNative = &NativeWindowAccess::destroy;
};

bool released(const QWidget *window)
{
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
        break;
    default:
        return false;
    }
    return !window->testAttribute(Qt::WA_DeleteOnClose) && !window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

// Hidden by a close or hide(), not by the window manager's minimize, and still holding its
// window and backing store (a close destroys only the platform window under them).
bool stillHidden(const QWidget *window)
{
    return window->isWindow() && !window->isVisible() && window->testAttribute(Qt::WA_WState_Hidden)
        && !window->isMinimized() && (window->windowHandle() || window->backingStore());
}

// A dialog of the window still on screen (a question the user has not answered yet, its window
// manager's parent the window's own): the window is released once it has gone.
bool ownsAShownWindow(const QWidget *window)
{
    for (const QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isWindow() && child->isVisible())
            return true;
    }
    return false;
}

class Release final : public QObject
{
public:
    Release()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kReleaseDelayMs);
        connect(&m_timer, &QTimer::timeout, this, &Release::releaseHidden);
    }

    bool enabled = true;

    void addReleaser(QWidget *widget, std::function<void()> release)
    {
        m_releasers.append({ widget, std::move(release) });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new platform window starts out normal: it gets the state the window had before it
        // is mapped, so the window manager shows it maximized, full screen or so at once.
        if (event->type() == QEvent::Show && !m_states.isEmpty()) {
            if (const auto released = m_states.constFind(watched); released != m_states.cend()) {
                auto *window = static_cast<QWidget *>(watched);
                if (QWindow *handle = window->windowHandle())
                    handle->setWindowStates(*released);
                m_states.erase(released);
            }
        }
        if (event->type() == QEvent::Hide && enabled && watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isWindow() && released(window) && !m_hidden.contains(window)) {
                m_hidden.append(window);
                m_timer.start();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void releaseHidden()
    {
        const QList<QPointer<QWidget>> hidden = std::exchange(m_hidden, {});
        bool any = false;
        for (const QPointer<QWidget> &window : hidden) {
            if (!window || !enabled || !stillHidden(window))
                continue;
            if (ownsAShownWindow(window)) {
                m_hidden.append(window);
                m_timer.start();
                continue;
            }
            runReleasers(window);
            if (!window || !stillHidden(window))
                continue;
            // The geometry stays in the widget, and the next show gives it to the new window.
            const Qt::WindowStates states = window->windowState() & ~Qt::WindowActive;
            (window.data()->*NativeWindowAccess::destroyNative)(true, true);
            if (states != Qt::WindowNoState) {
                m_states.insert(window.data(), states);
                connect(window.data(), &QObject::destroyed, this, &Release::forget, Qt::UniqueConnection);
            }
            any = true;
        }
        if (!any)
            return;
        // Pictures drawn for the windows (styled frames, scaled icons) come back on the next paint.
        QPixmapCache::clear();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }

    // What the window's widgets show and make anew on their next show goes first.
    void runReleasers(QWidget *window)
    {
        m_releasers.removeIf([](const Releaser &releaser) { return releaser.widget.isNull(); });
        const QList<Releaser> releasers = m_releasers;
        for (const Releaser &releaser : releasers) {
            if (releaser.widget && releaser.widget->window() == window)
                releaser.release();
        }
    }

    void forget(QObject *window)
    {
        m_states.remove(window);
    }

    struct Releaser {
        QPointer<QWidget> widget;
        std::function<void()> release;
    };

    QList<QPointer<QWidget>> m_hidden;
    QList<Releaser> m_releasers;
    // The window states of released windows not shown since.
    QHash<const QObject *, Qt::WindowStates> m_states;
    QTimer m_timer;
};

Release *g_release = nullptr;

} // namespace

namespace HiddenWindowRelease
{

void install()
{
    if (g_release || !qApp)
        return;
    g_release = new Release;
    g_release->setParent(qApp);
    qApp->installEventFilter(g_release);
}

void setEnabled(bool enabled)
{
    if (g_release)
        g_release->enabled = enabled;
}

void whenReleased(QWidget *widget, std::function<void()> release)
{
    if (g_release && widget && release)
        g_release->addReleaser(widget, std::move(release));
}

} // namespace HiddenWindowRelease
