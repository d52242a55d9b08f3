#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QColor>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Cloud/CloudMountManager.h"
#include "Cloud/Remote.h"

class QButtonGroup;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RemoteManager;
class RuzodaManager;
class SyncJob;
class SyncManager;
class Workspace;
struct MountingSources;

// The "Remotes & Accounts" window's root view: header, the banner shown while rclone cannot be
// found, the tab switch and the chosen tab. It holds the whole window's state, which outlives
// closing the window (the delegate keeps the window), and reads the accounts, the cloud volume
// and the bridge from their stores, keeping no copy of their lists.
class RemotesWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemotesWindowView)

public:
    enum class CloudTab { Accounts, Mounting, Devices };
    // "Accounts", "Mounting", "Devices": the raw values are the segments' labels.
    static QString rawValue(CloudTab tab);
    // Exactly those three texts (case-sensitive); none for anything else.
    static std::optional<CloudTab> cloudTab(const QString &rawValue);
    static QList<CloudTab> allCloudTabs();

    struct Stores {
        RemoteManager *remoteManager = nullptr;
        CloudMountManager *mountManager = nullptr;
        RuzodaManager *ruzodaManager = nullptr;
        Workspace *workspace = nullptr;
        // Null: SyncManager::shared(), asked when first needed.
        SyncManager *syncManager = nullptr;
    };

    static constexpr QSize kMinimumSize { 680, 460 };

    // What fills the Devices tab: the bridge's devices view, which lives above this window and
    // is handed it. One for the process, set at start-up; without one the tab stays empty.
    using DevicesTabFactory = std::function<QWidget *(RemotesWindowView &window, QWidget *parent)>;
    static void setDevicesTabFactory(DevicesTabFactory factory);

    RemotesWindowView(std::optional<CloudTab> initialTab, Stores stores, QWidget *parent = nullptr);
    ~RemotesWindowView() override;

    // The tabs the switch offers: Devices only while the bridge is enabled (asked each time).
    QList<CloudTab> visibleTabs() const;

    // The window's actions.
    void handleAppear();
    void openDevicesTab();
    void recheckRclone();
    void addSheetClosed();
    void editAccount(const Remote &remote);
    void editSheetFinished(bool saved);

    // Shows `content` as a sheet of this window (window-modal, closed with the window's state
    // kept); the sheet is deleted once it closes.
    QDialog *presentSheet(QWidget *content);

    // The state, under the names the tabs and sheets share.
    std::optional<CloudTab> initialTab() const
    {
        return m_initialTab;
    }
    RemoteManager &remoteManager() const
    {
        return *m_stores.remoteManager;
    }
    CloudMountManager &mountManager() const
    {
        return *m_stores.mountManager;
    }
    RuzodaManager &ruzodaManager() const
    {
        return *m_stores.ruzodaManager;
    }
    QString pairingCode() const
    {
        return m_pairingCode;
    }
    // Keeps the normalised form of what was typed.
    void setPairingCode(const QString &typed);
    std::optional<QString> pairedDeviceName() const
    {
        return m_pairedDeviceName;
    }
    void setPairedDeviceName(const std::optional<QString> &name);
    CloudTab selectedTab() const
    {
        return m_selectedTab;
    }
    void setSelectedTab(CloudTab tab);
    bool showAddSheet() const
    {
        return m_showAddSheet;
    }
    void setShowAddSheet(bool show);
    std::optional<QString> selectedRemoteName() const
    {
        return m_selectedRemoteName;
    }
    void setSelectedRemoteName(const std::optional<QString> &name);
    struct TestResult {
        bool ok = false;
        QString message;
        bool operator==(const TestResult &) const = default;
    };
    std::optional<TestResult> testResult() const
    {
        return m_testResult;
    }
    void setTestResult(const std::optional<TestResult> &result);
    bool isTesting() const
    {
        return m_isTesting;
    }
    void setIsTesting(bool testing);
    bool justCopied() const
    {
        return m_justCopied;
    }
    void setJustCopied(bool copied);
    bool showRemoveConfirm() const
    {
        return m_showRemoveConfirm;
    }
    void setShowRemoveConfirm(bool show);
    // Not owned: the sync manager's jobs.
    const QList<QPointer<SyncJob>> &removeAffectedJobs() const
    {
        return m_removeAffectedJobs;
    }
    void setRemoveAffectedJobs(const QList<QPointer<SyncJob>> &jobs);
    bool rcloneInstalled() const
    {
        return m_rcloneInstalled;
    }
    std::optional<QString> invalidRegion() const
    {
        return m_invalidRegion;
    }
    void setInvalidRegion(const std::optional<QString> &region);
    std::optional<QString> suggestedRegion() const
    {
        return m_suggestedRegion;
    }
    void setSuggestedRegion(const std::optional<QString> &region);
    bool isPatchingRegion() const
    {
        return m_isPatchingRegion;
    }
    void setIsPatchingRegion(bool patching);
    std::optional<QString> expressEndpoint() const
    {
        return m_expressEndpoint;
    }
    void setExpressEndpoint(const std::optional<QString> &endpoint);
    std::optional<Remote> editingRemote() const
    {
        return m_editingRemote;
    }

    // The Accounts tab's builders (each returns a new widget under `parent`) and actions.
    QWidget *accountsList(QWidget *parent);
    QWidget *noAccountsView(QWidget *parent);
    QWidget *accountRow(const Remote &remote, QWidget *parent);
    QWidget *accountDetails(const Remote &remote, QWidget *parent);
    QWidget *detailsPlaceholder(QWidget *parent);
    QString removeConfirmationTitle(const QString &name) const;
    QString removeConfirmationMessage() const;
    static QString accountSymbol(const QString &type);
    // Selects the row; for an S3 account reads region and endpoint, kept only while it is
    // still the selected one.
    void selectAccount(const Remote &remote);
    void requestRemove(const Remote &remote);
    // Cancels the account's running transfers, removes the account, and removes its
    // transfers only once it is no longer listed.
    QFuture<void> confirmRemove(const Remote &remote);
    void cancelRemove();
    // The dialog requestRemove() opened, while it is open.
    QDialog *removeConfirmDialog() const;

    // The connection test and its result box.
    QFuture<void> testConnection(const QString &name, const QString &type);
    QWidget *testResultView(bool ok, const QString &message, QWidget *parent);
    void copyTestMessage(const QString &message);

    // The S3 warnings and the region repair.
    QWidget *regionWarning(const Remote &remote, const QString &region, const QString &suggested, QWidget *parent);
    QFuture<void> patchRegion(const Remote &remote, const QString &suggested);
    QWidget *expressWarning(QWidget *parent);
    QWidget *bucketWarning(const Remote &remote, QWidget *parent);

    // The Mounting tab's builders.
    struct DriveStatus {
        QString text;
        QColor colour;
        bool busy = false;
    };
    DriveStatus driveStatusText() const;
    // The badge of a row: a text, the green circle, or nothing (null).
    QWidget *sourceStatusBadge(std::optional<CloudMountManager::EntryStatus> status, QWidget *parent) const;

