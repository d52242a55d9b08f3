#pragma once

#include <QObject>
#include <QPointer>

#include "AppsWindow/AppsWindowState.h"

class QMessageBox;
class QWidget;
class SpotlightFixSheet;
class TierThreeOverrideSheet;
class UninstallSheet;

// Presents the window's requests: the offload and remove-offloaded confirmations, the
// "Couldn’t complete that" alert and the uninstall, override and Spotlight sheets, each while
// its state value is present and on the window that owns `host`. Every way out of a dialog
// clears its value; a value cleared elsewhere closes its dialog.
class AppsWindowDialogs final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowDialogs)

public:
    AppsWindowDialogs(AppsWindowState &state, QWidget *host);
    ~AppsWindowDialogs() override;

    QMessageBox *offloadConfirmation() const;
    QMessageBox *removalConfirmation() const;
    QMessageBox *alert() const;
    UninstallSheet *uninstallSheet() const;
    TierThreeOverrideSheet *overrideSheet() const;
    SpotlightFixSheet *spotlightSheet() const;

    // The confirmations' texts.
    static QString offloadTitle(const std::optional<AppEntry> &candidate);
    static QString offloadMessage(const QString &name);
    static QString removalTitle(const std::optional<OffloadRecord> &candidate);
    static QString removalMessage(const QString &displayName);

private:
    void offloadCandidateChanged();
    void removalCandidateChanged();
    void alertMessageChanged();
    void uninstallPlanChanged();
    void updateUninstallSheet();
    void pendingOverrideChanged();
    void spotlightSuggestionChanged();
    QWidget *window() const;

    AppsWindowState &m_state;
    QWidget *m_host;
    QPointer<QMessageBox> m_offload;
    QPointer<QMessageBox> m_removal;
    QPointer<QMessageBox> m_alert;
    QPointer<UninstallSheet> m_uninstall;
    QPointer<TierThreeOverrideSheet> m_override;
    QPointer<SpotlightFixSheet> m_spotlight;
    QUuid m_overrideID;
    QUuid m_spotlightID;
    QUuid m_planID;
};
