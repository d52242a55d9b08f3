// The S3 form's controls and how they follow its state.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Remotes/Views/AccountFormLayout.h"
#include "Remotes/Views/PasswordStrengthMeterView.h"
#include "Remotes/Views/S3AddForm.h"

using namespace Qt::StringLiterals;

using AccountFormLayout::field;
using AccountFormLayout::note;
using AccountFormLayout::showText;

// Forwards to the shared helper with this form as the parent, so the calls in build() pass just a
// label and a control.
QWidget *S3AddForm::row(const QString &label, QWidget *control)
{
    return AccountFormLayout::row(label, control, this);
}

// Creates the controls and their connections, but almost none of their values: those come from
// sync(). It has to run once, before the first sync(), which uses the widget pointers set here
// without a null check.
void S3AddForm::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Keeps the rows packed at the top when the form is taller than its content, for instance
    // while the endpoint row and the advanced section are hidden.
    column->setAlignment(Qt::AlignTop);

    m_provider = new QComboBox(this);
    m_provider->setObjectName(u"providerPicker"_s);
    // The items go in before the signal is connected. Adding the first item to an empty combo box
    // moves its index from -1 to 0, which would otherwise call setProviderIndex while the form is
    // still half built.
    for (const S3Provider &preset : S3Provider::all())
        m_provider->addItem(preset.title);
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this](int index) { setProviderIndex(index); });
    column->addWidget(row(u"Provider"_s, m_provider));

    m_accessKeyField = field(u"accessKeyField"_s, u"AKIA…"_s, this);
    connect(m_accessKeyField, &QLineEdit::textEdited, this, &S3AddForm::setAccessKeyID);
    column->addWidget(row(u"Access Key ID"_s, m_accessKeyField));

    // One container holds the field line, the strength meter and the note, so that the three share
    // a single row label.
    auto *secret = new QWidget(this);
    auto *secretColumn = new QVBoxLayout(secret);
    secretColumn->setContentsMargins(0, 0, 0, 0);
    secretColumn->setSpacing(6);
    auto *secretLine = new QHBoxLayout;
    secretLine->setSpacing(6);
    m_secretField = field(u"secretField"_s, u"at least 12 characters"_s, secret);
    // Only the user's own edits: the read-back fills the field without this signal.
    connect(m_secretField, &QLineEdit::textEdited, this, &S3AddForm::setSecretAccessKey);
    // The stretch of 1 gives the spare width to the field, while the eye button keeps its own
    // size.
    secretLine->addWidget(m_secretField, 1);
    m_eye = new QToolButton(secret);
    m_eye->setObjectName(u"eyeButton"_s);
    m_eye->setAutoRaise(true);
    // The button isn't checkable, so the state lives in m_showSecret alone. A click asks for its
    // opposite, and sync() derives the echo mode, icon and tooltip from it.
    connect(m_eye, &QToolButton::clicked, this, [this] { setShowSecret(!m_showSecret); });
    secretLine->addWidget(m_eye);
    secretColumn->addLayout(secretLine);
    m_meter = new PasswordStrengthMeterView(QString(), secret);
    secretColumn->addWidget(m_meter);
    m_secretNote = note(u"existingSecretNote"_s, QString::fromUtf16(kExistingSecretNote), secret);
    secretColumn->addWidget(m_secretNote);
    column->addWidget(row(u"Secret Access Key"_s, secret));

    // The placeholder stays empty here because it depends on the chosen provider, and sync() sets
    // it.
    m_regionField = field(u"regionField"_s, QString(), this);
    connect(m_regionField, &QLineEdit::textEdited, this, &S3AddForm::setRegion);
    column->addWidget(row(u"Region"_s, m_regionField));

    auto *bucket = new QWidget(this);
    auto *bucketColumn = new QVBoxLayout(bucket);
    bucketColumn->setContentsMargins(0, 0, 0, 0);
    bucketColumn->setSpacing(2);
    m_bucketField = field(u"bucketField"_s, u"required — your S3 bucket name"_s, bucket);
    connect(m_bucketField, &QLineEdit::textEdited, this, &S3AddForm::setBucket);
    bucketColumn->addWidget(m_bucketField);
    QLabel *bucketNote = note(u"bucketNote"_s,
        u"Required. S3 has no concept of a default bucket — every rclone path is `bucket/key`. Velmora prepends this "
        "value when sending files; without it, transfers fail with NoSuchBucket on every attempt."_s,
        bucket);
    // The backticks around bucket/key are Markdown, so without this format they would show as
    // plain characters.
    bucketNote->setTextFormat(Qt::MarkdownText);
    bucketColumn->addWidget(bucketNote);
    column->addWidget(row(u"Bucket *"_s, bucket));

    auto *endpoint = new QWidget(this);
    auto *endpointColumn = new QVBoxLayout(endpoint);
    endpointColumn->setContentsMargins(0, 0, 0, 0);
    endpointColumn->setSpacing(2);
    m_endpointField = field(u"endpointField"_s, QString(), endpoint);
    connect(m_endpointField, &QLineEdit::textEdited, this, &S3AddForm::setEndpoint);
    endpointColumn->addWidget(m_endpointField);
    m_endpointNote = note(u"endpointNote"_s, QString(), endpoint);
    endpointColumn->addWidget(m_endpointNote);
    // The whole row is kept, not just the field, so that sync() can hide the label, field and note
    // together.
    m_endpointRow = row(u"Endpoint URL"_s, endpoint);
    m_endpointRow->setObjectName(u"endpointRow"_s);
    column->addWidget(m_endpointRow);

    m_advancedHeader = new QToolButton(this);
    m_advancedHeader->setObjectName(u"advancedHeader"_s);
    m_advancedHeader->setAutoRaise(true);
    m_advancedHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedHeader->setText(u"Advanced — addressing + transfer behaviour"_s);
    m_advancedHeader->setFont(InspectorPalette::font(this, -2));
    m_advancedHeader->setIcon(SymbolImage::icon(u"slider.horizontal.3"_s, palette().color(QPalette::WindowText)));
    connect(m_advancedHeader, &QToolButton::clicked, this, [this] { setShowAdvanced(!m_showAdvanced); });
    // With an alignment set, the button keeps its natural width and sits at the leading edge
    // instead of filling the column.
    column->addWidget(m_advancedHeader, 0, Qt::AlignLeading);
    // The section is a separate widget, so one setVisible call in sync() folds away both the
    // checkbox and its note.
    m_advanced = new QWidget(this);
    m_advanced->setObjectName(u"advancedSection"_s);
    auto *advancedColumn = new QVBoxLayout(m_advanced);
    advancedColumn->setContentsMargins(0, 6, 0, 0);
    advancedColumn->setSpacing(8);
    m_pathStyle = new QCheckBox(u"Use path-style URLs"_s, m_advanced);
    m_pathStyle->setObjectName(u"pathStyleToggle"_s);
    connect(m_pathStyle, &QCheckBox::toggled, this, &S3AddForm::setForcePathStyle);
    advancedColumn->addWidget(m_pathStyle);
    m_pathStyleNote = note(u"pathStyleNote"_s, QString(), m_advanced);
    advancedColumn->addWidget(m_pathStyleNote);
    column->addWidget(m_advanced);

    // The helper returns the frame and hands back its text label through the second argument.
    // sync() needs both, one to show or hide and one to fill.
    m_notice = AccountFormLayout::errorNotice(this, &m_noticeText);
    column->addWidget(m_notice);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_onComplete)
            m_onComplete(false);
    });
    buttons->addWidget(m_cancel);
    m_busy = DrivesStyle::busy(this);
    m_busy->setObjectName(u"savingIndicator"_s);
    buttons->addWidget(m_busy);
    // Created without text, because showSaveLabel sets the label in sync() according to
    // m_isSaving.
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &S3AddForm::save);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
}

