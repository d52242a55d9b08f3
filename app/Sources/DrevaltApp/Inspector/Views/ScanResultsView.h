#pragma once

#include <QWidget>

#include "Inspector/ScanRowRules.h"

class QLabel;
class QListView;
class QStackedWidget;
class ScanRowDelegate;
class ScanRowsModel;
class StorageScan;

// The lower part of the scan column: the scanned rows (largest first once the scan has
// ended), each with what the user can do with it, or, with no rows and no scan running, the
// empty state; then the status line. The list builds only the rows in view.
class ScanResultsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanResultsView)

public:
    ScanResultsView(StorageScan &scan, ScanRowsModel &model, QWidget *parent = nullptr);

    QListView *rowsList() const;
    ScanRowDelegate *delegate() const;
    bool showsEmptyState() const;
    QString emptyStateText() const;
    QString statusText() const;
    // The centre of a row's trailing control or reveal button, in the list's viewport.
    QPoint controlCentre(int row) const;
    QPoint revealCentre(int row) const;

Q_SIGNALS:
    void moveClicked(int row);
    void movingClicked(const QString &path);
    void revealClicked(const QString &path);

private:
    void refresh();

    StorageScan &m_scan;
    ScanRowsModel &m_model;
    QStackedWidget *m_area = nullptr;
    QListView *m_rows = nullptr;
    ScanRowDelegate *m_delegate = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QLabel *m_status = nullptr;
};
