#include "CollabSync/Views/SyncFolderPanel.h"

#include <QFileDialog>

using namespace Qt::StringLiterals;

void openSyncFolderPanel(QWidget *sheet, std::function<void(const QString &path)> chosen)
{
    auto *panel = new QFileDialog(sheet);
    panel->setObjectName(u"folderPanel"_s);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, u"Choose"_s);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::accepted, sheet, [panel, chosen = std::move(chosen)] {
        const QStringList selected = panel->selectedFiles();
        if (selected.size() == 1)
            chosen(selected.front());
    });
    panel->open();
}
