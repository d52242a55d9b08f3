#pragma once

#include <QList>
#include <QWidget>

#include "Popover/ServiceRows.h"

class QLabel;

// The running service's status rows, label over a 92-wide column and the value beside it.
class StatusRowsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusRowsView)

public:
    explicit StatusRowsView(QWidget *parent = nullptr);

    void setRows(const QList<ServiceRows::StatusRow> &rows);
    QList<ServiceRows::StatusRow> rows() const;

private:
    struct Row {
        QWidget *row = nullptr;
        QLabel *label = nullptr;
        QLabel *value = nullptr;
    };
    QList<Row> m_rows;
    QList<ServiceRows::StatusRow> m_shown;
};
