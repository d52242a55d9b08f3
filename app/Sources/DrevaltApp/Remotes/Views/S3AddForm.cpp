/*
 * Keeps the values of the S3 account form, checks them, and saves them as a new account or as
 * updates to an existing one. The setters change a member and call sync(), and canSave() judges
 * those members. save() works from a Snapshot: a new account goes through CredentialSaver, an
 * existing one through updateExisting(), and both store the bucket in RemoteMetadata afterwards.
 * Their callbacks run on the application object and reach the form only through a QPointer. When
 * editing, loadExisting() has to finish before canSave() can be true.
 */
#include "Remotes/Views/S3AddForm.h"

#include <algorithm>
#include <array>

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QShowEvent>
#include <QThread>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/BlankTrim.h"
#include "Foundation/ThenWhileAlive.h"
#include "Remotes/AccountUpdates.h"
#include "Remotes/AvailabilityZone.h"
#include "Remotes/S3Checks.h"
#include "Remotes/CredentialSaver.h"
#include "Remotes/PasswordStrengthMeter.h"

using namespace Qt::StringLiterals;

namespace
{

// Read back in this order; a provider found first re-applies its preset before region and
// path style arrive, so the account's own values win.
constexpr std::array kLoadedKeys {
    "provider", "access_key_id", "region", "endpoint", "force_path_style", "secret_access_key"
};

// canSave() and snapshot() both use this, so a field accepted as filled in is also not empty when
// it is saved.
QString blankTrimmed(const QString &text)
{
    return trimBlanksAndTabs(text).toString();
}

} // namespace

// What a save works from, taken when it starts: the save outlives the form.
struct S3AddForm::Snapshot {
    QString providerId;
    QString accessKeyID;
    // Kept exactly as typed, unlike the other text fields, which are trimmed.
    QString secret;
    QString region;
    QString endpoint;
    QString bucket;
    bool forcePathStyle = false;
    // True when `secret` is the one read back from rclone, which an update then leaves out.
    bool existingSecretLoaded = false;
};

// Doesn't read the existing account yet; showEvent() starts that when the form is first shown.
S3AddForm::S3AddForm(AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent)
    : QWidget(parent)
    , m_accountName(std::move(accountName))
    , m_existing(std::move(existing))
    , m_onComplete(std::move(onComplete))
{
    setObjectName(u"S3AddForm"_s);
    build();
    sync();
}

S3AddForm::~S3AddForm() = default;

// The index is clamped to the list, so with 5 presets an index of 7 would give the one at 4. The
// list must hold at least one preset. The reference points into that list, not into the form.
const S3Provider &S3AddForm::chosenPreset() const
{
    const QList<S3Provider> &presets = S3Provider::all();
    return presets.at(std::clamp<qsizetype>(m_providerIndex, 0, presets.size() - 1));
}

void S3AddForm::setProviderIndex(int index)
{
    // Choosing the current preset again returns here, so it doesn't overwrite a region or path
    // style the user has changed.
    if (index < 0 || index >= S3Provider::all().size() || index == m_providerIndex)
        return;
    m_providerIndex = index;
    applyPreset();
}

void S3AddForm::setAccessKeyID(const QString &text)
{
    m_accessKeyID = text;
    sync();
}

void S3AddForm::setSecretAccessKey(const QString &text)
{
    m_secretAccessKey = text;
    // From now on canSave() measures the secret's strength and updateExisting() writes it.
    // Clearing the field in edit mode keeps the stored secret, since an empty one is neither
    // measured nor written.
    m_existingSecretLoaded = false;
    sync();
}

void S3AddForm::setRegion(const QString &text)
{
    m_region = text;
    sync();
}

void S3AddForm::setBucket(const QString &text)
{
    m_bucket = text;
    sync();
}

void S3AddForm::setEndpoint(const QString &text)
{
    m_endpoint = text;
    sync();
}

void S3AddForm::setForcePathStyle(bool on)
{
    m_forcePathStyle = on;
    sync();
}

void S3AddForm::setShowAdvanced(bool open)
{
    m_showAdvanced = open;
    sync();
}

void S3AddForm::setShowSecret(bool shown)
{
    m_showSecret = shown;
    sync();
}

void S3AddForm::setIsSaving(bool saving)
{
    m_isSaving = saving;
    sync();
}

void S3AddForm::setErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    sync();
}

