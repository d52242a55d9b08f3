/*
 * Holds the state of an SFTP account form and carries it through host key trust into an rclone
 * remote. Setters store a value and call sync(), which refreshes the controls and the Save button.
 * In edit mode the first show starts loadExisting, and canSave() refuses until that walk has
 * ended. save() takes a Snapshot, then goes straight to commit() for an unchanged server with a
 * known_hosts file, or through a key scan and afterScan(). commit() ends in create() or
 * updateExisting(). m_isSaving spans the whole asynchronous chain and is cleared on failure,
 * refusal and completion.
 */
#include "Remotes/Views/SFTPAddForm.h"

#include <array>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QShowEvent>

#include "Cloud/RcloneClient.h"
#include "Foundation/ThenWhileAlive.h"
#include "Remotes/AccountFormRules.h"
#include "Remotes/AccountUpdates.h"
#include "Remotes/CredentialSaver.h"
#include "Remotes/PasswordStrengthMeter.h"
#include "Remotes/Views/HostKeyTrustDialog.h"

using namespace Qt::StringLiterals;
using AccountFormRules::trimSpaces;

// What a save works from, taken when it starts.
struct SFTPAddForm::Snapshot {
    QString name;
    QString host;
    QString port;
    QString user;
    SFTPAuthMethod method = SFTPAuthMethod::password;
    QString password;
    QString keyFile;
    QString passphrase;
};

// Reads nothing from the remote yet; that waits for showEvent. The accountName callback must
// already be callable here, because in create mode sync() reaches it through canSave().
SFTPAddForm::SFTPAddForm(
    AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent)
    : QWidget(parent)
    , m_accountName(std::move(accountName))
    , m_existing(std::move(existing))
    , m_onComplete(std::move(onComplete))
{
    setObjectName(u"SFTPAddForm"_s);
    build();
    sync();
}

SFTPAddForm::~SFTPAddForm() = default;

QString SFTPAddForm::title(SFTPAuthMethod method)
{
    return method == SFTPAuthMethod::password ? u"Password"_s : u"Private key"_s;
}

// Stores the text exactly as typed, spaces included. Trimming happens in canSave() and snapshot(),
// so the field isn't rewritten under the user's cursor. The other text setters work the same way.
void SFTPAddForm::setHost(const QString &text)
{
    m_host = text;
    sync();
}

void SFTPAddForm::setPort(const QString &text)
{
    m_port = text;
    sync();
}

void SFTPAddForm::setUser(const QString &text)
{
    m_user = text;
    sync();
}

void SFTPAddForm::setBasePath(const QString &text)
{
    m_basePath = text;
    sync();
}

// The text of the other method is kept, so switching back loses nothing. A save sends the
// credentials of the chosen method alone.
void SFTPAddForm::setAuthMethod(SFTPAuthMethod method)
{
    m_authMethod = method;
    sync();
}

void SFTPAddForm::setPasswordText(const QString &text)
{
    m_passwordText = text;
    sync();
}

void SFTPAddForm::setKeyFile(const QString &text)
{
    m_keyFile = text;
    sync();
}

void SFTPAddForm::setKeyPassphrase(const QString &text)
{
    m_keyPassphrase = text;
    sync();
}

void SFTPAddForm::setIsSaving(bool saving)
{
    m_isSaving = saving;
    sync();
}

void SFTPAddForm::setErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    sync();
}

// The name lives outside this form and is read through a callback, which can't announce changes.
// The owner has to call this after a change, or the Save button keeps its old state.
void SFTPAddForm::accountNameChanged()
{
    sync();
}

std::optional<std::pair<QString, QString>> SFTPAddForm::userAtHostParts(const QString &text)
{
    return AccountFormRules::userAtHostParts(text);
}

void SFTPAddForm::applyHostFix(const QString &user, const QString &host)
{
    m_host = host;
    // A user name that is already filled in wins over the one cut from the host. With parts root
    // and nas, an empty user becomes root, while admin stays admin; the host becomes nas in both
    // cases.
    if (trimSpaces(m_user).isEmpty())
        m_user = user;
    sync();
}