Q_SIGNALS:
    // Any state field changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeBanner();
    QWidget *makeAccountsPage();
    QScrollArea *makeScrollPage(const QString &name);
    void rebuildTabSwitch();
    void showSelectedTab();
    void applyRcloneInstalled(bool installed);
    void changed();

    // Accounts tab.
    SyncManager &syncManager() const;
    void scheduleAccountsRebuild();
    void rebuildAccountsTab();
    QWidget *settingsCard(const Remote &remote, QWidget *parent);
    QWidget *actionsRow(const Remote &remote, QWidget *parent);
    QWidget *selectedBox(
        QWidget *content, const QString &name, const QColor &fill, std::optional<QColor> outline, QWidget *parent);
    void openRemoveConfirm(const Remote &remote);

    // Mounting tab.
    void scheduleMountingRebuild();
    void rebuildMountingTab();
    QWidget *mountingTab();
    QWidget *driveCard(const MountingSources &sources, QWidget *parent);
    QWidget *sourceGroup(
        const QString &title, const QString &symbol, const QList<CloudMountManager::Entry> &sources, QWidget *parent);
    QWidget *sourceRow(const CloudMountManager::Entry &source, QWidget *parent);
    void remountRepair();
    void revealInFinder();

    // The account sheets, one at a time.
    void presentAddSheet();
    void presentEditSheet(const Remote &remote);

    Stores m_stores;

    std::optional<CloudTab> m_initialTab;
    QString m_pairingCode;
    std::optional<QString> m_pairedDeviceName;
    CloudTab m_selectedTab = CloudTab::Accounts;
    bool m_showAddSheet = false;
    std::optional<QString> m_selectedRemoteName;
    std::optional<TestResult> m_testResult;
    bool m_isTesting = false;
    bool m_justCopied = false;
    bool m_showRemoveConfirm = false;
    QList<QPointer<SyncJob>> m_removeAffectedJobs;
    bool m_rcloneInstalled = false;
    std::optional<QString> m_invalidRegion;
    std::optional<QString> m_suggestedRegion;
    bool m_isPatchingRegion = false;
    std::optional<QString> m_expressEndpoint;
    std::optional<Remote> m_editingRemote;

    QPushButton *m_addAccount = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_tabSwitch = nullptr;
    QButtonGroup *m_segments = nullptr;
    QList<CloudTab> m_switchTabs;
    QStackedWidget *m_content = nullptr;
    QScrollArea *m_mountingScroll = nullptr;
    QScrollArea *m_devicesScroll = nullptr;
    bool m_mountingRebuildPending = false;
    QPointer<QDialog> m_accountSheet;
    QScrollArea *m_accountList = nullptr;
    QScrollArea *m_accountDetails = nullptr;
    bool m_accountsRebuildPending = false;
    QPointer<QDialog> m_removeConfirm;
};
