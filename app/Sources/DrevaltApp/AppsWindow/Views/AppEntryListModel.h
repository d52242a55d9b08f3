#pragma once

#include <vector>

#include <QAbstractListModel>

#include "AppCatalogue/AppEntry.h"

// Apps as a plain list: the name on one line (line breaks shown as blanks) and the bundle's
// icon, read from the icon cache only for the rows a view draws.
class AppEntryListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppEntryListModel)

public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<AppEntry> entries);
    const std::vector<AppEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<AppEntry> m_entries;
};
