/*
 * Deletes the Esc monitors and windows that still exist. A QPointer is null once its object has
 * gone, and deleting null does nothing.
 */
#include "AppShell/ToolWindows.h"

ToolWindows::~ToolWindows()
{
    delete simpleEscMonitor.data();
    delete aboutEscMonitor.data();
    // A window field added to the struct must be listed here too, or this destructor will not
    // delete it.
    for (QPointer<QWidget> *window : { &log,
             &rules,
             &inspect,
             &help,
             &driveSelector,
             &driveTransfer,
             &transfers,
             &uninstallWizard,
             &storageInspector,
             &apps,
             &twoPane,
             &charts,
             &issues,
             &autoRules,
             &collabSync,
             &snapshots,
             &timeMachine,
             &verifyConfiguration,
             &junk,
             &junkLightbox,
             &about,
             &simple })
        delete window->data();
    for (const QPointer<QWidget> &window : std::as_const(legalDocs))
        delete window.data();
}
