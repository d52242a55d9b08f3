#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QFuture>
#include <QString>
#include <QWidget>

#include "Cloud/Remote.h"
#include "Remotes/SshHostKeys.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class PasswordStrengthMeterView;

enum class SFTPAuthMethod { password, privateKey };

// The settings of an SFTP account (rclone type "sftp"), signing in with a password or with a
// key file that stays on this machine. Create mode saves through the credential saver, edit
// mode writes one config update per setting. Either way the server's host keys are read and
// trusted first, and the account is bound to them through its known_hosts file.
class SFTPAddForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SFTPAddForm)

public:
    using AccountName = std::function<QString()>;
    using Completion = std::function<void(bool saved)>;

    SFTPAddForm(
        AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent = nullptr);
    ~SFTPAddForm() override;

    static QString title(SFTPAuthMethod method);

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
    QString basePath() const
    {
        return m_basePath;
    }
    void setBasePath(const QString &text);
    SFTPAuthMethod authMethod() const
    {
        return m_authMethod;
    }
    void setAuthMethod(SFTPAuthMethod method);
    QString passwordText() const
    {
        return m_passwordText;
    }
    void setPasswordText(const QString &text);
    QString keyFile() const
    {
        return m_keyFile;
    }
    void setKeyFile(const QString &text);
    QString keyPassphrase() const
    {
        return m_keyPassphrase;
    }
    void setKeyPassphrase(const QString &text);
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
    static std::optional<std::pair<QString, QString>> userAtHostParts(const QString &text);
    void applyHostFix(const QString &user, const QString &host);
    // A non-native file dialog: one existing file, hidden files shown, in ~/.ssh when it exists.
    void chooseKeyFile();
    QFuture<void> loadExisting(const QString &remoteName);
    // Starts the save and returns at once.
    void save();
    // The edit's updates; `knownHostsFile` is written last when given.
    QFuture<void> updateExisting(const QString &remoteName, const std::optional<QString> &knownHostsFile);

    void accountNameChanged();

Q_SIGNALS:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Snapshot;
    Snapshot snapshot() const;
    void build();
    void sync();
    void setIsSaving(bool saving);
    void setErrorMessage(const std::optional<QString> &message);
    void afterScan(const Snapshot &taken, const SshHostKeys::Scan &scan);
    void commit(const Snapshot &taken, const std::optional<QString> &knownHostsFile);
    void create(const Snapshot &taken, const QString &knownHostsFile);

    AccountName m_accountName;
    std::optional<Remote> m_existing;
    Completion m_onComplete;
    QString m_host;
    QString m_port = QStringLiteral("22");
    QString m_user;
    QString m_basePath;
    SFTPAuthMethod m_authMethod = SFTPAuthMethod::password;
    QString m_passwordText;
    QString m_keyFile;
    QString m_keyPassphrase;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    bool m_existingLoaded = false;
    // What the edited account held when it was read: a scan is skipped only while host and
    // port stay and a known_hosts file is set.
    QString m_loadedHost;
    QString m_loadedPort;
    QString m_loadedKnownHosts;
    bool m_shownOnce = false;

    QLineEdit *m_hostField = nullptr;
    QWidget *m_hostHint = nullptr;
    QLabel *m_hostHintText = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_userField = nullptr;
    QButtonGroup *m_methods = nullptr;
    QWidget *m_passwordRow = nullptr;
    QLineEdit *m_passwordField = nullptr;
    PasswordStrengthMeterView *m_passwordMeter = nullptr;
    QWidget *m_keyFileRow = nullptr;
    QLineEdit *m_keyFileField = nullptr;
    QWidget *m_passphraseRow = nullptr;
    QLineEdit *m_passphraseField = nullptr;
    PasswordStrengthMeterView *m_passphraseMeter = nullptr;
    QLineEdit *m_basePathField = nullptr;
    QFrame *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_busy = nullptr;
};
