// The SFTP form's controls and how they follow its state.
#include <initializer_list>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/AccountFormLayout.h"
#include "Remotes/Views/PasswordStrengthMeterView.h"
#include "Remotes/Views/SFTPAddForm.h"

using namespace Qt::StringLiterals;
using AccountFormLayout::field;
using AccountFormLayout::note;
using AccountFormLayout::row;
using AccountFormLayout::showText;

namespace
{

// Stacks the parts from top to bottom in a new box without margins, so that a field and its hint,
// meter or note can share one row label.
QWidget *stackedColumn(QWidget *parent, int spacing, std::initializer_list<QWidget *> parts)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // A hidden part (the meter of an empty passphrase) leaves no gap above the field.
    column->setAlignment(Qt::AlignTop);
    for (QWidget *part : parts) {
        // The parts may arrive as children of the form. Moving them makes the box their owner, so
        // they are shown, hidden and deleted with it.
        part->setParent(box);
        column->addWidget(part);
    }
    return box;
}

} // namespace

// Creates the controls and wires each one to a setter. The constructor calls it once, ahead of
// sync(), which relies on the pointers set here. Initial values are left to sync().
void SFTPAddForm::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);

    m_hostField = field(u"hostField"_s, u"sftp.example.com or 192.168.1.20"_s, this);
    // textEdited reports the user's typing and not setText, so text written by the program doesn't
    // come back into the setter. The other fields are connected the same way.
    connect(m_hostField, &QLineEdit::textEdited, this, &SFTPAddForm::setHost);
    // The hint sits under the host field in the same row. sync() shows it while the host text
    // still contains a user part.
    m_hostHint = new QWidget(this);
    m_hostHint->setObjectName(u"hostHint"_s);
    auto *hintRow = new QHBoxLayout(m_hostHint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    hintRow->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.circle.fill"_s, 11, InspectorPalette::orange(), m_hostHint),
        0, Qt::AlignTop);
    m_hostHintText = note(u"hostHintText"_s, QString(), m_hostHint);
    m_hostHintText->setFont(InspectorPalette::font(this, -2));
    hintRow->addWidget(m_hostHintText, 1);
    auto *fix = new QPushButton(u"Fix"_s, m_hostHint);
    fix->setObjectName(u"fixButton"_s);
    connect(fix, &QPushButton::clicked, this, [this] {
        // The host is split again at the moment of the click, so the fix works on the current
        // text. Nothing happens if it no longer splits.
        if (const auto parts = userAtHostParts(m_host))
            applyHostFix(parts->first, parts->second);
    });
    hintRow->addWidget(fix, 0, Qt::AlignTop);
    column->addWidget(row(u"Server"_s, stackedColumn(this, 4, { m_hostField, m_hostHint }), this));

    m_portField = field(u"portField"_s, u"22"_s, this);
    m_portField->setFixedWidth(80);
    connect(m_portField, &QLineEdit::textEdited, this, &SFTPAddForm::setPort);
    // The field has a fixed width, so a box with a trailing stretch takes the rest of the row and
    // keeps the field at the leading edge.
    auto *portBox = new QWidget(this);
    auto *portRow = new QHBoxLayout(portBox);
    portRow->setContentsMargins(0, 0, 0, 0);
    m_portField->setParent(portBox);
    portRow->addWidget(m_portField);
    portRow->addStretch(1);
    column->addWidget(row(u"Port"_s, portBox, this));

    m_userField = field(u"userField"_s, u"user"_s, this);
    connect(m_userField, &QLineEdit::textEdited, this, &SFTPAddForm::setUser);
    column->addWidget(row(u"Username"_s, m_userField, this));

    auto *picker = new QWidget(this);
    picker->setObjectName(u"authPicker"_s);
    auto *pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // A button group is exclusive by default, which makes the two checkable buttons act as one
    // either-or choice.
    m_methods = new QButtonGroup(this);
    for (const SFTPAuthMethod method : { SFTPAuthMethod::password, SFTPAuthMethod::privateKey }) {
        auto *segment = new QPushButton(title(method), picker);
        segment->setObjectName(method == SFTPAuthMethod::password ? u"passwordMethod"_s : u"privateKeyMethod"_s);
        segment->setCheckable(true);
        // The enum value serves as the button id: 0 for password, 1 for privateKey. The click
        // handler casts it back, and sync() uses it to find the button, so both rely on this
        // mapping.
        m_methods->addButton(segment, static_cast<int>(method));
        pickerRow->addWidget(segment);
    }
    pickerRow->addStretch(1);
    // idClicked comes from user clicks and not from setChecked, so sync() can set the checked
    // button without blocking signals.
    connect(m_methods, &QButtonGroup::idClicked, this,
        [this](int id) { setAuthMethod(static_cast<SFTPAuthMethod>(id)); });
    column->addWidget(row(u"Sign in with"_s, picker, this));

    m_passwordField = field(u"passwordField"_s, u"at least 12 characters"_s, this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    connect(m_passwordField, &QLineEdit::textEdited, this, &SFTPAddForm::setPasswordText);
    m_passwordMeter = new PasswordStrengthMeterView(QString(), this);
    m_passwordMeter->setObjectName(u"passwordMeter"_s);
    // The row is kept as a member because sync() swaps it, label included, with the two key rows
    // when the method changes.
    m_passwordRow = row(u"Password"_s, stackedColumn(this, 6, { m_passwordField, m_passwordMeter }), this);
    column->addWidget(m_passwordRow);

    // Field and button share one line. This box is then stacked above the note, so both belong to
    // the same row.
    auto *keyBox = new QWidget(this);
    auto *keyLine = new QHBoxLayout(keyBox);
    keyLine->setContentsMargins(0, 0, 0, 0);
    keyLine->setSpacing(6);
    m_keyFileField = field(u"keyFileField"_s, u"/Users/you/.ssh/id_ed25519"_s, keyBox);
    connect(m_keyFileField, &QLineEdit::textEdited, this, &SFTPAddForm::setKeyFile);
    keyLine->addWidget(m_keyFileField, 1);
    auto *browse = new QPushButton(u"Browse…"_s, keyBox);
    browse->setObjectName(u"browseButton"_s);
    // The chosen path comes back through setKeyFile, just like typed text, and sync() then puts it
    // into the field.
    connect(browse, &QPushButton::clicked, this, &SFTPAddForm::chooseKeyFile);
    keyLine->addWidget(browse);
    QLabel *keyNote = note(u"keyFileNote"_s,
        u"OpenSSH (`id_ed25519`, `id_rsa`) or PEM files are both accepted. The path stays on this Mac — rclone reads "
        "the key file directly each connection; nothing is uploaded."_s,
        this);
    // Needed for the backticks around the key file names to be rendered as code.
    keyNote->setTextFormat(Qt::MarkdownText);
    m_keyFileRow = row(u"Private key file"_s, stackedColumn(this, 4, { keyBox, keyNote }), this);
    column->addWidget(m_keyFileRow);

    m_passphraseField = field(u"passphraseField"_s, u"optional — leave blank if the key isn't encrypted"_s, this);
    m_passphraseField->setEchoMode(QLineEdit::Password);
    connect(m_passphraseField, &QLineEdit::textEdited, this, &SFTPAddForm::setKeyPassphrase);
    // Unlike the password meter, this one is hidden by sync() while its field is empty, since a
    // passphrase is optional.
    m_passphraseMeter = new PasswordStrengthMeterView(QString(), this);
    m_passphraseMeter->setObjectName(u"passphraseMeter"_s);
    m_passphraseRow = row(u"Key passphrase"_s, stackedColumn(this, 6, { m_passphraseField, m_passphraseMeter }), this);
    column->addWidget(m_passphraseRow);

    m_basePathField = field(u"basePathField"_s, u"optional — e.g. /home/user/velmora"_s, this);
    connect(m_basePathField, &QLineEdit::textEdited, this, &SFTPAddForm::setBasePath);
    QLabel *baseNote = note(u"basePathNote"_s,
        u"Leave blank to start at the server's default landing directory. If set, transfers are scoped to this "
        "subtree."_s,
        this);
    column->addWidget(row(u"Base path"_s, stackedColumn(this, 2, { m_basePathField, baseNote }), this));

    // Returns the frame and stores its label in m_noticeText; sync() shows the first and fills the
    // second.
    m_notice = AccountFormLayout::errorNotice(this, &m_noticeText);
    column->addWidget(m_notice);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // An empty std::function would throw when called, so a form made without a callback simply
        // ignores the click.
        if (m_onComplete)
            m_onComplete(false);
    });
    buttons->addWidget(m_cancel);
    m_busy = DrivesStyle::busy(this);
    m_busy->setObjectName(u"savingIndicator"_s);
    buttons->addWidget(m_busy);
    // Has no text yet: showSaveLabel gives it one in sync(), depending on whether a save is
    // running.
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(u"saveButton"_s);
    // Inside a dialog, pressing Enter in a field then triggers Save, provided the button is
    // enabled.
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &SFTPAddForm::save);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
}

