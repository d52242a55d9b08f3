/*
 * Lets the user send the captured debug logs with an optional note and shows the receipt or the
 * error. A click on the push button opens a consent sheet, acceptance leads to push(), and the
 * upload's callback stores the outcome in m_feedback. What is shown comes from the uploading and
 * disabling flags, that feedback and the logger's state, and render() turns all of them into
 * widget states. A change to any of these becomes visible only at the next render().
 */
#include "Preferences/Views/DebugPushBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/Views/SymbolImage.h"
#include "Preferences/DiagnosticsTexts.h"
#include "Preferences/Views/DebugConsentSheet.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// Used for both the label's fixed size and the pixmap, so the header does not shift when the
// symbol changes.
constexpr int kPushRecordSymbolSide = 12;

// Works on a copy of the label's palette, so the other colour roles stay as they were. Returning
// the same label lets the call wrap the creation of the label.
QLabel *pushTinted(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

// The logger in the stores must not be null, because the closing render() already asks it whether
// capture is active.
DebugPushBlock::DebugPushBlock(NotificationsPane::Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
{
    setObjectName(u"pushBlock"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_recordSymbol = new QLabel(this);
    m_recordSymbol->setFixedSize(kPushRecordSymbolSide, kPushRecordSymbolSide);
    header->addWidget(m_recordSymbol);
    header->addWidget(SetupStyle::label(u"Push debug logs"_s, TextStyle::Headline, this));
    header->addStretch(1);
    m_capturing = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, this);
    m_capturing->setObjectName(u"capturing"_s);
    header->addWidget(m_capturing);
    column->addLayout(header);

    column->addWidget(SetupStyle::secondaryLabel(
        u"Velmora has been recording verbose diagnostics locally since support enabled debug uploads for your install. Click below to send what's been captured. After a successful upload the local copy is purged and capture continues only if support has kept your install on the list."_s,
        TextStyle::Caption,
        this,
        true));

    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(8);
    m_note = new QLineEdit(this);
    m_note->setObjectName(u"uploadNote"_s);
    m_note->setPlaceholderText(u"Optional note (what went wrong, ticket number…)"_s);
    m_push = SetupStyle::prominentButton(u"Push debug logs"_s, this);
    m_push->setObjectName(u"pushDebugLogs"_s);
    m_push->setIcon(QIcon(SymbolImage::pixmap(u"square.and.arrow.up"_s, QSize(12, 12), Qt::white)));
    connect(m_push, &QPushButton::clicked, this, &DebugPushBlock::openConsentSheet);
    noteRow->addWidget(m_note, 1, Qt::AlignTop);
    noteRow->addWidget(m_push, 0, Qt::AlignTop);
    column->addLayout(noteRow);

    auto *onRow = new QHBoxLayout;
    onRow->setContentsMargins(0, 4, 0, 0);
    onRow->setSpacing(6);
    onRow->addWidget(SetupStyle::symbol(u"info.circle"_s, 11, SetupStyle::secondaryText(), this));
    onRow->addWidget(SetupStyle::secondaryLabel(
        u"Log Push mode is ON. Switch it OFF when support no longer needs logs."_s, TextStyle::Caption, this));
    onRow->addStretch(1);
    m_switchOff = new QPushButton(u"Switch OFF"_s, this);
    m_switchOff->setObjectName(u"switchOff"_s);
    m_switchOff->setIcon(QIcon(SymbolImage::pixmap(u"stop.circle"_s, QSize(12, 12), SetupStyle::orange())));
    QPalette orange = m_switchOff->palette();
    orange.setColor(QPalette::ButtonText, SetupStyle::orange());
    m_switchOff->setPalette(orange);
    connect(m_switchOff, &QPushButton::clicked, this, &DebugPushBlock::switchOffClicked);
    onRow->addWidget(m_switchOff);
    column->addLayout(onRow);

    // Holds the success and the failure row under one parent, so hiding this widget removes
    // whichever of them was showing.
    m_result = new QWidget(this);
    m_result->setObjectName(u"uploadResult"_s);
    auto *resultColumn = new QVBoxLayout(m_result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    m_success = new QWidget(m_result);
    auto *successRow = new QHBoxLayout(m_success);
    successRow->setContentsMargins(0, 0, 0, 0);
    successRow->setSpacing(6);
    successRow->addWidget(
        SetupStyle::symbol(u"checkmark.circle.fill"_s, 12, SetupStyle::green(), m_success), 0, Qt::AlignTop);
    auto *receipt = new QVBoxLayout;
    receipt->setSpacing(2);
    m_resultTitle = SetupStyle::label(QString(), TextStyle::Caption, QFont::DemiBold, m_success);
    m_resultTitle->setObjectName(u"uploadedSize"_s);
    m_logID = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, m_success);
    m_logID->setObjectName(u"uploadedLogID"_s);
    QFont mono(u"monospace"_s);
    // The family name may not match an installed font; the hint makes Qt fall back to a
    // fixed-width one.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(11);
    m_logID->setFont(mono);
    // Lets the user select the log ID and copy it.
    m_logID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retention = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, m_success);
    m_retention->setObjectName(u"uploadedRetention"_s);
    receipt->addWidget(m_resultTitle);
    receipt->addWidget(m_logID);
    receipt->addWidget(m_retention);
    receipt->addWidget(SetupStyle::secondaryLabel(
        u"Local capture purged. Will resume automatically if support has kept your install enabled."_s,
        TextStyle::Caption2,
        m_success,
        true));
    successRow->addLayout(receipt, 1);
    resultColumn->addWidget(m_success);
    m_failure = new QWidget(m_result);
    auto *failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(6);
    failureRow->addWidget(
        SetupStyle::symbol(u"xmark.octagon.fill"_s, 12, SetupStyle::red(), m_failure), 0, Qt::AlignTop);
    m_failureText = pushTinted(SetupStyle::label(QString(), TextStyle::Caption, m_failure, true), SetupStyle::red());
    m_failureText->setObjectName(u"uploadFailure"_s);
    failureRow->addWidget(m_failureText, 1);
    resultColumn->addWidget(m_failure);
    column->addWidget(m_result);
    render();
}

// Only records the flag. The caller has to call render() afterwards for the switch-off button to
// change its text and enabled state.
void DebugPushBlock::setDisabling(bool disabling)
{
    m_isDisabling = disabling;
}

void DebugPushBlock::render()
{
    // The logger's state and the folder size are read afresh on each call, so the text is a
    // snapshot and does not grow by itself while capture goes on.
    const bool active = m_stores.logger->isActive();
    m_recordSymbol->setPixmap(SymbolImage::pixmap(active ? u"record.circle.fill"_s : u"record.circle"_s,
        QSize(kPushRecordSymbolSide, kPushRecordSymbolSide),
        active ? SetupStyle::red() : SetupStyle::secondaryText(),
        devicePixelRatioF()));
    m_capturing->setVisible(active);
    if (active)
        m_capturing->setText(u"Capturing · "_s + byteCountText(LocalDebugLogger::captureFolderSize()) + u" ready"_s);
    m_note->setEnabled(!m_isUploading);
    m_push->setEnabled(!m_isUploading);
    m_push->setText(m_isUploading ? u"Uploading…"_s : u"Push debug logs"_s);
    m_switchOff->setEnabled(!m_isDisabling);
    m_switchOff->setText(m_isDisabling ? u"Switching OFF…"_s : u"Switch OFF"_s);
    m_result->setVisible(m_feedback.has_value());
    // Nothing below may run without feedback, since reading an empty optional is undefined. The
    // labels keep their old texts in that case, but their parent is already hidden.
    if (!m_feedback)
        return;
    const bool uploaded = m_feedback->kind == DebugFeedback::Kind::Uploaded;
    m_success->setVisible(uploaded);
    m_failure->setVisible(!uploaded);
    // The labels of both rows are filled whatever the kind. After a failure the size is 0 and the
    // log ID is empty, but those labels sit in the hidden success row.
    m_resultTitle->setText(u"Uploaded — "_s + byteCountText(m_feedback->sizeBytes));
    m_logID->setText(u"Log ID: "_s + m_feedback->logID);
    m_retention->setText(u"Retained until "_s + m_feedback->expiresAt);
    m_failureText->setText(m_feedback->message);
}

void DebugPushBlock::openConsentSheet()
{
    // m_sheet is non-null exactly while a sheet is open, so a second request neither stacks
    // another sheet nor replaces the first.
    if (m_isUploading || m_sheet)
        return;
    // A new sheet each time: every push asks for all three confirmations again.
    m_sheet = new DebugConsentSheet(this);
    // The handler needs its own copy of the pointer, because it clears m_sheet before it disposes
    // of the sheet.
    DebugConsentSheet *sheet = m_sheet;
    // finished is emitted for acceptance and rejection alike, so Cancel and Escape go through the
    // same cleanup and only the push is skipped.
    connect(sheet, &QDialog::finished, this, [this, sheet](int result) {
        m_sheet = nullptr;
        // The sheet is still emitting its own signal here, so deletion has to wait until control
        // is back in the event loop.
        sheet->deleteLater();
        if (result == QDialog::Accepted)
            push();
    });
    // Returns at once instead of running a nested event loop; the answer arrives through the
    // finished handler above.
    sheet->open();
}

void DebugPushBlock::push()
{
    if (m_isUploading)
        return;
    m_isUploading = true;
    // Dropping the previous outcome before render() hides the old receipt or error while the new
    // upload runs.
    m_feedback.reset();
    render();
    const QString typed = m_note->text();
    // Trimming only decides whether there is a note at all. A field holding just spaces sends
    // none, while " slow start " is passed on with its outer spaces intact.
    const std::optional<QString> note = typed.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(typed);
    thenWhileAlive(DebugLogUploader::uploadDebugBundle(note, m_stores.services()),
        this,
        [this](const Result<DebugLogUploadResult, DebugLogUploadError> &result) {
            if (result.ok()) {
                const DebugLogUploadResult &receipt = result.value();
                // The fields are filled by position: kind, log ID, size, expiry and message. A
                // success leaves the message empty, and a failure fills only the kind and the
                // message.
                m_feedback = DebugFeedback {
                    DebugFeedback::Kind::Uploaded, receipt.logID, receipt.sizeBytes, receipt.expiresAt, QString()
                };
                // Cleared on success only, so after a failed upload the typed note is still there
                // for another attempt.
                m_note->clear();
                // The uploader drops the consent with the capture; the user consented for this
                // PIN, so capture resumes while support keeps the install listed, as the receipt says.
                if (DebugLogUploader::debugTargetingStatus(m_stores.services()).kind
                    == DebugTargetingStatus::Kind::Targeted)
                    m_stores.logger->acceptConsent();
            } else {
                const QString description = result.error().description();
                // An error without a description gets a fallback text, so the failure row never
                // shows an icon with nothing beside it.
                m_feedback = DebugFeedback { DebugFeedback::Kind::Failed,
                    QString(),
                    0,
                    QString(),
                    description.isEmpty() ? u"Unknown error"_s : description };
            }
            // Both outcomes pass through here, otherwise the note field and push button would stay
            // disabled. render() comes last so that it sees the cleared flag, the new feedback and
            // the logger's state after a possible acceptConsent().
            m_isUploading = false;
            render();
        });
}

bool DebugPushBlock::isUploading() const
{
    return m_isUploading;
}

// Returns a reference to the member itself, so its content changes with later pushes and is empty
// from the start of an upload until its outcome arrives. Copy it to keep a result.
const std::optional<DebugPushBlock::DebugFeedback> &DebugPushBlock::uploadFeedback() const
{
    return m_feedback;
}

QLineEdit *DebugPushBlock::noteField() const
{
    return m_note;
}

QPushButton *DebugPushBlock::pushButton() const
{
    return m_push;
}

QPushButton *DebugPushBlock::switchOffButton() const
{
    return m_switchOff;
}

QLabel *DebugPushBlock::capturingLabel() const
{
    return m_capturing;
}

QWidget *DebugPushBlock::resultRow() const
{
    return m_result;
}

QLabel *DebugPushBlock::resultTitle() const
{
    return m_resultTitle;
}

QLabel *DebugPushBlock::resultLogID() const
{
    return m_logID;
}

QLabel *DebugPushBlock::resultRetention() const
{
    return m_retention;
}

QLabel *DebugPushBlock::failureLabel() const
{
    return m_failureText;
}

// Null unless a sheet is open. The sheet is deleted soon after it finishes, so the pointer should
// not be kept.
DebugConsentSheet *DebugPushBlock::consentSheet() const
{
    return m_sheet;
}