// The form holds no copy of the name. canSave() and save() call the getter, so a redraw is enough
// here.
void S3AddForm::accountNameChanged()
{
    sync();
}

bool S3AddForm::canSave() const
{
    // An update writes all the settings, so one made before the stored values are read would
    // replace them with the form's defaults.
    if (isEditing() && !m_existingLoaded)
        return false;
    if (m_accountName().trimmed().isEmpty())
        return false;
    if (blankTrimmed(m_accessKeyID).isEmpty())
        return false;
    // A stored secret that stays isn't measured, so an account with a weak one can still have its
    // bucket or region changed. A new account's secret is always measured.
    const bool keepStored = isEditing() && (m_secretAccessKey.isEmpty() || m_existingSecretLoaded);
    if (!keepStored && PasswordStrengthMeter::score(m_secretAccessKey) < PasswordStrengthMeter::kLowestAccepted)
        return false;
    if (chosenPreset().needsEndpoint && blankTrimmed(m_endpoint).isEmpty())
        return false;
    return !blankTrimmed(m_bucket).isEmpty();
}

void S3AddForm::applyPreset()
{
    const S3Provider &preset = chosenPreset();
    // A preset without a default region leaves the current one in place, whereas path style is
    // overwritten each time.
    if (preset.defaultRegion)
        m_region = *preset.defaultRegion;
    m_forcePathStyle = preset.usesPathStyleByDefault();
    sync();
}

// arg() fills both places marked %1, so the bucket `photos` appears once in the path form and once
// in the host form.
QString S3AddForm::pathStyleExample() const
{
    const QString bucket = m_bucket.isEmpty() ? u"<bucket>"_s : m_bucket;
    return u"https://s3.example.com/%1/key vs. https://%1.s3.example.com/key"_s.arg(bucket);
}

// Returns the message to show, or nullopt when there is no objection. Only the AWS preset is
// checked, and an empty region passes.
std::optional<QString> S3AddForm::regionProblem(const QString &providerId, const QString &region, bool editMode)
{
    if (providerId != u"AWS"_s || region.isEmpty() || !looksLikeAvailabilityZoneID(region))
        return std::nullopt;
    const QString examples = u" Region strings look like `ap-south-1`, `us-east-1`, `eu-west-3` — never `-az<n>`."_s;
    if (const std::optional<QString> parent = S3Checks::canonicalRegion(region)) {
        // Both values go in with one arg() call, so a `%2` typed as part of the region isn't
        // itself replaced by the parent region.
        if (editMode)
            return u"\"%1\" is an Availability Zone ID, not a region. The parent region for that AZ is %2."_s.arg(
                region, *parent);
        return u"\"%1\" looks like an AWS Availability Zone ID, not a region. The parent region for that AZ is %2."_s
                   .arg(region, *parent)
            + examples;
    }
    if (editMode)
        return u"\"%1\" is an Availability Zone ID, not a region. Find the parent region for this AZ in AWS docs."_s
            .arg(region);
    return u"\"%1\" looks like an AWS Availability Zone ID, not a region. Find the parent region for this AZ in AWS "
           "docs (it's the part the AZ name starts with)."_s.arg(region)
        + examples;
}

std::optional<QString> S3AddForm::bucketProblem(const QString &bucket, bool editMode)
{
    // Matches `logs--use1-az4--x-s3`: two hyphens, the zone `use1-az4`, then the fixed ending.
    // `logs--x-s3` has no zone and passes, and so does a name with more text after the ending,
    // because \z accepts only the very end. Static, so the pattern is built once.
    static const QRegularExpression kExpress(
        u"--[a-z][a-z0-9]+-az[0-9][a-z]?--x-s3\\z"_s, QRegularExpression::CaseInsensitiveOption);
    if (bucket.isEmpty() || !kExpress.match(bucket).hasMatch())
        return std::nullopt;
    if (editMode)
        return u"\"%1\" is an S3 Express One Zone bucket. rclone v1.69 can't upload to Express. Use classic S3 "
               "instead."_s.arg(bucket);
    return u"\"%1\" looks like an S3 Express One Zone bucket (names ending in `--<az>--x-s3`). rclone v1.69 can't "
           "upload to Express buckets — the AWS SDK it bundles sends Content-MD5 headers Express rejects. For backup "
           "workloads, use a classic S3 bucket instead (cheaper, multi-AZ durable, works with every rclone "
           "command)."_s.arg(bucket);
}

