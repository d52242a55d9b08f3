#pragma once

#include <functional>

#include <QWidget>

// A page of the setup wizard that is not built yet: its title, and on the last page a
// "Finish" button that ends the wizard.
class WizardPlaceholderStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WizardPlaceholderStep)

public:
    WizardPlaceholderStep(const QString &title, std::function<void()> finish, QWidget *parent = nullptr);
};
