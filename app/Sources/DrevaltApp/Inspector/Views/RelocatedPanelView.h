#pragma once

#include <set>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QUuid>
#include <QWidget>

#include "Inspector/Views/RelocatedRowView.h"
#include "Relocation/AutoSyncPolicy.h"
#include "Relocation/RelocatedItem.h"

class ActivityIndicator;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The relocated-items side panel: its header (title, item count, Close), the Re-scan row, the
// store's diagnostic line and the auto-sync summary, then one row per relocated folder or the
// empty state. It shows what it is given and hands every action to its owner.
class RelocatedPanelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelocatedPanelView)

public:
    explicit RelocatedPanelView(QWidget *parent = nullptr);

    void setActions(const RelocatedRowView::Actions &actions);
    // The rows, in this order; `policies` give each row's auto-sync icon.
    void setItems(const std::vector<RelocatedItem> &items,
        const std::set<QUuid> &moveBackInProgress,
        const std::vector<AutoSyncPolicy> &policies,
        const QDateTime &now);
    void setRefreshing(bool refreshing);
    void setDiagnostic(const QString &line);
    void setAutoSyncSummary(const QString &line);

    QString countText() const;
    QString diagnosticText() const;
    QString autoSyncSummaryText() const;
    bool showsEmptyState() const;
    bool showsScanning() const;
    QList<RelocatedRowView *> rows() const;
    QPushButton *closeButton() const;
    QPushButton *rescanButton() const;

Q_SIGNALS:
    void closeClicked();
    void rescanClicked();

private:
    void setItemCount(int count);

    RelocatedRowView::Actions m_actions;
    QLabel *m_count = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_rescan = nullptr;
    QWidget *m_scanning = nullptr;
    QLabel *m_diagnostic = nullptr;
    QLabel *m_autoSync = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<RelocatedRowView *> m_rows;
};
