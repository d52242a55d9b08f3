#pragma once

#include <functional>

#include <QDialog>
#include <QSize>

#include "Cloud/Remote.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class RemoteFolderBrowserModel;

// The modal folder picker of one cloud account: walks its folders, creates one where it
// stands, and hands back the chosen location as rclone path text ("name:path"). "Use This
// Folder" (Return) calls onPick once and closes; Cancel (Escape) closes without it.
class RemoteFolderBrowser final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteFolderBrowser)

public:
    using PickHandler = std::function<void(const QString &location)>;

    RemoteFolderBrowser(const Remote &remote, PickHandler onPick, QWidget *parent = nullptr);
    ~RemoteFolderBrowser() override;

    RemoteFolderBrowserModel *model() const;
    // The new-folder form while it is open, else null.
    QDialog *newFolderSheet() const;

    static constexpr QSize kMinimumSize { 520, 420 };
    static constexpr int kSheetMinimumWidth = 420;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLocationBar();
    QWidget *buildContent();
    QWidget *buildFooter();
    void openNewFolderSheet();
    void render();
    void renderCrumbs();
    void renderSheet();
    void pick();

    RemoteFolderBrowserModel *m_model;
    PickHandler m_onPick;
    bool m_appeared = false;
    QPushButton *m_newFolderButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QHBoxLayout *m_crumbs = nullptr;
    QStackedWidget *m_content = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_preview = nullptr;
    QDialog *m_sheet = nullptr;
    QLineEdit *m_nameField = nullptr;
    QFrame *m_sheetErrorBox = nullptr;
    QLabel *m_sheetError = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_sheetCancel = nullptr;
    QLabel *m_sheetLocation = nullptr;
    QStringList m_shownFolders;
};
