#include "Platform/Views/ActivationPolicy.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace
{

// Set on windows whose type the accessory policy changed, so regular gives them back.
constexpr char kMadeTool[] = "velmoraAccessoryTool";

} // namespace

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
    // Only plain windows change type; popups, dialogs and tool windows of their own keep it.
    const bool madeTool = window->property(kMadeTool).toBool();
    Qt::WindowType wanted;
    if (m_policy == Policy::Accessory && window->windowType() == Qt::Window)
        wanted = Qt::Tool;
    else if (m_policy == Policy::Regular && madeTool && window->windowType() == Qt::Tool)
        wanted = Qt::Window;
    else
        return;
    // Changing the type re-creates a shown window hidden; show it again.
    const bool wasVisible = window->isVisible();
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | wanted);
    window->setProperty(kMadeTool, wanted == Qt::Tool);
    if (wasVisible)
        window->show();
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
    // Not inside the show itself: changing the type re-creates the window.
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
        QPointer<QWidget> window = static_cast<QWidget *>(watched);
        QMetaObject::invokeMethod(
            this, [this, window] { apply(window); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
