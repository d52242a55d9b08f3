// The feedback form's state, rules and requests; its widgets are built in
// ShareExperienceViewLayout.cpp.

#include "Diagnostics/Views/ShareExperienceView.h"

#include <algorithm>
#include <limits>

#include <QKeyEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "Foundation/AppVersion.h"
#include "Diagnostics/Views/ShareExperienceWindowController.h"
#include "Foundation/BlankTrim.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/UserPerceivedLength.h"
#include "Inspector/Views/InspectorPalette.h"
#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditorCoordinator.h"
#include "Platform/Pasteboard.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kCodeLength = 16;
// Both e-mail bounds are inclusive and apply to the trimmed address, counted in user-perceived
// characters.
constexpr qsizetype kShortestEmail = 5;
constexpr qsizetype kLongestEmail = 254;
// A QTimer holds at most this many milliseconds; a later expiry re-arms on the way.
constexpr qint64 kLongestTimerMSecs = std::numeric_limits<int>::max();

} // namespace

OTPPhase OTPPhase::codeSent(qint64 secondsLeft)
{
    return { Kind::CodeSent, secondsLeft, {} };
}

OTPPhase OTPPhase::failed(const QString &message)
{
    return { Kind::Failed, 0, message };
}

// Each option pairs the text shown with the raw value that the form stores and submits. The list
// is built on the first call and shared by reference afterwards.
const QList<ShareExperienceView::PickerOption> &ShareExperienceView::categoryOptions()
{
    static const QList<PickerOption> options { { u"Bug"_s, u"bug"_s },
        { u"Suggestion"_s, u"suggestion"_s },
        { u"Question"_s, u"question"_s },
        { u"Praise"_s, u"praise"_s },
        { u"Other"_s, u"other"_s } };
    return options;
}

const QList<ShareExperienceView::PickerOption> &ShareExperienceView::severityOptions()
{
    static const QList<PickerOption> options {
        { u"Low"_s, u"low"_s }, { u"Medium"_s, u"medium"_s }, { u"High"_s, u"high"_s }, { u"Critical"_s, u"critical"_s }
    };
    return options;
}

const QList<ShareExperienceView::PickerOption> &ShareExperienceView::featureOptions()
{
    static const QList<PickerOption> options { { u"Tier"_s, u"tier"_s },
        { u"Free Up Space"_s, u"free_up_space"_s },
        { u"Apps"_s, u"apps"_s },
        { u"Cloud"_s, u"cloud"_s },
        { u"Transfers"_s, u"transfers"_s },
        { u"Other"_s, u"other"_s } };
    return options;
}

const QList<ShareExperienceView::PickerOption> &ShareExperienceView::frequencyOptions()
{
    static const QList<PickerOption> options { { u"Once"_s, u"once"_s },
        { u"Occasional"_s, u"occasional"_s },
        { u"Frequent"_s, u"frequent"_s },
        { u"Every time"_s, u"always"_s } };
    // Label and raw value differ here: the user reads "Every time" while "always" is stored.
    return options;
}

bool ShareExperienceView::isEmailValid(const QString &email)
{
    const QString trimmed = email.trimmed();
    const qsizetype length = userPerceivedLength(trimmed);
    return trimmed.contains(u'@') && trimmed.contains(u'.') && length >= kShortestEmail && length <= kLongestEmail;
}

bool ShareExperienceView::isCodeComplete(const QString &code)
{
    return userPerceivedLength(code.trimmed()) == kCodeLength;
}

qint64 ShareExperienceView::minutesOf(qint64 seconds)
{
    // Division rounds down: 59 gives 1, 119 gives 1 and 600 gives 10.
    return seconds < 60 ? 1 : seconds / 60;
}

