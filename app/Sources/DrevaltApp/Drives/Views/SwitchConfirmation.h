#pragma once

#include <QDialog>

#include "Drives/DriveSelectorModel.h"

class QLabel;
class QPushButton;

// The drive windows' confirmations ("Use this drive?", "Continue anyway?"). Its buttons stand in a fixed order, the confirm button
// and then Cancel, which a message box would rearrange by role. Cancel and Escape reject it,
// the confirm button accepts it. A destructive confirm button is drawn in red and is not the
// default, so Return never goes on with a drive that has warnings: Cancel is the default then.
class SwitchConfirmation final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitchConfirmation)

public:
    explicit SwitchConfirmation(QWidget *parent);

    // Called again whenever the model changes while it is open.
    void setContents(const QString &title,
        const QString &message,
        const QString &confirmTitle,
        DriveSelectorModel::ConfirmRole role);

    QString title() const;
    QString message() const;
    DriveSelectorModel::ConfirmRole confirmRole() const
    {
        return m_role;
    }
    QPushButton *confirmButton() const
    {
        return m_confirm;
    }
    QPushButton *cancelButton() const
    {
        return m_cancel;
    }

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    DriveSelectorModel::ConfirmRole m_role = DriveSelectorModel::ConfirmRole::None;
};
