#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

class QLabel;

// One line of outcome under a control: a symbol and a wrapping text, both in one colour, in
// caption size; hidden while it has no text.
class StatusNote final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusNote)

public:
    explicit StatusNote(QWidget *parent = nullptr);

    // Shows `text` with `symbol` in `colour`; none hides the note.
    void setNote(const std::optional<QString> &text, const QString &symbol, const QColor &colour);
    // The text while shown, else empty.
    QString text() const;
    QString symbol() const;

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    QString m_symbolName;
};