// Picks the line of text for the phase. For CodeSent with 600 seconds it ends in "about 10
// minutes."; with 90 seconds it ends in "about 1 minute.", without the plural s.
QString ShareExperienceView::verificationCaption(const OTPPhase &phase, const QString &email)
{
    switch (phase.kind) {
    case OTPPhase::Kind::Failed:
        return phase.message;
    case OTPPhase::Kind::Verified:
        return u"Email verified — go ahead and send your feedback."_s;
    case OTPPhase::Kind::CodeSent: {
        const qint64 minutes = minutesOf(phase.secondsLeft);
        return u"We emailed a 16-character code to "_s + email + u". Paste it above — it expires in about "_s
            + QString::number(minutes) + u" minute"_s + (minutes == 1 ? QString() : u"s"_s) + u'.';
    }
    // These kinds have no text and fall through to the empty string. Listing them instead of using
    // a default lets the compiler warn when a new kind is left out.
    case OTPPhase::Kind::Idle:
    case OTPPhase::Kind::Sending:
    case OTPPhase::Kind::Verifying:
        break;
    }
    return {};
}

std::optional<QString> ShareExperienceView::mobileToSend(const QString &mobile)
{
    // Blanks only decide whether a number is present; one that is sent keeps its surrounding
    // spaces.
    if (trimBlanksAndTabs(mobile).isEmpty())
        return std::nullopt;
    return mobile;
}

QString ShareExperienceView::otpFailureText(const FeedbackAPIError &error)
{
    // An error without usable text still shows something: its code.
    return error.message && !error.message->isEmpty() ? *error.message : error.code;
}

QString ShareExperienceView::submitFailureText(const FeedbackAPIError &error)
{
    if (error.message && !error.message->isEmpty())
        return *error.message;
    return u"Couldn't send feedback ("_s + error.code + u")."_s;
}

QString ShareExperienceView::hardwareModel(const MachineInfo::Sources &sources)
{
    const std::optional<QString> model = MachineInfo::hardwareModel(sources);
    return model && !model->isEmpty() ? *model : u"Mac"_s;
}

// The details attached to a submission. The sources are passed in so that model and system version
// can be replaced, while the architecture is asked for directly.
std::map<QString, QString> ShareExperienceView::machineInfo(const MachineInfo::Sources &sources)
{
    return { { u"model"_s, hardwareModel(sources) },
        { u"os_version"_s, MachineInfo::osVersion(sources) },
        { u"arch"_s, MachineInfo::architecture() } };
}

void ShareExperienceView::copyToPasteboard(const QString &text)
{
    Pasteboard::clearContents();
    Pasteboard::setString(text);
}

ShareExperienceView::ShareExperienceView(QWidget *parent)
    : ShareExperienceView(Environment(), parent)
{
}