bool SFTPAddForm::canSave() const
{
    // Until the walk in loadExisting ends, the fields may still hold defaults such as port 22, and
    // saving them would overwrite the account's real settings.
    if (isEditing() && !m_existingLoaded)
        return false;
    if (AccountFormRules::trimWhiteSpace(m_accountName()).isEmpty())
        return false;
    if (trimSpaces(m_host).isEmpty() || trimSpaces(m_user).isEmpty())
        return false;
    const QString port = trimSpaces(m_port);
    if (port.isEmpty() || !AccountFormRules::isWholeNumber(port))
        return false;
    // A host that still carries a user part blocks saving until it is corrected, by hand or
    // through applyHostFix.
    if (userAtHostParts(m_host))
        return false;
    const int lowest = PasswordStrengthMeter::kLowestAccepted;
    if (m_authMethod == SFTPAuthMethod::privateKey) {
        if (!isEditing() && trimSpaces(m_keyFile).isEmpty())
            return false;
        // The passphrase is optional, since a key may be unencrypted. Once one is typed, it has to
        // reach the lowest accepted score.
        return m_keyPassphrase.isEmpty() || PasswordStrengthMeter::score(m_keyPassphrase) >= lowest;
    }
    // Stored passwords are not read back by loadExisting, so an empty field is normal when
    // editing. updateExisting then sends no new password.
    if (isEditing() && m_passwordText.isEmpty())
        return true;
    return PasswordStrengthMeter::score(m_passwordText) >= lowest;
}

void SFTPAddForm::chooseKeyFile()
{
    QFileDialog panel(this, u"Choose a private key file"_s);
    panel.setObjectName(u"keyFilePanel"_s);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::ExistingFile);
    // The .ssh folder starts with a dot, so hidden entries must be listed for it to be reachable
    // by browsing.
    panel.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString ssh = QDir::homePath() + u"/.ssh"_s;
    if (QFileInfo::exists(ssh))
        panel.setDirectory(ssh);
    // exec() blocks here until the dialog closes. Cancelling leaves the current key file
    // untouched.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    setKeyFile(panel.selectedFiles().constFirst());
}

// Reads the settings one after another: each continuation stores its value and starts the next
// index. The returned future finishes when the walk ends.
QFuture<void> SFTPAddForm::loadExisting(const QString &remoteName)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    static constexpr std::array kKeys { "host", "port", "user", "key_file", "known_hosts_file" };
    // Each read's continuation holds the walk; the walk holds itself only weakly.
    auto step = std::make_shared<std::function<void(size_t)>>();
    QPointer<SFTPAddForm> guard(this);
    *step = [guard, remoteName, done, weak = std::weak_ptr(step)](size_t index) {
        // The form may be destroyed between two reads. The promise is still finished, so that
        // whoever waits on the future isn't left hanging.
        if (!guard) {
            done->finish();
            return;
        }
        // With five keys, indexes 0 to 4 each start a read and index 5 ends the walk. Only now may
        // canSave() accept an edit.
        if (index == kKeys.size()) {
            guard->m_existingLoaded = true;
            guard->sync();
            done->finish();
            return;
        }
        const QString key = QString::fromLatin1(kKeys.at(index));
        // The lock succeeds because a strong reference exists during each call: the local one in
        // loadExisting for index 0, the running continuation's afterwards. A strong self-capture
        // instead would be a cycle that never frees the function.
        thenWhileAlive(RcloneClient::remoteConfigValue(remoteName, key), guard.data(),
            [guard, key, index, step = weak.lock()](const std::optional<QString> &value) {
                SFTPAddForm &form = *guard;
                // Host and port are stored twice: one copy to edit, one for save() to compare
                // against. A missing value leaves both as they were.
                if (key == u"host"_s && value)
                    form.m_host = form.m_loadedHost = *value;
                else if (key == u"port"_s && value)
                    form.m_port = form.m_loadedPort = *value;
                else if (key == u"user"_s && value)
                    form.m_user = *value;
                else if (key == u"key_file"_s) {
                    // This branch also runs without a value, because a missing or empty key file
                    // is what marks a password account.
                    const bool hasKey = value && !value->isEmpty();
                    if (hasKey)
                        form.m_keyFile = *value;
                    form.m_authMethod = hasKey ? SFTPAuthMethod::privateKey : SFTPAuthMethod::password;
                } else if (key == u"known_hosts_file"_s && value)
                    form.m_loadedKnownHosts = *value;
                form.sync();
                (*step)(index + 1);
            });
    };
    // rclone leaves the port out of an account made without one: it then means 22.
    m_loadedPort = u"22"_s;
    (*step)(0);
    return done->future();
}

