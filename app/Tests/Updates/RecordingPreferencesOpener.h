#pragma once

#include <QStringList>

#include "Foundation/PreferencesOpener.h"

// Registered as the application's delegate while it lives; records the preferences panes it
// was asked to open instead of showing a window.
class RecordingPreferencesOpener final : public PreferencesOpener
{
public:
    RecordingPreferencesOpener()
    {
        setApplicationDelegate(this);
    }
    ~RecordingPreferencesOpener() override
    {
        setApplicationDelegate(nullptr);
    }
    RecordingPreferencesOpener(const RecordingPreferencesOpener &) = delete;
    RecordingPreferencesOpener &operator=(const RecordingPreferencesOpener &) = delete;

    void openPreferences(const QString &tab) override
    {
        m_openedTabs.append(tab);
    }
    QStringList openedTabs() const
    {
        return m_openedTabs;
    }

private:
    QStringList m_openedTabs;
};
