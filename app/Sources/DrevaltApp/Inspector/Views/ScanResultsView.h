#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QStackedWidget;
class StorageScan;

// The lower part of the scan column: the scanned rows (largest first once the scan has
// ended) or, with no rows and no scan running, the empty state; then the status line.
class ScanResultsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanResultsView)

public:
    explicit ScanResultsView(StorageScan &scan, QWidget *parent = nullptr);

    QListWidget *rowsList() const;
    bool showsEmptyState() const;
    QString emptyStateText() const;
    QString statusText() const;

private:
    void refresh();

    StorageScan &m_scan;
    QStackedWidget *m_area = nullptr;
    QListWidget *m_rows = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QLabel *m_status = nullptr;
};