// The environment is moved into its member first, and the machine sources are then read from that
// member, so the declaration order of the two matters. The picker values start on raw values found
// in the option lists: bug, medium, tier and once.
ShareExperienceView::ShareExperienceView(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_machineSources(m_environment.machineSources.value_or(MachineInfo::systemSources()))
    , m_category(u"bug"_s)
    , m_severity(u"medium"_s)
    , m_affectedFeature(u"tier"_s)
    , m_frequency(u"once"_s)
    , m_document(new RichTextDocument(this))
    , m_expiryTimer(new QTimer(this))
{
    // From here on the client and the link prompt are set, and the methods below call them without
    // checking. The clock may stay empty because now() handles that.
    if (!m_environment.client)
        m_environment.client = &FeedbackClient::shared();
    if (!m_environment.askLink)
        m_environment.askLink = [](QWidget *parent) {
            return InsertLinkDialog::ask(parent);
        };
    m_expiryTimer->setSingleShot(true);
    // Time alone can end the right to submit, without any edit, so the controls are refreshed at
    // the expiry. Arming again serves an expiry beyond the timer's limit; once the token has
    // expired it does nothing.
    connect(m_expiryTimer, &QTimer::timeout, this, [this] {
        refresh();
        armExpiryTimer();
    });
    connect(m_document, &RichTextDocument::attributedStringChanged, this, &ShareExperienceView::refresh);
    // The widgets must exist before refresh() brings them in line with the state.
    buildLayout();
    refresh();
}

ShareExperienceView::~ShareExperienceView() = default;

QString ShareExperienceView::name() const
{
    return m_name;
}

QString ShareExperienceView::email() const
{
    return m_email;
}

QString ShareExperienceView::mobile() const
{
    return m_mobile;
}

QString ShareExperienceView::category() const
{
    return m_category;
}

QString ShareExperienceView::severity() const
{
    return m_severity;
}

QString ShareExperienceView::affectedFeature() const
{
    return m_affectedFeature;
}

QString ShareExperienceView::frequency() const
{
    return m_frequency;
}

QString ShareExperienceView::code() const
{
    return m_code;
}

RichTextDocument *ShareExperienceView::document() const
{
    return m_document;
}

RichTextEditorCoordinator *ShareExperienceView::editorCoordinator() const
{
    return m_editorCoordinator;
}

OTPPhase ShareExperienceView::otpPhase() const
{
    return m_otpPhase;
}

std::optional<FeedbackVerifyToken> ShareExperienceView::verifyToken() const
{
    return m_verifyToken;
}

SubmitPhase ShareExperienceView::submitPhase() const
{
    return m_submitPhase;
}

std::optional<QString> ShareExperienceView::submitError() const
{
    return m_submitError;
}

bool ShareExperienceView::isEmailValid() const
{
    return isEmailValid(m_email);
}

// True while a request for a code or its check awaits a reply.
bool ShareExperienceView::isOTPBusy() const
{
    return m_otpPhase.kind == OTPPhase::Kind::Sending || m_otpPhase.kind == OTPPhase::Kind::Verifying;
}

QString ShareExperienceView::verificationCaption() const
{
    return verificationCaption(m_otpPhase, m_email);
}

QColor ShareExperienceView::verificationCaptionColor() const
{
    switch (m_otpPhase.kind) {
    case OTPPhase::Kind::Failed:
        return InspectorPalette::orange();
    case OTPPhase::Kind::Verified:
        return InspectorPalette::green();
    default:
        return InspectorPalette::secondary(this);
    }
}

// The phase stays Verified after the token runs out, so the token is checked against the clock as
// well. Requiring Idle blocks a second submission while one is running or after one was sent.
bool ShareExperienceView::canSubmit() const
{
    return m_submitPhase.kind == SubmitPhase::Kind::Idle && m_otpPhase.kind == OTPPhase::Kind::Verified && m_verifyToken
        && m_verifyToken->isUsableAt(now()) && !trimBlanksAndTabs(m_name).isEmpty() && !m_document->isEmpty();
}

FeedbackSubmission ShareExperienceView::submission() const
{
    const bool isBug = m_category == u"bug"_s;
    FeedbackSubmission s;
    s.name = m_name.trimmed();
    s.email = m_email.trimmed();
    s.mobile = mobileToSend(m_mobile);
    s.category = m_category;
    // Severity and frequency go along only for a bug. For another category they are left unset,
    // though the form keeps the chosen values.
    if (isBug) {
        s.severity = m_severity;
        s.frequency = m_frequency;
    }
    s.affectedFeature = m_affectedFeature;
    // The same message is sent twice, as HTML and as plain text taken from the same document.
    s.messageHTML = m_document->htmlString();
    s.messagePlain = m_document->textStorage()->toPlainText();
    s.appVersion = AppVersion::currentAppVersion();
    s.machineInfo = machineInfo(m_machineSources);
    return s;
}

// Moves the phase to Sending, then to CodeSent or Failed when the reply arrives. An invalid
// address leaves state and controls untouched. Leaving Verified also makes canSubmit() false, even
// if an earlier token is still held.
void ShareExperienceView::sendCode()
{
    const QString address = m_email.trimmed();
    if (!isEmailValid(address))
        return;
    m_otpPhase = { OTPPhase::Kind::Sending };
    m_submitError.reset();
    refresh();
    thenWhileAlive(
        m_environment.client->requestOTP(address), this, [this](const Result<qint64, FeedbackAPIError> &result) {
            m_otpPhase = result ? OTPPhase::codeSent(result.value()) : OTPPhase::failed(otpFailureText(result.error()));
            refresh();
        });
}

// Exchanges the emailed code for the token that submit() needs. Address and code are both trimmed,
// so blanks picked up when pasting do no harm.
void ShareExperienceView::verifyCode()
{
    const QString address = m_email.trimmed();
    m_otpPhase = { OTPPhase::Kind::Verifying };
    m_submitError.reset();
    const QString code = m_code.trimmed();
    refresh();
    thenWhileAlive(m_environment.client->verifyOTP(address, code),
        this,
        [this](const Result<FeedbackVerifyToken, FeedbackAPIError> &result) {
            if (result) {
                // Token and phase are set together before the refresh, because canSubmit() needs
                // both. The timer is armed here since this is where a new expiry becomes known.
                m_verifyToken = result.value();
                m_otpPhase = { OTPPhase::Kind::Verified };
                armExpiryTimer();
            } else {
                // A token from an earlier success is kept, but the Failed phase alone keeps
                // canSubmit() false.
                m_otpPhase = OTPPhase::failed(otpFailureText(result.error()));
            }
            refresh();
        });
}

void ShareExperienceView::submit()
{
    // The token is dereferenced below, so nothing can be sent before a successful verification.
    if (!m_verifyToken)
        return;
    m_submitPhase = { SubmitPhase::Kind::Sending };
    m_submitError.reset();
    // The submission is captured once, so edits made while the request runs do not change what is
    // sent.
    const FeedbackSubmission feedback = submission();
    refresh();
    thenWhileAlive(m_environment.client->submit(*m_verifyToken, feedback),
        this,
        [this](const Result<QString, FeedbackAPIError> &result) {
            if (result) {
                m_submitPhase = { SubmitPhase::Kind::Sent, result.value() };
            } else {
                // Back to Idle with the fields and token kept, so the user can try again while the
                // token is still usable.
                m_submitPhase = {};
                m_submitError = submitFailureText(result.error());
            }
            refresh();
        });
}

// Runs the link prompt and passes its answer to the editor as typed. A cancelled prompt changes
// nothing.
void ShareExperienceView::insertLink()
{
    if (!m_editorCoordinator)
        return;
    const std::optional<InsertLinkDialog::Answer> answer = m_environment.askLink(this);
    // The editor may have gone while the dialog ran.
    if (!answer || !m_editorCoordinator)
        return;
    m_editorCoordinator->insertLink(answer->address, answer->label);
}

// Runs the action only while the coordinator exists; the guarded pointer turns null when it is
// destroyed.
void ShareExperienceView::withCoordinator(const std::function<void(RichTextEditorCoordinator &)> &action)
{
    if (m_editorCoordinator)
        action(*m_editorCoordinator);
}

// Schedules the next look at the token's expiry, replacing any earlier schedule. With 600000
// milliseconds left the timer runs for 600001; with more than 2147483647 left it runs for that
// limit and is armed again at the timeout.
void ShareExperienceView::armExpiryTimer()
{
    m_expiryTimer->stop();
    if (!m_verifyToken)
        return;
    qint64 left = 0;
    // A difference too large for 64 bits is treated as the longest wait instead of wrapping
    // around.
    if (__builtin_sub_overflow(m_verifyToken->expiresAtMSecs(), now().toMSecsSinceEpoch(), &left))
        left = kLongestTimerMSecs;
    // An expired token needs no timer, which also ends the chain of re-arming from the timeout.
    if (left <= 0)
        return;
    // One millisecond past the end, so the check at the timeout finds the token expired.
    m_expiryTimer->start(static_cast<int>(std::min(left + 1, kLongestTimerMSecs)));
}

QDateTime ShareExperienceView::now() const
{
    return m_environment.clock ? m_environment.clock() : QDateTime::currentDateTime();
}

void ShareExperienceView::requestClose()
{
    // Without a window controller the request is dropped.
    if (ShareExperienceWindowController *controller = ShareExperienceWindowController::shared())
        controller->close();
}

void ShareExperienceView::keyPressEvent(QKeyEvent *event)
{
    // Keys the fields and the editor leave unhandled end up here.
    const bool sent = m_submitPhase.kind == SubmitPhase::Kind::Sent;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Once the feedback is sent, Escape no longer clicks Cancel and goes on to the base class.
        if (!sent) {
            m_cancelButton->click();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Return follows the visible stage: Send while the form is open, Close after it was sent.
        // The key is consumed even when that button is disabled.
        QPushButton *button = sent ? m_closeButton : m_sendButton;
        if (button->isEnabled())
            button->click();
        return;
    }
    default:
        break;
    }
    // The base class ignores keys it does not use, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}
