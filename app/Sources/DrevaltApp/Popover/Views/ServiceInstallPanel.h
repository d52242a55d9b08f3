#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class Installer;
class QLabel;
class QPushButton;
class StatusModel;

// Shown in place of the running content while the service script is not installed: installs
// the service by itself when first shown, with a spinner, and on failure shows why with
// "Try again". Each panel has its own installer, so showing the panel afresh installs afresh.
class ServiceInstallPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceInstallPanel)

public:
    explicit ServiceInstallPanel(StatusModel *model, QWidget *parent = nullptr);

    Installer *installer() const;
    const std::optional<QString> &errorMessage() const;
    bool didStart() const;
    bool isInstalling() const;

    void startIfNeeded();
    void retryInstall();
    QPushButton *tryAgainButton() const;

signals:
    void installFinished(bool succeeded);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void runInstall();
    void setErrorMessage(std::optional<QString> message);

    QPointer<StatusModel> m_model;
    Installer *m_installer = nullptr;
    std::optional<QString> m_errorMessage;
    bool m_didStart = false;
    bool m_installing = false;
    QWidget *m_working = nullptr;
    QWidget *m_failed = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_tryAgain = nullptr;
};
