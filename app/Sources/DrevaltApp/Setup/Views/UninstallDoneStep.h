#pragma once

#include <functional>

#include <QStringList>
#include <QWidget>

class UninstallWizardModel;

// The uninstall wizard's last page: what became of the app, the drive and the settings, and
// "Quit" (also on Return), which closes the wizard and ends the application.
class UninstallDoneStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallDoneStep)

public:
    UninstallDoneStep(UninstallWizardModel *model, std::function<void()> onQuit, QWidget *parent = nullptr);

    // The notes, from the options as they were chosen.
    static QStringList notes(const UninstallWizardModel &model);
};
