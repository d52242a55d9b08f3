#pragma once

#include <functional>
#include <vector>

#include <QMessageBox>
#include <QString>

// The simple window's confirmations and alerts: sheets on the window with a visible title and
// message. Each button runs its action once the sheet has closed; closing it any other way runs
// the cancel button's. The sheet deletes itself when it closes.
namespace SimpleRootDialogs
{

struct Button {
    QString title;
    QMessageBox::ButtonRole role;
    std::function<void()> action;
};

QMessageBox *present(QWidget *parent, const QString &title, const QString &message, const std::vector<Button> &buttons);

} // namespace SimpleRootDialogs
