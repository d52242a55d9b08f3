/*
 * Shows one button whose click is logged and then passed to the caller's action, which may be
 * empty. The model is only held and handed back; nothing here drives it.
 */
#include "Setup/Views/SetupWizardViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"
#include "Setup/WizardModel.h"

using namespace Qt::StringLiterals;

SetupWizardViewFake::SetupWizardViewFake(WizardModel *model, std::function<void()> finish, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_finish(new QPushButton(u"Finish"_s, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Velmora Setup"_s, this));
    layout->addStretch();
    layout->addWidget(m_finish);
    connect(m_finish, &QPushButton::clicked, this, [finish = std::move(finish)] {
        NeighbourCallLog::record(u"SetupWizardView.finish"_s);
        if (finish)
            finish();
    });
}

// Null when none was given, and also once the model has been destroyed, because QPointer clears
// itself.
WizardModel *SetupWizardViewFake::model() const
{
    return m_model;
}

void SetupWizardViewFake::pressFinish()
{
    m_finish->click();
}
