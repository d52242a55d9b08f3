/*
 * Builds a modal question from a host, a port and the keys the server showed, and leaves the
 * answer in the dialog's result. The flag for a changed key runs through all of it: it picks the
 * symbol and its colour, the wording and the button that Return presses. The wording comes from a
 * static function that needs no dialog, so it can be produced on its own.
 */
#include "Remotes/Views/HostKeyTrustDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"

using namespace Qt::StringLiterals;

HostKeyTrustDialog::HostKeyTrustDialog(const QString &host, const QString &port,
    const QList<SshHostKeys::Key> &keys, bool changed, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"hostKeyTrustDialog"_s);
    setWindowTitle(u"Trust this server?"_s);
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(InspectorPalette::symbolLabel(changed ? u"exclamationmark.shield.fill"_s : u"lock.shield"_s, 28,
                        changed ? InspectorPalette::red() : InspectorPalette::orange(), this),
        0, Qt::AlignTop);
    auto *title = new QLabel(u"Trust this server?"_s, this);
    title->setObjectName(u"trustTitle"_s);
    QFont bold = InspectorPalette::font(this, 1);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *text = new QLabel(message(host, port, keys, changed), this);
    text->setObjectName(u"trustMessage"_s);
    // Host and key texts are inserted unescaped. Plain text shows any markup in them literally and
    // keeps the line breaks and indentation of the key list.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelTrustButton"_s);
    QPushButton *trust = buttons->addButton(u"Trust"_s, QDialogButtonBox::AcceptRole);
    trust->setObjectName(u"trustButton"_s);
    // A changed key is never trusted by a stray Return.
    trust->setAutoDefault(!changed);
    // With a changed key Cancel is the default. Otherwise none is set here, and QDialogButtonBox
    // makes its first accept button, Trust, the default when it is shown.
    cancel->setDefault(changed);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(520);
}

HostKeyTrustDialog::~HostKeyTrustDialog() = default;

// Composes the text in three parts: the reason for asking, one indented line per key with type and
// fingerprint, and the request to compare them. Host "nas" with port "22" appears as "nas:22".
QString HostKeyTrustDialog::message(
    const QString &host, const QString &port, const QList<SshHostKeys::Key> &keys, bool changed)
{
    const QString where = host + u':' + port;
    QString text = changed ? u"The key of %1 has changed since you last trusted it — the server may have been "
                             "reinstalled, or someone may be intercepting the connection."_s.arg(where)
                           : u"Velmora hasn't connected to %1 before."_s.arg(where);
    text += u" The server identifies itself with:\n\n"_s;
    for (const SshHostKeys::Key &key : keys)
        text += u"    "_s + key.type + u"  "_s + key.fingerprint() + u'\n';
    text += u"\nCompare these with what the server's administrator gives you, and trust them only if they match."_s;
    return text;
}
