#pragma once

#include <QWidget>

class QLabel;

// A form row: a caption in the secondary colour above its control, taking the row's width.
class FormRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormRow)

public:
    // Takes `content` as its child.
    FormRow(const QString &label, QWidget *content, QWidget *parent = nullptr);
    ~FormRow() override;

    QLabel *label() const;
    QWidget *content() const;

private:
    QLabel *m_label;
    QWidget *m_content;
};
