/*
 * Catches right clicks over a widget through one filter on the whole application. A catcher is
 * transparent to the mouse, so Qt delivers it no presses; instead it registers itself with the
 * dispatcher, which asks the registered catchers whether a position is theirs. The first to claim
 * it has its closure queued on a press, and the event goes no further. Registration lasts from
 * constructor to destructor, so the shared list holds only living catchers.
 */
#include "JunkCurtain/Views/RightClickCatcher.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QList>
#include <QMouseEvent>
#include <QPointer>

namespace
{

// One application filter for every catcher: it looks only at right-button and context-menu
// events, so the many chips of a strip cost nothing on other input.
class RightClickDispatcher final : public QObject
{
public:
    // Built when the first catcher is made, so the QApplication must already exist. It is not
    // destroyed with the last catcher.
    static RightClickDispatcher &instance()
    {
        static RightClickDispatcher *dispatcher = [] {
            auto *made = new RightClickDispatcher;
            qApp->installEventFilter(made);
            return made;
        }();
        return *dispatcher;
    }

    void add(RightClickCatcher *catcher) { m_catchers.append(catcher); }
    void remove(RightClickCatcher *catcher) { m_catchers.removeAll(catcher); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
        if (!mouse && type != QEvent::ContextMenu)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // An application filter also sees events sent to objects that are not widgets, such as
        // native windows; those pass through.
        if (!widget)
            return false;
        QPoint global;
        if (mouse) {
            const auto *press = static_cast<QMouseEvent *>(event);
            // A move event names no button of its own, so the buttons held down are tested
            // instead.
            const bool right = type == QEvent::MouseMove ? (press->buttons() & Qt::RightButton)
                                                         : press->button() == Qt::RightButton;
            if (!right)
                return false;
            global = press->globalPosition().toPoint();
        } else {
            global = static_cast<QContextMenuEvent *>(event)->globalPos();
        }
        for (RightClickCatcher *catcher : m_catchers) {
            if (!catcher->claims(widget->window(), global))
                continue;
            // A quick second right press reaches widgets as a double click only.
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
                catcher->fire();
            // Releases, right-button drags and context-menu events are swallowed too but do not
            // fire, so one click runs the closure once.
            return true;
        }
        return false;
    }

private:
    QList<RightClickCatcher *> m_catchers;
};

} // namespace

RightClickCatcher::RightClickCatcher(QWidget *parent, std::function<void()> onRightClick)
    : QWidget(parent)
    , m_onRightClick(std::move(onRightClick))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    RightClickDispatcher::instance().add(this);
}

RightClickCatcher::~RightClickCatcher()
{
    RightClickDispatcher::instance().remove(this);
}

bool RightClickCatcher::isCatching() const
{
    return m_enabled;
}

void RightClickCatcher::setCatching(bool enabled)
{
    m_enabled = enabled;
}

void RightClickCatcher::setOnRightClick(std::function<void()> onRightClick)
{
    m_onRightClick = std::move(onRightClick);
}

bool RightClickCatcher::claims(const QWidget *window, const QPoint &global) const
{
    // Comparing windows keeps a popup or dialog lying over the same screen point from losing its
    // right clicks.
    if (!m_enabled || !isVisible() || window != this->window())
        return false;
    return rect().contains(mapFromGlobal(global));
}

void RightClickCatcher::fire()
{
    // The closure may delete the chip and this catcher with it, so it runs once the press has
    // left the event loop's hands.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Copied first, because the closure may destroy this catcher and its member while
            // still running.
            const std::function<void()> action = m_onRightClick;
            if (action)
                action();
        },
        Qt::QueuedConnection);
}

bool RightClickCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The parent must still handle its own resize, so nothing is consumed here.
    return false;
}
