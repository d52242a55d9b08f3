#pragma once

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "Setup/LegalAcceptance.h"
#include "Setup/Views/SetupWizardView.h"
#include "Setup/WizardModel.h"

using namespace Qt::StringLiterals;

// Drives the real legal and setup windows of the start-up gates as a user would.
namespace GatePresses
{

// Accepted means a record of this bundle's documents in the current HOME; not accepted, none.
inline void setLegalAccepted(bool accepted)
{
    QFile::remove(QDir::homePath() + u"/.velmora/state/"_s + LegalAcceptance::kBasename.toString());
    LegalAcceptance &legal = LegalAcceptance::shared();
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