// Works on a copy of the record and puts it back whole, so its other fields survive. It doesn't
// trim; save() and updateExisting() pass a bucket that is already trimmed.
void S3AddForm::storeDefaultBucket(const QString &remoteName, const QString &bucket)
{
    RemoteMetadata &metadata = RemoteMetadata::shared();
    const auto found = metadata.records().constFind(remoteName);
    RemoteMetadataRecord record = found != metadata.records().cend() ? *found : RemoteMetadataRecord::made(remoteName);
    // A record created here is stored with an empty display name, while an existing one keeps its
    // own. The iterator is used for the last time before setRecord() changes the records.
    if (found == metadata.records().cend())
        record.displayName.clear();
    record.defaultBucket = bucket;
    metadata.setRecord(remoteName, record);
    metadata.save();
}

S3AddForm::Snapshot S3AddForm::snapshot() const
{
    // The values are matched to the Snapshot's fields by position. Most are strings, so a changed
    // order would still compile and mix them up.
    return { chosenPreset().id,
        blankTrimmed(m_accessKeyID),
        m_secretAccessKey,
        blankTrimmed(m_region),
        blankTrimmed(m_endpoint),
        blankTrimmed(m_bucket),
        m_forcePathStyle,
        m_existingSecretLoaded };
}

void S3AddForm::save()
{
    if (!canSave())
        return;
    // Removes the message of an earlier attempt, so what shows afterwards belongs to this one.
    setErrorMessage(std::nullopt);
    setIsSaving(true);
    QPointer<S3AddForm> guard(this);
    if (isEditing()) {
        // updateExisting() sets the error message and calls the completion itself; only the saving
        // state is left to end here. The completion may have closed the form by then, hence the
        // guard.
        thenWhileAlive(updateExisting(m_existing->name), QCoreApplication::instance(), [guard] {
            if (guard)
                guard->setIsSaving(false);
        });
        return;
    }
    const Snapshot taken = snapshot();
    std::optional<QString> refused = regionProblem(taken.providerId, taken.region, false);
    if (!refused)
        refused = bucketProblem(taken.bucket, false);
    if (refused) {
        // Nothing has been written at this point, and the completion isn't called, so the user can
        // correct the value and save again.
        setErrorMessage(refused);
        setIsSaving(false);
        return;
    }
    RcloneClient::Pairs settings { { u"provider"_s, taken.providerId },
        { u"access_key_id"_s, taken.accessKeyID },
        { u"secret_access_key"_s, taken.secret } };
    // Empty optional settings are left out for a new account, whereas updateExisting() writes them
    // as empty to replace a stored value.
    if (!taken.region.isEmpty())
        settings.append({ u"region"_s, taken.region });
    // Also an endpoint left in the field from another preset.
    if (!taken.endpoint.isEmpty())
        settings.append({ u"endpoint"_s, taken.endpoint });
    if (taken.forcePathStyle)
        settings.append({ u"force_path_style"_s, u"true"_s });
    settings.append({ u"no_check_bucket"_s, u"true"_s });
    const QList<CredentialSaver::VaultEntry> secrets { { u"access_key_id"_s, taken.accessKeyID },
        { u"secret_access_key"_s, taken.secret } };
    const QString name = m_accountName().trimmed();
    // Copied because the member goes away with the form, which may be closed before the result
    // arrives.
    const Completion complete = m_onComplete;
    thenWhileAlive(CredentialSaver::save(name, u"s3"_s, settings, secrets, name, {}),
        QCoreApplication::instance(),
        [guard, name, bucket = taken.bucket, complete](const CredentialSaver::SaveResult &result) {
            if (result.ok) {
                // Stored before the completion runs, so whoever is told of the save can already
                // read the bucket.
                storeDefaultBucket(name, bucket);
                if (complete)
                    complete(true);
                if (guard)
                    guard->setIsSaving(false);
                return;
            }
            if (guard) {
                // A failure without a text still sets a message, though an empty one.
                guard->setErrorMessage(result.error.value_or(QString()));
                guard->setIsSaving(false);
            }
        });
}

