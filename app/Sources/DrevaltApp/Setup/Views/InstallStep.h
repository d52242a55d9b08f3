#pragma once

#include <QPointer>
#include <QWidget>

#include "Setup/WizardModel.h"

class Installer;
class QLabel;
class QProgressBar;
class QPushButton;

// The setup wizard's install page: the rclone hint, the controls of the installer's phase
// and the failure box. What it shows follows the installer's published phase alone; one
// press starts one installation.
class InstallStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallStep)

public:
    InstallStep(WizardModel *model, Installer *installer, QWidget *parent = nullptr);

    // Starts an installation unless one is running.
    void startInstallation();
    // Looks for rclone off the main thread and shows or hides the hint with the answer.
    void checkRclone();

Q_SIGNALS:
    // After each rclone check has been applied.
    void rcloneChecked(bool available);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeRcloneHint();
    QWidget *makeControls();
    void refresh();

    QPointer<WizardModel> m_model;
    QPointer<Installer> m_installer;
    bool m_shownOnce = false;

    QWidget *m_hint = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_bar = nullptr;
    QWidget *m_done = nullptr;
    QLabel *m_recordProblem = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
};
