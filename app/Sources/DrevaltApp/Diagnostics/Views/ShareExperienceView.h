#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Diagnostics/FeedbackClient.h"
#include "Diagnostics/Views/InsertLinkDialog.h"
#include "Platform/MachineInfo.h"

class FormRow;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class RichTextDocument;
class RichTextEditor;
class RichTextEditorCoordinator;
class RichTextToolbar;

// Progress of the e-mail verification.
struct OTPPhase {
    enum class Kind { Idle, Sending, CodeSent, Verifying, Verified, Failed };
    Kind kind = Kind::Idle;
    // CodeSent: the code's lifetime as the service reported it (not counted down).
    qint64 secondsLeft = 0;
    // Failed: the text to show.
    QString message;
    bool operator==(const OTPPhase &) const = default;

    static OTPPhase codeSent(qint64 secondsLeft);
    static OTPPhase failed(const QString &message);
};

// Progress of the submission.
struct SubmitPhase {
    enum class Kind { Idle, Sending, Sent };
    Kind kind = Kind::Idle;
    QString referenceID; // Sent
    bool operator==(const SubmitPhase &) const = default;
};

// The feedback form: the sender's details and a proven e-mail address, what the feedback is
// about, a rich-text message, then a thank-you card with the service's reference ID. Its state
// lives here and starts empty with every window. Main thread.
class ShareExperienceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareExperienceView)

public:
    struct PickerOption {
        QString label;
        QString rawValue;
    };

    // What the form talks to; each empty member is the system's own.
    struct Environment {
        FeedbackClient *client = nullptr;
        std::function<QDateTime()> clock;
        std::optional<MachineInfo::Sources> machineSources;
        std::function<std::optional<InsertLinkDialog::Answer>(QWidget *parent)> askLink;
    };

    explicit ShareExperienceView(QWidget *parent = nullptr);
    explicit ShareExperienceView(Environment environment, QWidget *parent = nullptr);
    ~ShareExperienceView() override;

    static const QList<PickerOption> &categoryOptions();
    static const QList<PickerOption> &severityOptions();
    static const QList<PickerOption> &featureOptions();
    static const QList<PickerOption> &frequencyOptions();

    // The rules of the form, free of any window.
    static bool isEmailValid(const QString &email);
    // The code, trimmed, has exactly 16 user-perceived characters.
    static bool isCodeComplete(const QString &code);
    // The caption's whole minutes: 1 below a minute (and for a lifetime that is not positive).
    static qint64 minutesOf(qint64 seconds);
    static QString verificationCaption(const OTPPhase &phase, const QString &email);
    // The number as typed when something but blanks is left, else none.
    static std::optional<QString> mobileToSend(const QString &mobile);
    static QString otpFailureText(const FeedbackAPIError &error);
    static QString submitFailureText(const FeedbackAPIError &error);
    // The DMI product name; "Mac" when the system reports none.
    static QString hardwareModel(const MachineInfo::Sources &sources);
    static std::map<QString, QString> machineInfo(const MachineInfo::Sources &sources);
    // Clears the general pasteboard, then puts `text` on it as plain text.
    static void copyToPasteboard(const QString &text);

    // The state.
    QString name() const;
    QString email() const;
    QString mobile() const;
    QString category() const;
    QString severity() const;
    QString affectedFeature() const;
    QString frequency() const;
    QString code() const;
    RichTextDocument *document() const;
    RichTextEditorCoordinator *editorCoordinator() const;
    OTPPhase otpPhase() const;
    std::optional<FeedbackVerifyToken> verifyToken() const;
    SubmitPhase submitPhase() const;
    std::optional<QString> submitError() const;

    bool isEmailValid() const;
    bool isOTPBusy() const;
    QString verificationCaption() const;
    QColor verificationCaptionColor() const;
    bool canSubmit() const;
    // The submission the form would send now.
    FeedbackSubmission submission() const;

    void sendCode();
    void verifyCode();
    void submit();
    // The toolbar's link action.
    void insertLink();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildLayout();
    QWidget *buildHeader();
    QFrame *buildDetailsCard();
    QFrame *buildAboutCard();
    QFrame *buildMessageCard();
    QFrame *buildThankYouCard();
    QWidget *buildFooter();
    // A rounded card; a section card starts with its title.
    QFrame *card(const QString &objectName, int spacing, int inset, const QString &title = {});
    QComboBox *picker(const QString &objectName, const QList<PickerOption> &options, QString &value);
    void withCoordinator(const std::function<void(RichTextEditorCoordinator &)> &action);
    // Brings every control in line with the state.
    void refresh();
    void armExpiryTimer();
    void requestClose();
    QDateTime now() const;

    Environment m_environment;
    MachineInfo::Sources m_machineSources;

    QString m_name;
    QString m_email;
    QString m_mobile;
    QString m_category;
    QString m_severity;
    QString m_affectedFeature;
    QString m_frequency;
    QString m_code;
    RichTextDocument *m_document;
    QPointer<RichTextEditorCoordinator> m_editorCoordinator;
    OTPPhase m_otpPhase;
    std::optional<FeedbackVerifyToken> m_verifyToken;
    SubmitPhase m_submitPhase;
    std::optional<QString> m_submitError;

    QTimer *m_expiryTimer;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_sections = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_emailField = nullptr;
    QWidget *m_verifiedLabel = nullptr;
    QPushButton *m_sendCodeButton = nullptr;
    QWidget *m_sendCodeBusy = nullptr;
    FormRow *m_codeRow = nullptr;
    QLineEdit *m_codeField = nullptr;
    QPushButton *m_verifyButton = nullptr;
    QPushButton *m_resendLink = nullptr;
    QLabel *m_caption = nullptr;
    QLineEdit *m_mobileField = nullptr;
    FormRow *m_severityRow = nullptr;
    FormRow *m_frequencyRow = nullptr;
    RichTextToolbar *m_toolbar = nullptr;
    RichTextEditor *m_editor = nullptr;
    QFrame *m_thankYouCard = nullptr;
    QLabel *m_referenceID = nullptr;
    QWidget *m_footerError = nullptr;
    QLabel *m_footerErrorText = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_sendButton = nullptr;
    QWidget *m_sendBusy = nullptr;
    QPushButton *m_closeButton = nullptr;
};