// Assigns the members directly: setSecretAccessKey() would treat the stored secret as typed by the
// user. Only the provider goes through its setter, for the sake of its preset; an unknown provider
// leaves the current one.
void S3AddForm::applyLoaded(const QString &key, const QString &value)
{
    if (key == u"provider"_s) {
        if (const std::optional<int> index = S3Provider::presetIndex(value))
            setProviderIndex(*index);
    } else if (key == u"access_key_id"_s) {
        m_accessKeyID = value;
    } else if (key == u"region"_s) {
        m_region = value;
    } else if (key == u"endpoint"_s) {
        m_endpoint = value;
    } else if (key == u"force_path_style"_s) {
        // Any value other than exactly `true` turns path style off, even where the preset had
        // turned it on.
        m_forcePathStyle = value == u"true"_s;
    } else if (key == u"secret_access_key"_s && !value.isEmpty()) {
        // rclone keeps an S3 secret as typed: the dumped text is the secret itself.
        m_secretAccessKey = value;
        m_existingSecretLoaded = true;
    }
    sync();
}

// Reads one key per call and goes on to the next from the callback, which keeps the order of
// kLoadedKeys. The six keys use indexes 0 to 5, and the call with 6 ends the chain. A key without
// a value leaves its field alone and doesn't stop the rest.
void S3AddForm::loadStep(const QString &remoteName, int index, const std::shared_ptr<QPromise<void>> &done)
{
    if (index >= static_cast<int>(kLoadedKeys.size())) {
        // The bucket isn't among the keys read from rclone; it comes from the metadata record.
        if (const std::optional<QString> stored = RemoteMetadata::shared().defaultBucket(remoteName))
            m_bucket = *stored;
        m_existingLoaded = true;
        sync();
        done->finish();
        return;
    }
    const QString key = QString::fromLatin1(kLoadedKeys.at(static_cast<size_t>(index)));
    // The form itself is the context here, as the callback uses its members without a guard.
    thenWhileAlive(RcloneClient::remoteConfigValue(remoteName, key),
        this,
        [this, remoteName, index, key, done](const std::optional<QString> &value) {
            if (value)
                applyLoaded(key, *value);
            loadStep(remoteName, index + 1, done);
        });
}

QFuture<void> S3AddForm::loadExisting(const QString &remoteName)
{
    // QPromise can't be copied, so the callbacks share it through a pointer.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    loadStep(remoteName, 0, done);
    return done->future();
}


// The future finishes alike after a refusal, a failure or a success and carries no result. Callers
// learn the outcome from the error message or the completion.
QFuture<void> S3AddForm::updateExisting(const QString &remoteName)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const Snapshot taken = snapshot();
    std::optional<QString> refused = regionProblem(taken.providerId, taken.region, true);
    if (!refused)
        refused = bucketProblem(taken.bucket, true);
    if (refused) {
        setErrorMessage(refused);
        done->finish();
        return done->future();
    }
    QList<AccountUpdates::Update> updates { { u"provider"_s, taken.providerId },
        { u"access_key_id"_s, taken.accessKeyID },
        { u"region"_s, taken.region },
        { u"endpoint"_s, taken.endpoint },
        { u"force_path_style"_s, taken.forcePathStyle ? u"true"_s : u"false"_s },
        { u"no_check_bucket"_s, u"true"_s } };
    // Written only if the user typed a new one; otherwise the stored secret stays untouched.
    if (!taken.secret.isEmpty() && !taken.existingSecretLoaded)
        updates.append({ u"secret_access_key"_s, taken.secret });
    QPointer<S3AddForm> guard(this);
    const Completion complete = m_onComplete;
    thenWhileAlive(AccountUpdates::apply(remoteName, updates),
        QCoreApplication::instance(),
        [guard, done, remoteName, bucket = taken.bucket, complete](const std::optional<QString> &failure) {
            if (failure) {
                if (guard)
                    guard->setErrorMessage(failure);
            } else {
                // Read before storeDefaultBucket() overwrites it. The change is announced after
                // storing and only if the bucket differs; an account that had none counts as
                // changed.
                const std::optional<QString> old = RemoteMetadata::shared().defaultBucket(remoteName);
                storeDefaultBucket(remoteName, bucket);
                if (old != bucket)
                    RemoteManager::postRemoteBucketChanged(remoteName, bucket);
                if (complete)
                    complete(true);
            }
            // Comes last, so save() ends the saving state only after the message is set or the
            // completion has run.
            done->finish();
        });
    return done->future();
}

void S3AddForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // Later shows return above; without that, hiding and showing the form would put the preset's
    // region and path style over the user's values.
    m_shownOnce = true;
    // Runs before the stored values are requested, so those replace the preset's defaults as they
    // arrive.
    applyPreset();
    if (m_existing)
        loadExisting(m_existing->name);
}
