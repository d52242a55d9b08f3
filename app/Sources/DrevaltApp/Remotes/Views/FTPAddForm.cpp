#include "Remotes/Views/FTPAddForm.h"

#include <array>
#include <memory>

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QShowEvent>

#include "Cloud/RcloneClient.h"
#include "Foundation/ThenWhileAlive.h"
#include "Remotes/AccountFormRules.h"
#include "Remotes/AccountUpdates.h"
#include "Remotes/CredentialSaver.h"
#include "Remotes/PasswordStrengthMeter.h"

using namespace Qt::StringLiterals;
using AccountFormRules::trimSpaces;

FTPAddForm::FTPAddForm(AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent)
    : QWidget(parent)
    , m_accountName(std::move(accountName))
    , m_existing(std::move(existing))
    , m_onComplete(std::move(onComplete))
{
    setObjectName(u"FTPAddForm"_s);
    build();
    sync();
}

FTPAddForm::~FTPAddForm() = default;

void FTPAddForm::setHost(const QString &text)
{
    m_host = text;
    sync();
}

void FTPAddForm::setPort(const QString &text)
{
    m_port = text;
    sync();
}

void FTPAddForm::setUser(const QString &text)
{
    m_user = text;
    sync();
}

void FTPAddForm::setPasswordText(const QString &text)
{
    m_passwordText = text;
    sync();
}

void FTPAddForm::setBasePath(const QString &text)
{
    m_basePath = text;
    sync();
}

void FTPAddForm::setAcceptedRisk(bool accepted)
{
    m_acceptedRisk = accepted;
    sync();
}

void FTPAddForm::setIsSaving(bool saving)
{
    m_isSaving = saving;
    sync();
}

void FTPAddForm::setErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    sync();
}

void FTPAddForm::accountNameChanged()
{
    sync();
}

bool FTPAddForm::canSave() const
{
    if (isEditing() && !m_existingLoaded)
        return false;
    if (AccountFormRules::trimWhiteSpace(m_accountName()).isEmpty())
        return false;
    if (trimSpaces(m_host).isEmpty() || trimSpaces(m_user).isEmpty())
        return false;
    if (!isEditing() && !m_acceptedRisk)
        return false;
    const QString port = trimSpaces(m_port);
    if (port.isEmpty() || !AccountFormRules::isWholeNumber(port))
        return false;
    if (isEditing() && m_passwordText.isEmpty())
        return true;
    return PasswordStrengthMeter::score(m_passwordText) >= PasswordStrengthMeter::kLowestAccepted;
}

void FTPAddForm::save()
{
    if (!canSave())
        return;
    setErrorMessage(std::nullopt);
    setIsSaving(true);
    QPointer<FTPAddForm> guard(this);
    if (isEditing()) {
        thenWhileAlive(updateExisting(m_existing->name), QCoreApplication::instance(), [guard] {
            if (guard)
                guard->setIsSaving(false);
        });
        return;
    }
    const QString user = trimSpaces(m_user);
    // The password goes on exactly as typed: blanks at its ends are part of it.
    const RcloneClient::Pairs settings { { u"host"_s, trimSpaces(m_host) }, { u"port"_s, trimSpaces(m_port) },
        { u"user"_s, user }, { u"pass"_s, m_passwordText } };
    const QList<CredentialSaver::VaultEntry> secrets { { u"username"_s, user }, { u"password"_s, m_passwordText } };
    const QString name = AccountFormRules::trimWhiteSpace(m_accountName());
    const Completion complete = m_onComplete;
    thenWhileAlive(CredentialSaver::save(name, u"ftp"_s, settings, secrets, name, { u"ftp-plaintext"_s }),
        QCoreApplication::instance(), [guard, complete](const CredentialSaver::SaveResult &result) {
            if (result.ok) {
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

QFuture<void> FTPAddForm::loadExisting(const QString &remoteName)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    static constexpr std::array kKeys { "host", "port", "user" };
    // Each read's continuation holds the walk; the walk holds itself only weakly.
    auto step = std::make_shared<std::function<void(size_t)>>();
    QPointer<FTPAddForm> guard(this);
    *step = [guard, remoteName, done, weak = std::weak_ptr(step)](size_t index) {
        if (!guard) {
            done->finish();
            return;
        }
        if (index == kKeys.size()) {
            guard->m_existingLoaded = true;
            guard->sync();
            done->finish();
            return;
        }
        const QString key = QString::fromLatin1(kKeys.at(index));
        thenWhileAlive(RcloneClient::remoteConfigValue(remoteName, key), guard.data(),
            [guard, key, index, step = weak.lock()](const std::optional<QString> &value) {
                if (value) {
                    QString &field = key == u"host"_s ? guard->m_host : key == u"port"_s ? guard->m_port : guard->m_user;
                    field = *value;
                    guard->sync();
                }
                (*step)(index + 1);
            });
    };
    (*step)(0);
    return done->future();
}

QFuture<void> FTPAddForm::updateExisting(const QString &remoteName)
{
    QList<AccountUpdates::Update> updates { { u"host"_s, trimSpaces(m_host) }, { u"port"_s, trimSpaces(m_port) },
        { u"user"_s, trimSpaces(m_user) } };
    if (!m_passwordText.isEmpty())
        updates.append({ u"pass"_s, m_passwordText, true });
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<FTPAddForm> guard(this);
    const Completion complete = m_onComplete;
    thenWhileAlive(AccountUpdates::apply(remoteName, updates), QCoreApplication::instance(),
        [guard, done, complete](const std::optional<QString> &failure) {
            if (failure) {
                if (guard)
                    guard->setErrorMessage(failure);
            } else if (complete) {
                complete(true);
            }
            done->finish();
        });
    return done->future();
}

void FTPAddForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_existing)
        loadExisting(m_existing->name);
}
