// The FTP form's controls and how they follow its state.
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Remotes/Views/AccountFormLayout.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/PasswordStrengthMeterView.h"

using namespace Qt::StringLiterals;
using AccountFormLayout::field;
using AccountFormLayout::note;
using AccountFormLayout::row;
using AccountFormLayout::showText;

namespace
{

// Builds the red notice shown above the fields: a shield symbol pinned to the top, beside a title
// and a longer text that takes the remaining width. The card is a child of the given parent, which
// deletes it.
QWidget *cleartextWarning(QWidget *parent)
{
    QFrame *card = DrivesStyle::card(u"cleartextWarning"_s, InspectorPalette::faded(InspectorPalette::red(), 0.08), 8, parent);
    // This sheet takes the place of any set on the card before, so the 8 % fill is named again
    // along with the 30 % border. The selector goes by object name because QLabel is a QFrame too:
    // a plain QFrame rule would draw the border around the labels inside as well.
    card->setStyleSheet(u"QFrame#cleartextWarning { background: %1; border: 1px solid %2; border-radius: 8px; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::red(), 0.08)),
        InspectorPalette::css(InspectorPalette::faded(InspectorPalette::red(), 0.30))));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    line->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.shield.fill"_s, 18, InspectorPalette::red(), card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(u"FTP is not encrypted"_s, card);
    QFont bold = InspectorPalette::font(parent, -1);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    texts->addWidget(title);
    QLabel *body = note(u"cleartextText"_s,
        u"Your username, password, and the files you transfer all travel in cleartext. Anyone on the same network "
        "path — coffee-shop Wi-Fi, an ISP, a corporate proxy — can read them. We strongly recommend SFTP instead. "
        "Pick FTP only if your server doesn't offer SFTP and you trust the network."_s,
        card);
    body->setFont(InspectorPalette::font(parent, -2));
    texts->addWidget(body);
    line->addLayout(texts, 1);
    return card;
}

} // namespace

