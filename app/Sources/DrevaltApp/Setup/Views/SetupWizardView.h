#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "Setup/WizardModel.h"

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

// The setup wizard's frame, 640 by 480: a header with the page caption ("2 of 4 — External
// Drive") and four dots, the current page, and a footer with Back (Escape) and Continue
// (Return). Pages change only through those two buttons, both disabled while the model is
// preparing a drive or installing. The All Set page calls `finish`.
//
// The model belongs to the caller, who makes one per wizard window; the view only observes it
// (and makes its own when given none).
class SetupWizardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetupWizardView)

public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    SetupWizardView(WizardModel *model, std::function<void()> finish, QWidget *parent = nullptr);

    WizardModel *model() const;
    // "<n> of 4 — <header name>".
    static QString caption(WizardModel::Step step);

private:
    QWidget *makeHeader();
    QWidget *makeFooter();
    QWidget *makePage(WizardModel::Step step);
    void showPage();
    void refresh();

    QPointer<WizardModel> m_model;
    std::function<void()> m_finish;

    QLabel *m_caption = nullptr;
    QList<QWidget *> m_dots;
    QVBoxLayout *m_pageArea = nullptr;
    QWidget *m_page = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_continue = nullptr;
    QShortcut *m_escape = nullptr;
    QShortcut *m_return = nullptr;
    QShortcut *m_enter = nullptr;
};
