/*
 * Asks for a link's address and visible text in a modal dialog and hands both back as one value.
 * The constructor builds the whole window, and both buttons end the dialog through accept or
 * reject. ask() ties it together: it blocks in a nested event loop and reads the fields only after
 * an accept.
 */
#include "Diagnostics/Views/InsertLinkDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kAccessoryWidth = 320;
constexpr int kAccessoryHeight = 56;

// Builds a wrapping label owned by the parent. The plain format shows any markup in the text
// literally.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

InsertLinkDialog::InsertLinkDialog(QWidget *parent)
    : QDialog(parent)
    , m_address(nullptr)
    , m_label(nullptr)
    , m_insert(new QPushButton(u"Insert"_s, this))
    , m_cancel(new QPushButton(u"Cancel"_s, this))
    , m_accessory(new QWidget(this))
{
    setObjectName(u"insertLinkDialog"_s);
    setWindowTitle(u"Insert link"_s);
    setModal(true);

    m_accessory->setObjectName(u"linkAccessory"_s);
    // The 56 pixels hold two fields and the 8 pixel gap, which leaves 24 for each field.
    m_accessory->setFixedSize(kAccessoryWidth, kAccessoryHeight);
    auto *fields = new QVBoxLayout(m_accessory);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_address = new QLineEdit(u"https://"_s, m_accessory);
    m_address->setObjectName(u"linkAddress"_s);
    m_address->setPlaceholderText(u"https://example.com/page"_s);
    m_label = new QLineEdit(m_accessory);
    m_label->setObjectName(u"linkLabel"_s);
    m_label->setPlaceholderText(u"Visible text (optional)"_s);
    for (QLineEdit *field : { m_address, m_label }) {
        field->setFixedWidth(kAccessoryWidth);
        fields->addWidget(field);
    }

    m_insert->setObjectName(u"linkInsert"_s);
    // Return pressed in either field triggers this button.
    m_insert->setDefault(true);
    m_cancel->setObjectName(u"linkCancel"_s);
    connect(m_insert, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    column->addWidget(plainLabel(u"Insert link"_s, InspectorPalette::font(this, 0, QFont::Bold), this));
    column->addWidget(
        plainLabel(u"Paste the URL and (optionally) the visible label."_s, InspectorPalette::font(this, -1), this));
    column->addWidget(m_accessory);
    column->addLayout(buttons);
    // The buttons were created before the fields and so come first in the tab order; the focus is
    // set explicitly to start typing in the address.
    m_address->setFocus();
}

InsertLinkDialog::~InsertLinkDialog() = default;

QLineEdit *InsertLinkDialog::addressField() const
{
    return m_address;
}

QLineEdit *InsertLinkDialog::labelField() const
{
    return m_label;
}

QPushButton *InsertLinkDialog::insertButton() const
{
    return m_insert;
}

QPushButton *InsertLinkDialog::cancelButton() const
{
    return m_cancel;
}

QWidget *InsertLinkDialog::accessory() const
{
    return m_accessory;
}

InsertLinkDialog::Answer InsertLinkDialog::answer() const
{
    // Only a truly empty field counts as no label: a single space is returned as a label of one
    // space.
    const QString label = m_label->text();
    return { m_address->text(), label.isEmpty() ? std::nullopt : std::optional<QString>(label) };
}

std::optional<InsertLinkDialog::Answer> InsertLinkDialog::ask(QWidget *parent)
{
    // The dialog lives on the stack and is gone on return, so the answer is copied out. Escape
    // counts as a reject and gives nothing.
    InsertLinkDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}
