#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include "TwoPane/TwoPaneWindowModel.h"

// One pane's entries as rows (name, size) for a lazily drawn list: a checkbox per row that
// feeds the pane's selection, the row's icon and move status, and the linked highlight.
class FolderEntryListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderEntryListModel)

public:
    enum Column { NameColumn, SizeColumn, ColumnCount };

    FolderEntryListModel(TwoPaneWindowModel &window, TwoPaneWindowModel::Side side, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const FolderEntry *entry(int row) const;
    // The row of the entry named so; -1 when none is.
    int rowOf(const QString &name) const;
    // The row's second line: the app-bundle note or the failed move's sentence; empty when none.
    QString note(int row) const;
    // The status text of the row's move job; empty without one.
    QString statusText(int row) const;

private:
    void reset();
    void refreshRows();
    void refreshSize(const QString &name);
    QIcon rowIcon(const FolderEntry &item) const;

    TwoPaneWindowModel &m_window;
    TwoPaneWindowModel::Side m_side;
    QList<FolderEntry> m_entries;
    // Every row of one kind shows the same icon: drawing it from its SVG for each row, on every
    // repaint of a folder of thousands, held up the window.
    mutable QHash<quint64, QIcon> m_icons;
};
