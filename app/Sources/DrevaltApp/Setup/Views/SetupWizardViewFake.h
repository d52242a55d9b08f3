#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QPushButton;
class WizardModel;

// Stands in for the setup wizard until it is built: a "Finish" button that calls the action.
class SetupWizardViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetupWizardViewFake)

public:
    SetupWizardViewFake(WizardModel *model, std::function<void()> finish, QWidget *parent = nullptr);

    WizardModel *model() const;
    // Hook: the user finishes the wizard.
    void pressFinish();

private:
    QPointer<WizardModel> m_model;
    QPushButton *m_finish = nullptr;
};
