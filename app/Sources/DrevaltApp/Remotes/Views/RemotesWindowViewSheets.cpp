// The account sheets of the remotes window: adding an account and editing one.
#include <functional>
#include <memory>

#include <QDialog>

#include "Remotes/Views/AddRemoteSheet.h"
#include "Remotes/Views/EditRemoteSheet.h"
#include "Remotes/Views/RemotesWindowView.h"

void RemotesWindowView::presentAddSheet()
{
    if (m_accountSheet)
        return;
    QPointer<RemotesWindowView> window(this);
    auto *sheet = new AddRemoteSheet(
        [window] {
            if (window && window->m_accountSheet)
                window->m_accountSheet->close();
        },
        *m_stores.remoteManager,
        m_stores.workspace);
    m_accountSheet = presentSheet(sheet);
    m_accountSheet->setWindowTitle(QStringLiteral("Add Account"));
    connect(m_accountSheet, &QDialog::finished, this, &RemotesWindowView::addSheetClosed);
}

void RemotesWindowView::presentEditSheet(const Remote &remote)
{
    if (m_accountSheet)
        return;
    // Saved or closed, the sheet goes; once gone, the window learns which it was.
    auto saved = std::make_shared<bool>(false);
    QPointer<RemotesWindowView> window(this);
    auto *sheet = new EditRemoteSheet(remote, [window, saved](bool finished) {
        *saved = finished;
        if (window && window->m_accountSheet)
            window->m_accountSheet->close();
    });
    m_accountSheet = presentSheet(sheet);
    m_accountSheet->setWindowTitle(QStringLiteral("Edit Account"));
    connect(m_accountSheet, &QDialog::finished, this, [this, saved] { editSheetFinished(*saved); });
}