SFTPAddForm::Snapshot SFTPAddForm::snapshot() const
{
    // The values fill Snapshot by position, so their order must match its members; two swapped
    // strings would still compile. Password and passphrase are not trimmed, as spaces can be part
    // of them.
    return { AccountFormRules::trimWhiteSpace(m_accountName()), trimSpaces(m_host), trimSpaces(m_port),
        trimSpaces(m_user), m_authMethod, m_passwordText, trimSpaces(m_keyFile), m_keyPassphrase };
}

void SFTPAddForm::save()
{
    if (!canSave())
        return;
    setErrorMessage(std::nullopt);
    setIsSaving(true);
    const Snapshot taken = snapshot();
    // Compares the trimmed values with those read at load. If nas and 22 were loaded, changing the
    // port to 2222 leads to a new scan, while a changed user name alone doesn't.
    const bool sameServer = isEditing() && taken.host == m_loadedHost && taken.port == m_loadedPort;
    if (sameServer && !m_loadedKnownHosts.isEmpty()) {
        // No path means that the account's known_hosts_file setting is left as it is.
        commit(taken, std::nullopt);
        return;
    }
    QPointer<SFTPAddForm> guard(this);
    thenWhileAlive(SshHostKeys::scan(taken.host, taken.port), this,
        [guard, taken](const SshHostKeys::Scan &scan) {
            if (guard)
                guard->afterScan(taken, scan);
        });
}

