#pragma once

#include <functional>

#include <QWidget>

#include "Setup/UninstallWizardModel.h"

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

// The uninstall wizard's frame, 640 by 520: a header ("1 of 3 — What to remove", three red
// dots), the current page and a footer: Cancel (Escape) and "Uninstall…" (Return) before the
// run, "Please wait…" during it, Close once it failed. Everything it shows lives in the model,
// which outlives the view: a closed wizard's window makes the view anew over it on its next
// show. `onClose` forgets the window; `onQuit` is the application's own way out, after
// `onClose`.
class UninstallWizardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallWizardView)

public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 520;

    UninstallWizardView(UninstallWizardModel &model, std::function<void()> onClose, std::function<void()> onQuit,
        QWidget *parent = nullptr);

    UninstallWizardModel &model();
    // "<n> of 3 — <title>".
    static QString caption(UninstallWizardModel::Step step);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeFooter();
    void showPage();
    void refresh();
    void close();

    UninstallWizardModel *m_model = nullptr;
    std::function<void()> m_onClose;
    std::function<void()> m_onQuit;

    QLabel *m_caption = nullptr;
    QList<QWidget *> m_dots;
    QVBoxLayout *m_pageArea = nullptr;
    QWidget *m_page = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_uninstall = nullptr;
    QLabel *m_wait = nullptr;
    QPushButton *m_close = nullptr;
    QShortcut *m_escape = nullptr;
    QShortcut *m_return = nullptr;
};
