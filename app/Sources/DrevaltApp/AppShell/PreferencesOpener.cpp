/*
 * Keeps one process-wide, non-owning pointer to the registered opener, null until one is set.
 */
#include "AppShell/PreferencesOpener.h"

using namespace Qt::StringLiterals;

namespace
{

PreferencesOpener *g_delegate = nullptr;

} // namespace

QString PreferencesOpener::notificationsTab()
{
    return u"Notifications"_s;
}

PreferencesOpener::~PreferencesOpener()
{
    // Destroying an opener that has since been replaced leaves the newer registration in place.
    if (g_delegate == this)
        g_delegate = nullptr;
}

PreferencesOpener *PreferencesOpener::applicationDelegate()
{
    return g_delegate;
}

void PreferencesOpener::setApplicationDelegate(PreferencesOpener *delegate)
{
    g_delegate = delegate;
}
