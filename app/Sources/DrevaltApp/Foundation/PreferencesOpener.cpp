#include "Foundation/PreferencesOpener.h"

#include "Foundation/PreferencesTab.h"

using namespace Qt::StringLiterals;

namespace
{

PreferencesOpener *g_delegate = nullptr;

} // namespace

QString PreferencesOpener::notificationsTab()
{
    return PreferencesTabs::rawValue(PreferencesTab::Notifications);
}

PreferencesOpener::~PreferencesOpener()
{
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
