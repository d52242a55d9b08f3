#pragma once

#include <QString>

// What other subsystems need of the application delegate to show the preferences window:
// the delegate implements it and registers itself while it is the application's delegate.
class PreferencesOpener
{
public:
    // The preferences pane that holds the debug-capture controls.
    static QString notificationsTab();

    virtual ~PreferencesOpener();

    // Creates the preferences window once, brings the application and the window to the
    // front and selects `tab`. Never fails.
    virtual void openPreferences(const QString &tab) = 0;

    // The registered delegate; null while there is none (a headless program, or tests).
    static PreferencesOpener *applicationDelegate();
    static void setApplicationDelegate(PreferencesOpener *delegate);
};
