/*
 * Stacks a small plain-text caption over a control supplied by the caller, in one column without
 * margins.
 */
#include "Diagnostics/Views/FormRow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"

FormRow::FormRow(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_content(content)
{
    // Without this a caption holding tags would be rendered as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(InspectorPalette::font(this, -2));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, InspectorPalette::secondary(this));
    m_label->setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_label);
    // Adding it to the layout reparents the control to this row, which then deletes it.
    column->addWidget(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

FormRow::~FormRow() = default;

QLabel *FormRow::label() const
{
    return m_label;
}

QWidget *FormRow::content() const
{
    return m_content;
}