// Creates and wires the controls but puts no state into them: the save button has no label, and
// the warning, checkbox and notice get their visibility, only when sync() runs. sync()
// dereferences the pointers set here, so build() has to come first, and just once, because it
// installs the form's layout.
void FTPAddForm::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);

    m_warning = cleartextWarning(this);
    column->addWidget(m_warning);

    m_hostField = field(u"hostField"_s, u"ftp.example.com or 192.168.1.20"_s, this);
    // textEdited fires when the user types but not when code sets the text, so what sync() writes
    // does not come back as an edit. With textChanged, a refresh could call the setters again.
    connect(m_hostField, &QLineEdit::textEdited, this, &FTPAddForm::setHost);
    column->addWidget(row(u"Server"_s, m_hostField, this));

    auto *portBox = new QWidget(this);
    auto *portRow = new QHBoxLayout(portBox);
    portRow->setContentsMargins(0, 0, 0, 0);
    m_portField = field(u"portField"_s, u"21"_s, portBox);
    m_portField->setFixedWidth(80);
    connect(m_portField, &QLineEdit::textEdited, this, &FTPAddForm::setPort);
    portRow->addWidget(m_portField);
    // The stretch takes up the rest of the row and keeps the 80-pixel field at the leading edge.
    portRow->addStretch(1);
    column->addWidget(row(u"Port"_s, portBox, this));

    m_userField = field(u"userField"_s, u"user"_s, this);
    connect(m_userField, &QLineEdit::textEdited, this, &FTPAddForm::setUser);
    column->addWidget(row(u"Username"_s, m_userField, this));

    auto *password = new QWidget(this);
    auto *passwordColumn = new QVBoxLayout(password);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    passwordColumn->setSpacing(6);
    m_passwordField = field(u"passwordField"_s, u"at least 12 characters"_s, password);
    m_passwordField->setEchoMode(QLineEdit::Password);
    connect(m_passwordField, &QLineEdit::textEdited, this, &FTPAddForm::setPasswordText);
    passwordColumn->addWidget(m_passwordField);
    // The meter is not connected to the field. sync() gives both the same text, so a password set
    // from code is rated just like a typed one.
    m_meter = new PasswordStrengthMeterView(QString(), password);
    m_meter->setObjectName(u"passwordMeter"_s);
    passwordColumn->addWidget(m_meter);
    column->addWidget(row(u"Password"_s, password, this));

    auto *base = new QWidget(this);
    auto *baseColumn = new QVBoxLayout(base);
    baseColumn->setContentsMargins(0, 0, 0, 0);
    baseColumn->setSpacing(2);
    m_basePathField = field(u"basePathField"_s, u"optional — e.g. /home/user/velmora"_s, base);
    connect(m_basePathField, &QLineEdit::textEdited, this, &FTPAddForm::setBasePath);
    baseColumn->addWidget(m_basePathField);
    baseColumn->addWidget(note(u"basePathNote"_s,
        u"Leave blank to start at the server's default landing directory. If set, transfers are scoped to this "
        "subtree."_s,
        base));
    column->addWidget(row(u"Base path"_s, base, this));

    m_risk = new QCheckBox(u"I understand the risks and want to add this FTP account anyway."_s, this);
    m_risk->setObjectName(u"riskCheckbox"_s);
    m_risk->setFont(InspectorPalette::font(this, -2));
    // Unlike textEdited, toggled also fires when code changes the box, which is why sync() blocks
    // the checkbox's signals while it writes.
    connect(m_risk, &QCheckBox::toggled, this, &FTPAddForm::setAcceptedRisk);
    column->addWidget(m_risk);

    // Returns the whole notice and hands back its text label through the second argument. sync()
    // needs both: it shows or hides the one and fills the other.
    m_notice = AccountFormLayout::errorNotice(this, &m_noticeText);
    column->addWidget(m_notice);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    // The callback is tested at the click, so without one the button does nothing. The value false
    // reports that nothing was saved.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onComplete)
            m_onComplete(false);
    });
    buttons->addWidget(m_cancel);
    m_busy = DrivesStyle::busy(this);
    m_busy->setObjectName(u"savingIndicator"_s);
    buttons->addWidget(m_busy);
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &FTPAddForm::save);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);
}

// Writes the whole state into the controls, whatever has changed, so it can follow any change of
// state. Data flows one way here; edits travel back through the setters connected in build().
void FTPAddForm::sync()
{
    // The warning and the consent box belong to adding an account, so both are hidden while one is
    // being edited.
    m_warning->setVisible(!isEditing());
    m_risk->setVisible(!isEditing());
    {
        // Blocked for this one write only: the braces end the blocker's life, and later clicks
        // reach setAcceptedRisk() again.
        const QSignalBlocker quiet(m_risk);
        m_risk->setChecked(m_acceptedRisk);
    }
    showText(m_hostField, m_host);
    showText(m_portField, m_port);
    showText(m_userField, m_user);
    showText(m_passwordField, m_passwordText);
    m_meter->setPassword(m_passwordText);
    showText(m_basePathField, m_basePath);
    m_notice->setVisible(m_errorMessage.has_value());
    // Without an error the label is emptied, so no earlier message stays behind in the hidden
    // notice.
    m_noticeText->setText(m_errorMessage.value_or(QString()));
    // Cancel is locked during a save, so the button cannot report false while the outcome is still
    // open.
    m_cancel->setEnabled(!m_isSaving);
    m_saveButton->setEnabled(canSave() && !m_isSaving);
    AccountFormLayout::showSaveLabel(m_saveButton, m_isSaving);
    m_busy->setVisible(m_isSaving);
    // Comes last, so that listeners find the controls already in step with the state. A directly
    // connected slot that calls sync() would recurse.
    Q_EMIT stateChanged();
}