void SFTPAddForm::afterScan(const Snapshot &taken, const SshHostKeys::Scan &scan)
{
    if (!scan.keys) {
        // The three-argument form of arg replaces the markers in one pass, so a percent sign in
        // the scan output isn't taken for a marker.
        setErrorMessage(u"Couldn't read the SSH host key of %1:%2: %3"_s.arg(taken.host, taken.port, scan.output));
        setIsSaving(false);
        return;
    }
    const QList<SshHostKeys::Key> keys = *scan.keys;
    const SshHostKeys::Standing standing = SshHostKeys::standing(taken.host, taken.port, keys);
    if (standing == SshHostKeys::Standing::Trusted) {
        commit(taken, SshHostKeys::knownHostsPath());
        return;
    }
    auto *dialog
        = new HostKeyTrustDialog(taken.host, taken.port, keys, standing == SshHostKeys::Standing::Changed, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The answer arrives after this method has returned, so the snapshot and keys are captured by
    // value. Using the form as context drops the connection if the form is destroyed first.
    connect(dialog, &QDialog::finished, this, [this, taken, keys](int result) {
        if (result != QDialog::Accepted) {
            setIsSaving(false);
            return;
        }
        // A returned value is the error text. The keys must be recorded before commit(), which
        // binds the account to that file.
        if (const std::optional<QString> failed = SshHostKeys::trust(taken.host, taken.port, keys)) {
            setErrorMessage(failed);
            setIsSaving(false);
            return;
        }
        commit(taken, SshHostKeys::knownHostsPath());
    });
    // open() returns at once, and m_isSaving stays true until the finished handler runs.
    dialog->open();
}

void SFTPAddForm::commit(const Snapshot &taken, const std::optional<QString> &knownHostsFile)
{
    if (!isEditing()) {
        create(taken, knownHostsFile.value_or(SshHostKeys::knownHostsPath()));
        return;
    }
    QPointer<SFTPAddForm> guard(this);
    // The application is the context, and the form is reached through the guard, so the update can
    // outlive the form.
    thenWhileAlive(updateExisting(m_existing->name, knownHostsFile), QCoreApplication::instance(), [guard] {
        if (guard)
            guard->setIsSaving(false);
    });
}

void SFTPAddForm::create(const Snapshot &taken, const QString &knownHostsFile)
{
    RcloneClient::Pairs settings { { u"host"_s, taken.host }, { u"port"_s, taken.port }, { u"user"_s, taken.user } };
    QList<CredentialSaver::VaultEntry> secrets { { u"username"_s, taken.user } };
    QStringList warnings;
    if (taken.method == SFTPAuthMethod::password) {
        settings.append({ u"pass"_s, taken.password });
        secrets.append({ u"password"_s, taken.password });
    } else {
        settings.append({ u"key_file"_s, taken.keyFile });
        if (!taken.passphrase.isEmpty()) {
            settings.append({ u"key_file_pass"_s, taken.passphrase });
            secrets.append({ u"key_file_passphrase"_s, taken.passphrase });
        }
        warnings.append(u"sftp-key-auth"_s);
    }
    settings.append({ u"known_hosts_file"_s, knownHostsFile });
    QPointer<SFTPAddForm> guard(this);
    // Copied out of the form so that the caller still hears of a successful save if the form is
    // gone by then.
    const Completion complete = m_onComplete;
    thenWhileAlive(CredentialSaver::save(taken.name, u"sftp"_s, settings, secrets, taken.name, warnings),
        QCoreApplication::instance(), [guard, complete](const CredentialSaver::SaveResult &result) {
            if (result.ok) {
                // The callback may delete the form, so the guard is tested after this call and not
                // before it.
                if (complete)
                    complete(true);
                if (guard)
                    guard->setIsSaving(false);
                return;
            }
            if (guard) {
                guard->setErrorMessage(result.error.value_or(QString()));
                guard->setIsSaving(false);
            }
        });
}

QFuture<void> SFTPAddForm::updateExisting(const QString &remoteName, const std::optional<QString> &knownHostsFile)
{
    const Snapshot taken = snapshot();
    QList<AccountUpdates::Update> updates { { u"host"_s, taken.host }, { u"port"_s, taken.port },
        { u"user"_s, taken.user } };
    if (taken.method == SFTPAuthMethod::privateKey) {
        updates.append({ u"key_file"_s, taken.keyFile });
        // An empty passphrase sends no update, so typing nothing leaves the stored one in place.
        if (!taken.passphrase.isEmpty())
            updates.append({ u"key_file_pass"_s, taken.passphrase, true });
        // The settings of the method not chosen are emptied, here and in the other branch, so that
        // the account doesn't keep two ways of signing in.
        updates.append({ u"pass"_s, QString(), true });
    } else {
        if (!taken.password.isEmpty())
            updates.append({ u"pass"_s, taken.password, true });
        updates.append({ u"key_file"_s, QString() });
        updates.append({ u"key_file_pass"_s, QString(), true });
    }
    if (knownHostsFile)
        updates.append({ u"known_hosts_file"_s, *knownHostsFile });
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<SFTPAddForm> guard(this);
    const Completion complete = m_onComplete;
    thenWhileAlive(AccountUpdates::apply(remoteName, updates), QCoreApplication::instance(),
        [guard, done, complete](const std::optional<QString> &failure) {
            if (failure) {
                if (guard)
                    guard->setErrorMessage(failure);
            } else if (complete) {
                complete(true);
            }
            // Finishes after a failure too, because the continuation in commit() waits for it to
            // clear m_isSaving.
            done->finish();
        });
    return done->future();
}

void SFTPAddForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears. Loading again would overwrite what the
    // user has typed since the first time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_existing)
        loadExisting(m_existing->name);
}
