/*
 * Gives the base class the view's name and constructor text, and puts the finish action on a
 * button.
 */
#include "Setup/Views/UninstallWizardViewFake.h"

using namespace Qt::StringLiterals;

UninstallWizardViewFake::UninstallWizardViewFake(std::function<void()> finish, QWidget *parent)
    : NeighbourViewFake(u"UninstallWizardView"_s, u"UninstallWizardView(UninstallWizardModel())"_s, parent)
{
    addButton(u"Finish"_s, std::move(finish));
}
