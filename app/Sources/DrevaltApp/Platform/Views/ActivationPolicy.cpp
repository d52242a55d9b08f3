#include "Platform/Views/ActivationPolicy.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "Platform/Views/WindowHints.h"

ActivationPolicy &ActivationPolicy::shared()
{
    static ActivationPolicy policy;
    return policy;
}

ActivationPolicy::ActivationPolicy(QObject *parent)
    : QObject(parent)
{
}

ActivationPolicy::~ActivationPolicy() = default;

ActivationPolicy::Policy ActivationPolicy::policy() const
{
    return m_policy;
}

void ActivationPolicy::setPolicy(Policy policy)
{
    if (!m_filtering && qApp) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    if (policy == m_policy)
        return;
    m_policy = policy;
    for (QWidget *window : QApplication::topLevelWidgets())
        apply(window);
    Q_EMIT policyChanged(policy);
}

void ActivationPolicy::apply(QWidget *window) const
{
    if (!window || !window->isWindow())
        return;
    // Only plain windows: popups, dialogs, tool windows and windows the window manager never
    // sees (the tray icon's) have no taskbar entry of their own to give or take.
    if (window->windowType() != Qt::Window || window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
        return;
    WindowHints::setSkipsTaskbar(window, m_policy == Policy::Accessory);
}

void ActivationPolicy::activate()
{
    QWidget *window = QApplication::activeWindow();
    if (!window) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *candidate : windows) {
            if (candidate->isVisible() && !candidate->isMinimized() && candidate->windowType() != Qt::Popup
                && candidate->windowType() != Qt::ToolTip)
                window = candidate;
        }
    }
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

bool ActivationPolicy::eventFilter(QObject *watched, QEvent *event)
{
    // A window gets its show event before it is mapped: the hint is there when it appears.
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        apply(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}
