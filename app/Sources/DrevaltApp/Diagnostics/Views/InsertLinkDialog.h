#pragma once

#include <optional>

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The modal prompt for a link: an address field pre-filled with "https://" and an optional
// visible label.
class InsertLinkDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InsertLinkDialog)

public:
    struct Answer {
        QString address; // as typed, untrimmed
        std::optional<QString> label; // none when left empty
    };

    explicit InsertLinkDialog(QWidget *parent = nullptr);
    ~InsertLinkDialog() override;

    QLineEdit *addressField() const;
    QLineEdit *labelField() const;
    QPushButton *insertButton() const;
    QPushButton *cancelButton() const;
    QWidget *accessory() const;

    // The fields as they stand.
    Answer answer() const;

    // Runs the dialog; nothing unless the user chose "Insert".
    static std::optional<Answer> ask(QWidget *parent);

private:
    QLineEdit *m_address;
    QLineEdit *m_label;
    QPushButton *m_insert;
    QPushButton *m_cancel;
    QWidget *m_accessory;
};
