#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "Drives/TransferMode.h"

class DriveTransferModel;
class DriveTransferPicker;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SwitchConfirmation;
class Workspace;

// The drive transfer window's content: pick a destination drive, see the service's pre-check
// verdict and the drive's speed, then follow the backup or transfer the service runs, whatever
// mode the window was opened in, until the finished stage. A fresh view for every opening.
class DriveTransferView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveTransferView)

public:
    explicit DriveTransferView(TransferMode mode, QWidget *parent = nullptr);
    // Over a given model and workspace (the shared ones when null); both must outlive the view.
    DriveTransferView(TransferMode mode, DriveTransferModel *model, Workspace *workspace, QWidget *parent = nullptr);

    DriveTransferPicker &picker() const;
    // The "Continue anyway?" confirmation while it is open.
    SwitchConfirmation *confirmation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    QWidget *buildPicker();
    QWidget *buildProgress();
    QWidget *buildFinished();
    void refresh();
    void refreshPicker();
    void refreshList();
    void refreshDetail();
    void refreshProgress();
    void refreshFinished();
    void refreshConfirmation();

    DriveTransferPicker *m_picker = nullptr;
    Workspace *m_workspace = nullptr;
    bool m_appeared = false;
    QStackedWidget *m_stages = nullptr;
    // Picker
    QStackedWidget *m_body = nullptr;
    QListWidget *m_list = nullptr;
    // The paths the list shows, in its order, and what each row says.
    QStringList m_listed;
    QWidget *m_detail = nullptr;
    QLabel *m_startError = nullptr;
    QPushButton *m_start = nullptr;
    // Progress
    QLabel *m_phaseTitle = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_statistics = nullptr;
    QLabel *m_copied = nullptr;
    QWidget *m_speedColumn = nullptr;
    QLabel *m_speed = nullptr;
    QWidget *m_timeLeftColumn = nullptr;
    QLabel *m_timeLeft = nullptr;
    QLabel *m_currentFile = nullptr;
    QWidget *m_switchRow = nullptr;
    QLabel *m_switchMessage = nullptr;
    QVBoxLayout *m_problem = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_cancel = nullptr;
    // Finished
    QLabel *m_finishedTitle = nullptr;
    QLabel *m_finishedText = nullptr;
    QPushButton *m_reveal = nullptr;
    QPointer<SwitchConfirmation> m_confirmation;
};
