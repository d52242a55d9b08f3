#include "Preferences/Views/NumberField.h"

#include <QLocale>

NumberField::NumberField(int width, const QString &placeholder, QWidget *parent)
    : QLineEdit(parent)
{
    setFixedWidth(width);
    setPlaceholderText(placeholder);
    setAlignment(Qt::AlignCenter);
    connect(this, &QLineEdit::editingFinished, this, &NumberField::commit);
}

void NumberField::setBounds(std::optional<qint64> minimum, std::optional<qint64> maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void NumberField::setValue(qint64 value)
{
    m_value = value;
    if (!hasFocus() || !isModified())
        setText(QLocale().toString(value));
}

std::optional<qint64> NumberField::value() const
{
    return m_value;
}

std::optional<qint64> NumberField::parsedText() const
{
    const QString typed = text().trimmed();
    bool ok = false;
    qint64 number = QLocale().toLongLong(typed, &ok);
    if (!ok)
        number = QLocale::c().toLongLong(typed, &ok);
    if (!ok || (m_minimum && number < *m_minimum) || (m_maximum && number > *m_maximum))
        return std::nullopt;
    return number;
}

void NumberField::commit()
{
    const std::optional<qint64> number = parsedText();
    setModified(false);
    if (!number) {
        if (m_value)
            setText(QLocale().toString(*m_value));
        return;
    }
    m_value = *number;
    setText(QLocale().toString(*number));
    emit committed(*number);
}