// Copies the whole state into the controls, whatever changed, so a setter needs no knowledge of
// which widgets depend on its value. Nothing is read back from the widgets here.
void S3AddForm::sync()
{
    const S3Provider &preset = chosenPreset();
    {
        // setCurrentIndex emits currentIndexChanged for program changes too. Unblocked, it would
        // call setProviderIndex from inside sync(). The braces end the blocking right after the
        // call.
        const QSignalBlocker quiet(m_provider);
        m_provider->setCurrentIndex(m_providerIndex);
    }
    showText(m_accessKeyField, m_accessKeyID);
    showText(m_secretField, m_secretAccessKey);
    m_secretField->setEchoMode(m_showSecret ? QLineEdit::Normal : QLineEdit::Password);
    const QColor secondary = InspectorPalette::secondary(this);
    m_eye->setIcon(SymbolImage::icon(m_showSecret ? u"eye.slash"_s : u"eye"_s, secondary));
    m_eye->setToolTip(m_showSecret ? u"Hide secret"_s : u"Show secret"_s);
    m_eye->setAccessibleName(m_eye->toolTip());
    m_meter->setPassword(m_secretAccessKey);
    // The meter rates a secret being typed. It stays hidden for an empty field and for a secret
    // loaded from an existing account, where the note below takes its place.
    m_meter->setVisible(!m_existingSecretLoaded && !m_secretAccessKey.isEmpty());
    m_secretNote->setVisible(m_existingSecretLoaded);
    showText(m_regionField, m_region);
    // A placeholder is a hint and not a value: m_region stays empty until it is set. A preset
    // without a default region shows us-east-1.
    m_regionField->setPlaceholderText(preset.defaultRegion.value_or(u"us-east-1"_s));
    showText(m_bucketField, m_bucket);
    showText(m_endpointField, m_endpoint);
    // Hiding the row leaves m_endpoint as it is, so text entered earlier is still there when a
    // provider that needs an endpoint is chosen again.
    m_endpointRow->setVisible(preset.needsEndpoint);
    m_endpointField->setPlaceholderText(preset.endpointExample.value_or(QString()));
    m_endpointNote->setText(
        u"Required for %1. Use the URL from your provider's dashboard — region or account-id varies."_s.arg(
            preset.title));
    m_advanced->setVisible(m_showAdvanced);
    {
        // The checkbox is connected through toggled, which setChecked also emits on a change, so
        // it needs the same blocking as the provider picker.
        const QSignalBlocker quiet(m_pathStyle);
        m_pathStyle->setChecked(m_forcePathStyle);
    }
    // Rebuilt on each sync because pathStyleExample() is asked again for the current example.
    m_pathStyleNote->setText(u"On by default for MinIO / Other; off for AWS / R2. Turn this on if your S3 server "
                             "doesn't support virtual-host-style addressing ("_s
        + pathStyleExample() + u")."_s);
    m_notice->setVisible(m_errorMessage.has_value());
    m_noticeText->setText(m_errorMessage.value_or(QString()));
    // Cancel is off during a save, so this button can't report onComplete(false) while the save is
    // still running.
    m_cancel->setEnabled(!m_isSaving);
    m_saveButton->setEnabled(canSave() && !m_isSaving);
    AccountFormLayout::showSaveLabel(m_saveButton, m_isSaving);
    m_busy->setVisible(m_isSaving);
    // Comes last, so that listeners find the controls already up to date. It is emitted on each
    // sync, even when no value changed, and a listener that calls a syncing setter would re-enter
    // this method.
    Q_EMIT stateChanged();
}
