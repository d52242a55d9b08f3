#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QWidget>

#include "Cloud/Remote.h"
#include "Remotes/S3Provider.h"
#include "Remotes/Views/AccountFormLayout.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class PasswordStrengthMeterView;

// The settings of an S3-compatible account (rclone type "s3"). Create mode (no `existing`)
// saves through the credential saver; edit mode first reads the account back from rclone's
// configuration and then writes one config update per setting, leaving the vault alone. Both
// refuse an Availability Zone id typed as an AWS region and an S3 Express bucket before
// anything is written. The sheet owns the account name and hands it in as a getter; it calls
// accountNameChanged() when its field changes.
class S3AddForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(S3AddForm)

public:
    using AccountName = std::function<QString()>;
    // Told true once after a successful save, false by Cancel; a failed save never calls it.
    using Completion = std::function<void(bool saved)>;

    S3AddForm(
        AccountName accountName, std::optional<Remote> existing, Completion onComplete, QWidget *parent = nullptr);
    ~S3AddForm() override;

    bool isEditing() const
    {
        return m_existing.has_value();
    }

    // The form's state; each setter redraws what depends on it.
    int providerIndex() const
    {
        return m_providerIndex;
    }
    // Runs applyPreset() when the position changes.
    void setProviderIndex(int index);
    const S3Provider &chosenPreset() const;
    QString accessKeyID() const
    {
        return m_accessKeyID;
    }
    void setAccessKeyID(const QString &text);
    QString secretAccessKey() const
    {
        return m_secretAccessKey;
    }
    // A change made by the user: the stored secret read back no longer stands.
    void setSecretAccessKey(const QString &text);
    QString region() const
    {
        return m_region;
    }
    void setRegion(const QString &text);
    QString bucket() const
    {
        return m_bucket;
    }
    void setBucket(const QString &text);
    QString endpoint() const
    {
        return m_endpoint;
    }
    void setEndpoint(const QString &text);
    bool forcePathStyle() const
    {
        return m_forcePathStyle;
    }
    void setForcePathStyle(bool on);
    bool showAdvanced() const
    {
        return m_showAdvanced;
    }
    void setShowAdvanced(bool open);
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
    bool showSecret() const
    {
        return m_showSecret;
    }
    void setShowSecret(bool shown);
    bool existingSecretLoaded() const
    {
        return m_existingSecretLoaded;
    }

    bool canSave() const;
    // The chosen preset's default region (when it has one) and its path-style default.
    void applyPreset();
    // Starts the save and returns at once; the save outlives the form.
    void save();
    QFuture<void> loadExisting(const QString &remoteName);
    QFuture<void> updateExisting(const QString &remoteName);
    QString pathStyleExample() const;

    void accountNameChanged();

    // The two checks, on trimmed values; the texts differ between the modes.
    static std::optional<QString> regionProblem(const QString &providerId, const QString &region, bool editMode);
    static std::optional<QString> bucketProblem(const QString &bucket, bool editMode);
    // Stores the trimmed bucket as the account's default bucket, keeping the rest of its record.
    static void storeDefaultBucket(const QString &remoteName, const QString &bucket);

    // The label column of every row, and of the sheet's name row above the form.
    static constexpr int kLabelWidth = AccountFormLayout::kLabelWidth;
    static constexpr const char16_t *kExistingSecretNote =
        u"Existing secret loaded from rclone.conf. Type to change it, or leave as-is to keep.";

Q_SIGNALS:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Snapshot;
    Snapshot snapshot() const;
    void build();
    QWidget *row(const QString &label, QWidget *control);
    void sync();
    void setIsSaving(bool saving);
    void setErrorMessage(const std::optional<QString> &message);
    void applyLoaded(const QString &key, const QString &value);
    void loadStep(const QString &remoteName, int index, const std::shared_ptr<QPromise<void>> &done);

    AccountName m_accountName;
    std::optional<Remote> m_existing;
    Completion m_onComplete;
    int m_providerIndex = 0;
    QString m_accessKeyID;
    QString m_secretAccessKey;
    QString m_region = QStringLiteral("us-east-1");
    QString m_bucket;
    QString m_endpoint;
    bool m_forcePathStyle = false;
    bool m_showAdvanced = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    bool m_existingLoaded = false;
    bool m_showSecret = false;
    bool m_existingSecretLoaded = false;
    bool m_shownOnce = false;

    QComboBox *m_provider = nullptr;
    QLineEdit *m_accessKeyField = nullptr;
    QLineEdit *m_secretField = nullptr;
    QToolButton *m_eye = nullptr;
    PasswordStrengthMeterView *m_meter = nullptr;
    QLabel *m_secretNote = nullptr;
    QLineEdit *m_regionField = nullptr;
    QLineEdit *m_bucketField = nullptr;
    QWidget *m_endpointRow = nullptr;
    QLineEdit *m_endpointField = nullptr;
    QLabel *m_endpointNote = nullptr;
    QToolButton *m_advancedHeader = nullptr;
    QWidget *m_advanced = nullptr;
    QCheckBox *m_pathStyle = nullptr;
    QLabel *m_pathStyleNote = nullptr;
    QFrame *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_busy = nullptr;
};
