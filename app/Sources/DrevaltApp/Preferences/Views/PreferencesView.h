#pragma once

#include <optional>

#include <QWidget>

#include "Foundation/PreferencesTab.h"
#include "Preferences/Views/NotificationsPane.h"
#include "Preferences/Views/RulesPane.h"

class BackupStore;
class CleanupCoordinator;
class FstabAuditor;
class FullDiskAccess;
class GlobalHotKey;
class JunkCurtain;
class JunkHotKeys;
class JunkSwitches;
class LoginItem;
class ManifestFetcherV2;
class PreferencesModel;
class PreferencesSidebarView;
class ServiceHealth;
class UserNotifier;
class Workspace;

// The preferences window's root: the sidebar of tabs and the pane of the selected one. The
// selected tab lives as long as the view (the shell keeps the window for the process), so a
// reopened window shows the tab last chosen. Each time it is shown it takes the pending landing
// tab the shell left; while it exists, Velmora.preferences.landOn with user info "tab" naming a
// tab exactly selects that tab. The first opening shows Interface.
class PreferencesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesView)

public:
    static constexpr QSize kMinimumSize { 720, 540 };
    static constexpr QSize kIdealSize { 780, 580 };
    static constexpr PreferencesTab kInitialTab = PreferencesTab::Interface;

    // What the panes observe; shared() gives the process's instances.
    struct Stores {
        GlobalHotKey *appsHotKey = nullptr;
        JunkHotKeys *junkHotKeys = nullptr;
        FullDiskAccess *access = nullptr;
        UserNotifier *notifier = nullptr;
        ServiceHealth *health = nullptr;
        RulesPane::Stores rules;
        // The updates and advanced panes'; none (as shared() leaves them): the process's
        // shared instance, taken when the pane is built, the application's reading of the Junk
        // switches, and no curtain to preview.
        ManifestFetcherV2 *manifest = nullptr;
        LoginItem *loginItem = nullptr;
        FstabAuditor *fstab = nullptr;
        BackupStore *backups = nullptr;
        CleanupCoordinator *cleanup = nullptr;
        JunkCurtain *curtain = nullptr;
        const JunkSwitches *junkSwitches = nullptr;
        Workspace *workspace = nullptr;
        // None: the shared fetcher and logger, taken when the Notifications tab is first shown.
        NotificationsPane::Stores notifications;

        static Stores shared();
    };

    // The landing tab for the next showing of any preferences view; cleared when taken.
    static std::optional<PreferencesTab> pendingLandingTab();
    static void setPendingLandingTab(std::optional<PreferencesTab> tab);

    explicit PreferencesView(Stores stores, QWidget *parent = nullptr);

    PreferencesTab tab() const;
    void setTab(PreferencesTab tab);
    PreferencesSidebarView *sidebarView() const;
    // The service settings the Quiet Hours and Rules panes edit, loaded each time the view shows.
    PreferencesModel *model() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makePane(PreferencesTab tab, QWidget *parent) const;
    QWidget *makeAdvancedPane(QWidget *parent) const;

    Stores m_stores;
    PreferencesModel *m_model = nullptr;
    PreferencesSidebarView *m_sidebarView = nullptr;
};
