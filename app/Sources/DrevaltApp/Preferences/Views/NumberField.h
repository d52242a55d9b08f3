#pragma once

#include <optional>

#include <QLineEdit>

// A rounded-border field for a whole number in the user's locale. It commits on Return or
// when focus leaves it: text that parses, within the bounds, is committed; any other text
// is refused and the field shows its value again.
class NumberField final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberField)

public:
    NumberField(int width, const QString &placeholder, QWidget *parent);

    // No bounds unless set; the quiet-hours fields take 0 and negative numbers.
    void setBounds(std::optional<qint64> minimum, std::optional<qint64> maximum);
    // Shown without committing.
    void setValue(qint64 value);
    std::optional<qint64> value() const;
    // The number the text reads as within the bounds; none for anything else.
    std::optional<qint64> parsedText() const;

signals:
    void committed(qint64 value);

private:
    void commit();

    std::optional<qint64> m_value;
    std::optional<qint64> m_minimum;
    std::optional<qint64> m_maximum;
};
