#pragma once

#include <QWidget>

#include "Diagnostics/DebugLogUploader.h"

class DiagnosticsSection;
class LocalDebugLogger;
class ManifestFetcherV2;
class PreferencesModel;
class QCheckBox;
class SaveStatusFooter;

// The Notifications tab: the switch for the success notice of the daily automatic run
// (NOTIFY_ON_OK_RUN through the model) and, under it, the support diagnostics. Created anew
// each time the tab is shown, so every state of its own starts empty.
class NotificationsPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsPane)

public:
    // The manifest fetcher and debug logger the diagnostics read; the shared ones by default.
    struct Stores {
        ManifestFetcherV2 *fetcher = nullptr;
        LocalDebugLogger *logger = nullptr;
        static Stores shared();
        DebugLogUploader::Services services() const;
    };

    NotificationsPane(PreferencesModel &model, Stores stores, QWidget *parent = nullptr);

    QCheckBox *notifySwitch() const;
    DiagnosticsSection *diagnostics() const;
    SaveStatusFooter *footer() const;

private:
    void render();

    PreferencesModel &m_model;
    QCheckBox *m_notify = nullptr;
    DiagnosticsSection *m_diagnostics = nullptr;
    SaveStatusFooter *m_footer = nullptr;
};
