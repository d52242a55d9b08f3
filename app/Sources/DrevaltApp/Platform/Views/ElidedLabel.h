#pragma once

#include <QLabel>

// Plain text on one line that is cut with an ellipsis (at `mode`) when it has less room than
// its text; line breaks in the text read as blanks. The whole text is the accessible name.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    QString m_full;
};
