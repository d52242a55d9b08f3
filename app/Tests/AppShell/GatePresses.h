#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "Foundation/StateFiles.h"
#include "Platform/PlatformPaths.h"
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

// Why the legal window's Continue stays disabled with both boxes ticked: the documents the
// bundle lacks (a scratch bundle has none unless the build's are linked in); empty when none.
inline QString whyLegalAcceptIsDisabled()
{
    QStringList missing;
    for (LegalDocument document : kAllLegalDocuments) {
        if (!LegalAcceptance::shared().documentText(document))
            missing << legalDocumentRawValue(document);
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("the bundle at %1 lacks %2")
                                   .arg(PlatformPaths::resourcesPath(), missing.join(QStringLiteral(", ")));
}

inline void pressLegalAccept(QWidget *view)
{
    for (const char *box : { "agreedToDocuments", "acknowledgedNotBackup" })
        view->findChild<QCheckBox *>(QString::fromLatin1(box))->setChecked(true);
    auto *accept = view->findChild<QPushButton *>(QStringLiteral("continue"));
    // A press on a disabled button does nothing: the gate would wait for ever.
    EXPECT_TRUE(accept->isEnabled()) << whyLegalAcceptIsDisabled().toStdString();
    QTest::mouseClick(accept, Qt::LeftButton);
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
