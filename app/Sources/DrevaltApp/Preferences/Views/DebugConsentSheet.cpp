/*
 * Lays out a window-modal dialog with three checkboxes in a scrolling middle part and a fixed row
 * of buttons below. Each toggle runs render(), which enables the agree button only while all three
 * boxes are ticked. The outcome reaches the opener as the ordinary QDialog result: Accepted from
 * the agree button, Rejected from Cancel or Escape. The sheet sends nothing itself and does not
 * delete itself on closing, so both are left to the code that opens it.
 */
#include "Preferences/Views/DebugConsentSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// The width is fixed, so longer statements wrap and add height inside the scroll area instead of
// widening the dialog.
constexpr int kConsentSheetWidth = 520;

// A checkbox whose label is a semibold title over a wrapping statement.
QCheckBox *consentConfirmation(
    const QString &name, const QString &title, const QString &statement, QWidget *parent, QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *box = new QCheckBox(parent);
    box->setObjectName(name);
    // The checkbox has no text of its own, since title and statement are separate labels; without
    // this name a screen reader would have no title to announce for it.
    box->setAccessibleName(title);
    row->addWidget(box, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(3);
    QLabel *heading = SetupStyle::label(title, TextStyle::Callout, QFont::DemiBold, parent);
    heading->setBuddy(box);
    words->addWidget(heading);
    words->addWidget(SetupStyle::secondaryLabel(statement, TextStyle::Caption, parent, true));
    row->addLayout(words, 1);
    column->addLayout(row);
    return box;
}

} // namespace

DebugConsentSheet::DebugConsentSheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"debugConsentSheet"_s);
    setWindowTitle(u"Before you send the bundle"_s);
    // Blocks input to the parent window only, leaving the application's other windows usable.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kConsentSheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(SetupStyle::symbol(u"doc.text.magnifyingglass"_s, 22, SetupStyle::accent(), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(SetupStyle::label(u"Before you send the bundle"_s, TextStyle::Headline, QFont::DemiBold, this));
    titles->addWidget(SetupStyle::secondaryLabel(u"Three quick confirmations."_s, TextStyle::Callout, this));
    head->addLayout(titles, 1);
    column->addLayout(head);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));

    auto *scroll = new QScrollArea(this);
    // Lets the inner widget follow the viewport's width, which is what makes the statements wrap.
    // This is needed because the horizontal scroll bar is switched off and could not reveal text
    // running past the edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always present takes the same width at any content height, so the line breaks
    // do not change when scrolling becomes necessary.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(220);
    // Beyond this height the statements scroll, and the buttons below stay in view.
    scroll->setMaximumHeight(320);
    auto *inner = new QWidget(scroll);
    auto *confirmations = new QVBoxLayout(inner);
    confirmations->setContentsMargins(0, 4, 0, 4);
    confirmations->setSpacing(14);
    m_terms = consentConfirmation(u"acceptTerms"_s,
        u"Terms of Service"_s,
        u"I understand that the bundle contains my daemon logs, chart history, captured snapshots, and system metadata. It does NOT contain the contents of files I have stored. The bundle is stored on Velmora's servers for up to 6 months and used only for diagnosing the issue I am asking support about."_s,
        inner,
        confirmations);
    m_disclaimer = consentConfirmation(u"acceptDisclaimer"_s,
        u"Disclaimer"_s,
        u"I confirm that I am the operator of this Mac (or have permission from its operator) to send these logs. I accept that automated analysis on the server may reference my Application ID, app version, OS version, and the paths recorded in my logs."_s,
        inner,
        confirmations);
    m_confidentiality = consentConfirmation(u"acceptConfidentiality"_s,
        u"Confidentiality"_s,
        u"I will not share the Log ID or any download link the support team sends me, since that link can fetch the raw bundle. Velmora support agrees to access the bundle only to investigate this issue and to delete it on request."_s,
        inner,
        confirmations);
    confirmations->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"consentCancel"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and Cancel would then
    // become the default button whenever it had focus. Switching that off leaves the role with the
    // agree button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // "&&" shows one ampersand; a single one would mark a shortcut letter.
    m_agree = SetupStyle::prominentButton(u"Agree && push"_s, this);
    m_agree->setObjectName(u"agreeAndPush"_s);
    m_agree->setDefault(true);
    // Return clicks the default button only while it is enabled.
    connect(m_agree, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_agree);
    column->addLayout(buttons);

    for (QCheckBox *box : { m_terms, m_disclaimer, m_confidentiality })
        connect(box, &QCheckBox::toggled, this, &DebugConsentSheet::render);
    // The boxes start unticked, so this first call disables the agree button before the sheet is
    // shown.
    render();
}

// Runs on every toggle in either direction, so unticking one box disables the button again. This
// enabled state is what ties an Accepted result to the three ticks; a new confirmation has to be
// added both here and to the connecting loop in the constructor.
void DebugConsentSheet::render()
{
    m_agree->setEnabled(m_terms->isChecked() && m_disclaimer->isChecked() && m_confidentiality->isChecked());
}

// The pointers from this and the following accessors belong to the sheet and become invalid when
// it is deleted.
QCheckBox *DebugConsentSheet::termsBox() const
{
    return m_terms;
}

QCheckBox *DebugConsentSheet::disclaimerBox() const
{
    return m_disclaimer;
}

QCheckBox *DebugConsentSheet::confidentialityBox() const
{
    return m_confidentiality;
}

QPushButton *DebugConsentSheet::cancelButton() const
{
    return m_cancel;
}

QPushButton *DebugConsentSheet::agreeButton() const
{
    return m_agree;
}