// Writes the complete state to the controls after any change. Setters depend on this, as they
// touch no widget themselves.
void SFTPAddForm::sync()
{
    showText(m_hostField, m_host);
    const auto parts = userAtHostParts(m_host);
    m_hostHint->setVisible(parts.has_value());
    // The text is rebuilt only when the host splits; otherwise the hint is hidden and its old text
    // can't be seen. With parts root and nas, it names nas as the server and moves root@ to
    // Username.
    if (parts)
        m_hostHintText->setText(u"Server should be the hostname only — `"_s + parts->second + u"`. The `"_s
            + parts->first + u"@` part belongs in Username."_s);
    showText(m_portField, m_port);
    showText(m_userField, m_user);
    // Checking one button unchecks the other, because the group is exclusive.
    m_methods->button(static_cast<int>(m_authMethod))->setChecked(true);
    const bool key = m_authMethod == SFTPAuthMethod::privateKey;
    m_passwordRow->setVisible(!key);
    m_keyFileRow->setVisible(key);
    m_passphraseRow->setVisible(key);
    // Fields in hidden rows are filled as well, so the text entered for the other method is right
    // there after a switch.
    showText(m_passwordField, m_passwordText);
    m_passwordMeter->setPassword(m_passwordText);
    showText(m_keyFileField, m_keyFile);
    showText(m_passphraseField, m_keyPassphrase);
    m_passphraseMeter->setPassword(m_keyPassphrase);
    // Visibility needs both the key method and some text.
    m_passphraseMeter->setVisible(key && !m_keyPassphrase.isEmpty());
    showText(m_basePathField, m_basePath);
    m_notice->setVisible(m_errorMessage.has_value());
    // An absent error becomes an empty text, so an old message doesn't linger in the hidden
    // notice.
    m_noticeText->setText(m_errorMessage.value_or(QString()));
    m_cancel->setEnabled(!m_isSaving);
    // canSave() knows nothing of a running save, so m_isSaving is checked as well to keep a second
    // click from starting another one.
    m_saveButton->setEnabled(canSave() && !m_isSaving);
    AccountFormLayout::showSaveLabel(m_saveButton, m_isSaving);
    m_busy->setVisible(m_isSaving);
    // Sent after the controls are updated, on each call and not only on a real change. A listener
    // that calls a setter from here re-enters sync().
    Q_EMIT stateChanged();
}
