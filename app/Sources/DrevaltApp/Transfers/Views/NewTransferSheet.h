#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>

#include "Transfers/NewTransferForm.h"

class ConnectingOverlay;
class LocationPicker;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class RemoteFolderBrowser;
class RemoteManager;
class RuzodaManager;
class ScheduleSection;
class SyncManager;

// The form in which the user describes one transfer: operation, the two locations with their
// pickers, the schedule and the advanced options. Start Transfer (Return) hands the job to the
// sync manager and closes; Cancel closes with nothing added.
class NewTransferSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewTransferSheet)

public:
    // Over the shared managers.
    explicit NewTransferSheet(QWidget *parent = nullptr);
    NewTransferSheet(SyncManager &sync, RemoteManager &remotes, RuzodaManager &ruzoda, QWidget *parent = nullptr);

    NewTransferForm &form() const;
    QLineEdit *sourceField() const;
    QLineEdit *destinationField() const;
    LocationPicker *picker(NewTransferForm::BrowseField field) const;
    QPushButton *startButton() const;
    QToolButton *advancedToggle() const;
    QWidget *advancedOptions() const;
    QCheckBox *resyncToggle() const;
    QSpinBox *transfersStepper() const;
    ScheduleSection *schedule() const;
    QLabel *errorLine() const;
    ConnectingOverlay *overlay() const;
    // The folder browser while it is open, else null.
    RemoteFolderBrowser *browser() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildForm();
    QWidget *buildOperation(QWidget *parent);
    QWidget *buildLocation(const QString &title, NewTransferForm::BrowseField field, const QString &placeholder,
        QWidget *parent);
    QWidget *buildAdvanced(QWidget *parent);
    QWidget *buildFooter();
    void render();
    void openBrowser();

    NewTransferForm *m_form;
    RemoteManager &m_remotes;
    QMap<JobMode, QPushButton *> m_modes;
    QLineEdit *m_source = nullptr;
    QLineEdit *m_destination = nullptr;
    QMap<NewTransferForm::BrowseField, LocationPicker *> m_pickers;
    QLabel *m_error = nullptr;
    QWidget *m_errorRow = nullptr;
    ScheduleSection *m_schedule = nullptr;
    QToolButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    QLineEdit *m_bandwidth = nullptr;
    QSpinBox *m_transfers = nullptr;
    QWidget *m_resyncBlock = nullptr;
    QCheckBox *m_resync = nullptr;
    QCheckBox *m_dryRun = nullptr;
    QPushButton *m_start = nullptr;
    ConnectingOverlay *m_overlay = nullptr;
    QPointer<RemoteFolderBrowser> m_browser;
};
