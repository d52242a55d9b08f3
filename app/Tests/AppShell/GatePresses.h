#pragma once

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "Foundation/StateFiles.h"
#include "Setup/LegalAcceptance.h"
#include "Setup/Views/SetupWizardView.h"
#include "Setup/WizardModel.h"

// Drives the real legal and setup windows of the start-up gates as a user would.
namespace GatePresses
{

// Accepted means a record of this bundle's documents in the current HOME; a fresh HOME has none.
inline void setLegalAccepted(bool accepted)
{
    LegalAcceptance &legal = LegalAcceptance::shared();
    // An earlier acceptance in this HOME goes first.
    if (!accepted)
        QFile::remove(stateURL(LegalAcceptance::kBasename.toString()));
    legal.reload();
    if (accepted)
        legal.accept();
}

inline void pressLegalAccept(QWidget *view)
{
    for (const char *box : { "agreedToDocuments", "acknowledgedNotBackup" })
        view->findChild<QCheckBox *>(QString::fromLatin1(box))->setChecked(true);
    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("continue")), Qt::LeftButton);
}

inline void pressLegalDecline(QWidget *view)
{
    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("decline")), Qt::LeftButton);
}

// The pages before it need a prepared drive and an installation: the test goes straight to
// the last page and presses its Finish.
inline void pressWizardFinish(QWidget *view)
{
    auto *wizard = qobject_cast<SetupWizardView *>(view);
    wizard->model()->jumpToStepForTesting(WizardModel::Step::Done);
    for (QPushButton *button : wizard->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Finish") && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
}

} // namespace GatePresses
