#pragma once

#include <functional>

#include <QAbstractListModel>
#include <QSet>

#include "Inspector/ScanRowRules.h"
#include "Inspector/StorageScan.h"

// The scan's rows as a list model, each with the trailing control it offers now. The rows
// follow the scan (appended while it runs, replaced when it ends); the controls follow the
// relocated folders and the moves in flight, which the owner hands in when they change.
class ScanRowsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanRowsModel)

public:
    enum Role {
        PathRole = Qt::UserRole,
        LabelRole,
        SizeRole,
        ActionableRole,
        ControlRole, // ScanRowRules::Control as int
        HelpRole,
        RowIDRole,
        ShownPathRole, // the path on one line
    };

    // `inFlight` tells whether a move of a path is being followed.
    ScanRowsModel(StorageScan &scan, std::function<bool(const QString &)> inFlight, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const StorageScan::Row &row(int index) const;

    void setRelocatedSources(QSet<QString> sources);
    // The moves in flight changed: every control is looked at again.
    void refreshControls();

private:
    void followScan();

    StorageScan &m_scan;
    std::function<bool(const QString &)> m_inFlight;
    QList<StorageScan::Row> m_rows;
    QSet<QString> m_relocated;
};
