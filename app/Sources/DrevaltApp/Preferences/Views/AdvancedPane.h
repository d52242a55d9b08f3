#pragma once

#include <QWidget>

class BackupStore;
class CleanupCoordinator;
class CurtainTuningBox;
class FstabAuditor;
class FullDiskAccess;
class GlobalHotKey;
class JunkCurtain;
class JunkHotKeys;
class JunkSwitches;
class LegacyMountBox;
class LoginItem;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SelfBackupBox;
class StatusNote;
class Workspace;

// The Advanced tab: one scrolling page of boxes for what belongs to no feature tab. The
// configuration file's shortcuts, cleanup discovery, launch at login, the Apps shortcut, the
// curtain's tuning, Full Disk Access, the version, the legacy mount line and the
// self-backups. Every control writes straight through to its owner; the pane keeps only
// view state, and the window builds it afresh at each selection. Each showing probes login,
// Full Disk Access, the legacy line and the backups again.
class AdvancedPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdvancedPane)

public:
    struct Services {
        FullDiskAccess *access = nullptr;
        LoginItem *loginItem = nullptr;
        FstabAuditor *fstab = nullptr;
        BackupStore *backups = nullptr;
        GlobalHotKey *appsHotKey = nullptr;
        JunkHotKeys *junkHotKeys = nullptr;
        CleanupCoordinator *cleanup = nullptr;
        // None: previews do nothing.
        JunkCurtain *curtain = nullptr;
        const JunkSwitches *junkSwitches = nullptr;
        Workspace *workspace = nullptr;
    };

    explicit AdvancedPane(Services services, QWidget *parent = nullptr);

    // ~/.velmora/velmora.conf of the current home.
    static QString configFileURL();

    QCheckBox *discoverSwitch() const;
    QCheckBox *proposeOnlySwitch() const;
    QCheckBox *loginSwitch() const;
    QString loginError() const; // empty while hidden
    QCheckBox *appsSwitch() const;
    QComboBox *appsPresetMenu() const;
    // None while the Junk feature is not allowed.
    CurtainTuningBox *curtainBox() const;
    QString accessTitle() const;
    QString versionText() const;
    QString bundleText() const;
    QString configText() const;
    // Shown only while a legacy line exists and this platform offers its removal.
    LegacyMountBox *legacyMountBox() const;
    SelfBackupBox *selfBackupBox() const;

    void refreshOnAppear();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildConfigRow(QWidget *content, QLayout *column);
    void buildCleanup(QWidget *content, QLayout *column);
    void buildStartup(QWidget *content, QLayout *column);
    void buildShortcut(QWidget *content, QLayout *column);
    void buildPermissions(QWidget *content, QLayout *column);
    void buildAbout(QWidget *content, QLayout *column);
    void loadDiscoverSetting();
    void discoverChanged(bool enabled);
    void startDiscoveryRun();
    void renderLogin();
    void renderShortcut();
    void renderAccess();
    void renderLegacyBox();

    Services m_services;
    QCheckBox *m_discover = nullptr;
    QCheckBox *m_proposeOnly = nullptr;
    QCheckBox *m_login = nullptr;
    StatusNote *m_loginError = nullptr;
    QCheckBox *m_apps = nullptr;
    QComboBox *m_appsPreset = nullptr;
    CurtainTuningBox *m_curtain = nullptr;
    QLabel *m_accessSymbol = nullptr;
    QLabel *m_accessTitle = nullptr;
    QLabel *m_accessCaption = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_bundle = nullptr;
    QLabel *m_config = nullptr;
    LegacyMountBox *m_legacyMount = nullptr;
    SelfBackupBox *m_selfBackup = nullptr;
};
