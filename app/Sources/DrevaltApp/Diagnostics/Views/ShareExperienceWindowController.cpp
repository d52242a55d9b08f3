/*
 * Keeps at most one feedback window and ties a controller to its life. show() builds the view, the
 * window and the controller if there is none, and in either case ends in bringForward(). When the
 * window closes, a CloseWatcher calls windowWillClose(), which forgets the controller, restores
 * the activation policy and schedules the window's deletion. The controller is a child of the
 * window and is deleted with it.
 */
#include "Diagnostics/Views/ShareExperienceWindowController.h"

#include <QWidget>

#include "Foundation/Views/CloseWatcher.h"
#include "Foundation/Views/MakeWindow.h"
#include "Diagnostics/Views/ShareExperienceView.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kShowAppsInDockKey = u"ShowAppsInDock"_s;

} // namespace

QPointer<ShareExperienceWindowController> ShareExperienceWindowController::s_shared;

ShareExperienceWindowController *ShareExperienceWindowController::shared()
{
    return s_shared;
}

void ShareExperienceWindowController::show()
{
    // A controller whose window is gone counts as none, because bringForward() uses m_window
    // without a check.
    if (!s_shared || !s_shared->m_window) {
        auto *view = new ShareExperienceView;
        QWidget *window =
            makeWindow({ u"Share Your Experience"_s, QSize(700, 640), WindowStyle::Standard, QSize(620, 540) }, view);
        window->setObjectName(u"shareExperienceWindow"_s);
        // The window owns its controller: both go when the window is discarded.
        s_shared = new ShareExperienceWindowController(window, view);
    }
    s_shared->bringForward();
}

ShareExperienceWindowController::ShareExperienceWindowController(QWidget *window, ShareExperienceView *view)
    : QObject(window)
    , m_window(window)
    , m_view(view)
{
    auto *watcher = new CloseWatcher([this](QWidget *) { windowWillClose(); }, this);
    watcher->watch(window);
}

ShareExperienceWindowController::~ShareExperienceWindowController() = default;

QWidget *ShareExperienceWindowController::window() const
{
    return m_window;
}

ShareExperienceView *ShareExperienceWindowController::view() const
{
    return m_view;
}

void ShareExperienceWindowController::close()
{
    if (m_window)
        m_window->close();
}

void ShareExperienceWindowController::bringForward()
{
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ShareExperienceWindowController::windowWillClose()
{
    // Cleared at once, because deleteLater() waits for the event loop: a show() in between must
    // build a new window. The comparison protects a newer controller.
    if (s_shared == this)
        s_shared = nullptr;
    const QVariant showInDock = UserDefaults::shared().value(kShowAppsInDockKey);
    // Only a stored boolean true counts; a missing value or the text "true" gives Accessory.
    const bool regular = showInDock.typeId() == QMetaType::Bool && showInDock.toBool();
    ActivationPolicy::shared().setPolicy(
        regular ? ActivationPolicy::Policy::Regular : ActivationPolicy::Policy::Accessory);
    // Nothing of the form outlives its window; a request still running finds it gone.
    if (m_window)
        m_window->deleteLater();
}
