#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

// "Before you send the bundle": three confirmations, all needed for "Agree & push". Escape
// and "Cancel" only close it.
class DebugConsentSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DebugConsentSheet)

public:
    explicit DebugConsentSheet(QWidget *parent = nullptr);

    QCheckBox *termsBox() const;
    QCheckBox *disclaimerBox() const;
    QCheckBox *confidentialityBox() const;
    QPushButton *cancelButton() const;
    QPushButton *agreeButton() const;

private:
    void render();

    QCheckBox *m_terms = nullptr;
    QCheckBox *m_disclaimer = nullptr;
    QCheckBox *m_confidentiality = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_agree = nullptr;
};
