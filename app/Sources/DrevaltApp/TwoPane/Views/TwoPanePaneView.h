#pragma once

#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class FolderEntryListModel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

// One pane of the two-pane window: its header (navigation, breadcrumbs, hidden files,
// refresh and, on the right, the destination menu), its body (the list, or the empty,
// fetching and failure views) and its selection bar. Draws the window model and hands it
// every action.
class TwoPanePaneView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPanePaneView)

public:
    TwoPanePaneView(TwoPaneWindowModel &model, TwoPaneWindowModel::Side side, QWidget *parent = nullptr);

    QTreeView *list() const;
    FolderEntryListModel *listModel() const;
    QMenu *destinationMenu() const;

protected:
    // The pointer leaving the list leaves its hovered row.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeBody();
    QWidget *makeSelectionBar();
    void rebuildBreadcrumbs();
    void fitBreadcrumbs();
    void rebuildDestinationMenu();
    void refreshHeader();
    void refreshBody();
    void refreshSelectionBar();
    void scrollToLinkedEntry();
    void showContextMenu(const QPoint &at);

    TwoPaneWindowModel &m_model;
    TwoPaneWindowModel::Side m_side;
    QToolButton *m_goUp = nullptr;
    QToolButton *m_home = nullptr;
    QToolButton *m_destinations = nullptr;
    QMenu *m_destinationMenu = nullptr;
    QToolButton *m_showHidden = nullptr;
    QHBoxLayout *m_breadcrumbs = nullptr;
    QScrollArea *m_breadcrumbArea = nullptr;
    // Per segment: its separator (none for the first) and its crumb.
    QList<QList<QWidget *>> m_crumbGroups;
    QLabel *m_crumbEllipsis = nullptr;
    QString m_breadcrumbPath;
    QStackedWidget *m_body = nullptr;
    QTreeView *m_list = nullptr;
    FolderEntryListModel *m_listModel = nullptr;
    QLabel *m_fetchingTitle = nullptr;
    QLabel *m_fetchingSubtitle = nullptr;
    QLabel *m_elapsed = nullptr;
    QTimer *m_elapsedTimer = nullptr;
    QLabel *m_failureMessage = nullptr;
    QPushButton *m_copyError = nullptr;
    QCheckBox *m_all = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_clear = nullptr;
};
