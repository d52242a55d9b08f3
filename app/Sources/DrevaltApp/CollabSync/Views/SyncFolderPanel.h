#pragma once

#include <functional>

#include <QString>

class QWidget;

// The folder-open panel of the collaborative-sync sheets, ours rather than the desktop's: one
// folder, the prompt "Choose". `chosen` gets the path the panel returns, only on its OK answer
// with one item.
void openSyncFolderPanel(QWidget *sheet, std::function<void(const QString &path)> chosen);
