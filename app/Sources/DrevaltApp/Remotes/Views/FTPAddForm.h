#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QString>
#include <QWidget>

#include "Cloud/Remote.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class PasswordStrengthMeterView;

// The settings of a plain FTP account (rclone type "ftp"). Create mode warns that everything
// travels in cleartext and saves only once the user accepts that; edit mode reads the account
// back and writes one config update per setting, leaving the vault alone.
class FTPAddForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FTPAddForm)

public:
    using AccountName = std::function<QString()>;
    using Completion = std::function<void(bool saved)>;

    FTPAddForm(
        AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent = nullptr);
    ~FTPAddForm() override;

    bool isEditing() const
    {
        return m_existing.has_value();
    }
    QString host() const
    {
        return m_host;
    }
    void setHost(const QString &text);
    QString port() const
    {
        return m_port;
    }
    void setPort(const QString &text);
    QString user() const
    {
        return m_user;
    }
    void setUser(const QString &text);
    QString passwordText() const
    {
        return m_passwordText;
    }
    void setPasswordText(const QString &text);
    QString basePath() const
    {
        return m_basePath;
    }
    void setBasePath(const QString &text);
    bool acceptedRisk() const
    {
        return m_acceptedRisk;
    }
    void setAcceptedRisk(bool accepted);
    bool isSaving() const
    {
        return m_isSaving;
    }
    std::optional<QString> errorMessage() const
    {
        return m_errorMessage;
    }
    bool existingLoaded() const
    {
        return m_existingLoaded;
    }

    bool canSave() const;
    // Starts the save and returns at once.
    void save();
    QFuture<void> loadExisting(const QString &remoteName);
    QFuture<void> updateExisting(const QString &remoteName);

    void accountNameChanged();

Q_SIGNALS:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void sync();
    void setIsSaving(bool saving);
    void setErrorMessage(const std::optional<QString> &message);

    AccountName m_accountName;
    std::optional<Remote> m_existing;
    Completion m_onComplete;
    QString m_host;
    QString m_port = QStringLiteral("21");
    QString m_user;
    QString m_passwordText;
    QString m_basePath;
    bool m_acceptedRisk = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    bool m_existingLoaded = false;
    bool m_shownOnce = false;

    QWidget *m_warning = nullptr;
    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_userField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    PasswordStrengthMeterView *m_meter = nullptr;
    QLineEdit *m_basePathField = nullptr;
    QCheckBox *m_risk = nullptr;
    QFrame *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_busy = nullptr;
};
