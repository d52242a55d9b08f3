/*
 * Takes a new account from typed form to stored account as one chain of asynchronous steps. save()
 * first has nameProblem() read the configured names on a worker thread, then files the secrets,
 * asks rclone to create the account and records its notes. A failing step up to the create ends
 * the chain with a sentence for the user. The vault group derived from the trimmed name ties the
 * filing to the roll-back, so both must use the same name.
 */
#include "Remotes/CredentialSaver.h"

#include <memory>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QPromise>
#include <QtConcurrent>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/SecretVault.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformTexts.h"

using namespace Qt::StringLiterals;

namespace
{

QString createFailed(const QString &detail)
{
    return u"rclone config create failed.\n\n"_s + detail;
}

// The account names in rclone's configuration, or rclone's words when it cannot be read.
// The dump holds every account's secrets: it is parsed here and never logged.
using Names = Result<QStringList, QString>;

// Runs rclone and waits for its answer, so it belongs on a worker thread, as nameProblem()
// arranges. An empty list is a valid answer (a configuration without accounts) and differs from a
// failure, which stops the save.
Names configuredNames()
{
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    if (!rclone)
        return Names::failure(PlatformTexts::rcloneInstallText());
    const RcloneRunResult dump = RcloneClient::runNow(*rclone, { u"config"_s, u"dump"_s });
    if (!dump.ok)
        return Names::failure(dump.output);
    // With exceptions turned off, broken JSON comes back as a discarded value. An array or a bare
    // value parses but has no keys to read, so it is refused too. The top-level keys are the
    // account names: {"b2": {…}, "nas": {…}} gives b2 and nas.
    const nlohmann::json all = nlohmann::json::parse(dump.standardOutput.toStdString(), nullptr, false);
    if (all.is_discarded() || !all.is_object())
        return Names::failure(u"rclone's configuration could not be read."_s);
    QStringList names;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        names.append(QString::fromStdString(it.key()));
    return names;
}

// Each entry is its own read-modify-write; an error is the user's sentence.
std::optional<QString> fileSecrets(const QString &group, const QList<CredentialSaver::VaultEntry> &entries)
{
    const SecretVault &vault = SecretVault::shared();
    for (const CredentialSaver::VaultEntry &entry : entries) {
        if (entry.value.isEmpty())
            continue;
        // A vault that does not open is never replaced by one holding only this account.
        Result<SecretVault::Entries, VaultError> loaded = vault.load();
        if (!loaded)
            return u"Couldn't write to the credential vault: "_s + message(loaded.error());
        // The map holds every group of the vault; one field is changed and the whole is written
        // back, so the entries of other accounts survive.
        SecretVault::Entries map = std::move(loaded).value();
        SecretVault::setValue(entry.value, entry.field, group, map);
        const Result<void, VaultError> saved = vault.save(map, vault.vaultURL());
        if (!saved)
            return u"Couldn't write to the credential vault: "_s + message(saved.error());
    }
    return std::nullopt;
}

// Starts from the record held for the name, so its other fields stay. Warnings are added once
// each: held [a] and given [a, b] ends as [a, b].
void recordAccount(const QString &name, const QString &displayName, const QStringList &warnings)
{
    RemoteMetadata &metadata = RemoteMetadata::shared();
    RemoteMetadataRecord record = metadata.recordFor(name);
    record.displayName = displayName;
    for (const QString &warning : warnings) {
        if (!record.acknowledgedWarnings.contains(warning))
            record.acknowledgedWarnings.append(warning);
    }
    // The changes were made to a local copy: setRecord() has to put it back before save() writes
    // the store.
    metadata.setRecord(name, record);
    metadata.save();
}

} // namespace

QString CredentialSaver::vaultGroup(const QString &trimmedName)
{
    return u"remote."_s + trimmedName;
}

// The comparison is exact after trimming: with "Photos" configured, " Photos " is refused and
// "photos" is free.
std::optional<QString> CredentialSaver::nameProblemAmong(const QString &name, const QStringList &names)
{
    const QString trimmed = name.trimmed();
    if (RemoteManager::isApplicationRemote(trimmed))
        return u"“%1” is reserved by Velmora. Choose another nickname."_s.arg(trimmed);
    if (names.contains(trimmed))
        return u"An account named “%1” already exists. Choose another nickname."_s.arg(trimmed);
    return std::nullopt;
}

QFuture<std::optional<QString>> CredentialSaver::nameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    // A reserved name is answered at once without starting rclone; the empty list will do, since
    // the reserved test comes first.
    if (RemoteManager::isApplicationRemote(trimmed))
        return QtFuture::makeReadyFuture(nameProblemAmong(trimmed, {}));
    return QtConcurrent::run([trimmed]() -> std::optional<QString> {
        const Names names = configuredNames();
        if (!names)
            return createFailed(names.error());
        return nameProblemAmong(trimmed, names.value());
    });
}

QFuture<CredentialSaver::SaveResult> CredentialSaver::save(const QString &name,
    const QString &type,
    const RcloneClient::Pairs &parameters,
    const QList<VaultEntry> &vaultEntries,
    const QString &displayName,
    const QStringList &acknowledgedWarnings)
{
    // QPromise can only be moved, while `finish` is copied into the nested callbacks; the shared
    // pointer lets all copies settle the same promise. Each path calls `finish` once and then
    // ends.
    auto promise = std::make_shared<QPromise<SaveResult>>();
    promise->start();
    const auto finish = [promise](SaveResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    const QString trimmed = name.trimmed();
    const QString group = vaultGroup(trimmed);
    // qApp lives on the main thread for the whole process: every step below runs there.
    thenWhileAlive(nameProblem(trimmed), QCoreApplication::instance(), [=](const std::optional<QString> &problem) {
        if (problem)
            return finish({ false, problem });
        if (const std::optional<QString> refused = fileSecrets(group, vaultEntries))
            return finish({ false, refused });
        // The callbacks capture by value: the parameters are references that may be gone by the
        // time rclone answers.
        thenWhileAlive(RcloneClient::configCreate(trimmed, type, parameters),
            QCoreApplication::instance(),
            [=](const RcloneRunResult &created) {
                if (!created.ok) {
                    // Fails without touching a vault that no longer opens.
                    (void)SecretVault::shared().removeEntry(group);
                    return finish({ false, createFailed(created.output) });
                }
                // Reached only after rclone accepted the account, so a failed create leaves no
                // notes behind.
                recordAccount(trimmed, displayName, acknowledgedWarnings);
                finish({ true, std::nullopt });
            });
    });
    return promise->future();
}
