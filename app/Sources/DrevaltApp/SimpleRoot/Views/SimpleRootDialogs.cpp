/*
 * Shows a window-modal message box without blocking: present() returns at once and the chosen
 * action runs later from the finished signal. Each button is mapped to its action, and a close
 * without a mapped button falls back to the action of the reject button.
 */
#include "SimpleRoot/Views/SimpleRootDialogs.h"

#include <map>
#include <memory>

#include <QAbstractButton>
#include <QPushButton>

namespace SimpleRootDialogs
{

QMessageBox *present(QWidget *parent, const QString &title, const QString &message, const std::vector<Button> &buttons)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(title);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // A question asks first; an alert with one button only tells.
    box->setIcon(buttons.size() > 1 ? QMessageBox::Warning : QMessageBox::Information);
    auto actions = std::make_shared<std::map<QAbstractButton *, std::function<void()>>>();
    std::function<void()> cancel;
    for (const Button &button : buttons) {
        QPushButton *added = box->addButton(button.title, button.role);
        added->setObjectName(button.title);
        (*actions)[added] = button.action;
        if (button.role == QMessageBox::RejectRole) {
            cancel = button.action;
            // Escape then counts as this button; with several reject buttons the last one wins.
            box->setEscapeButton(added);
        }
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, actions, cancel](int) {
        QAbstractButton *clicked = box->clickedButton();
        const auto found = actions->find(clicked);
        const std::function<void()> action = found != actions->end() ? found->second : cancel;
        // Empty for a button that should only close the sheet, such as a plain Cancel.
        if (action)
            action();
    });
    // Unlike exec(), this does not wait, so actions must not capture the caller's locals by
    // reference.
    box->open();
    return box;
}

} // namespace SimpleRootDialogs
