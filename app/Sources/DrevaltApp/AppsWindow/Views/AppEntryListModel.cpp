/*
 * Holds the apps and answers a view's questions about them by role, with setEntries as the one way
 * to change the list.
 */
#include "AppsWindow/Views/AppEntryListModel.h"

#include "AppsWindow/Views/AppIconCache.h"

void AppEntryListModel::setEntries(std::vector<AppEntry> entries)
{
    // An equal list causes no reset, which would cost the views their selection and current item.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int AppEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AppEntryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const AppEntry &entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        QString name = entry.name;
        // Works on a copy, one character for one, so a CR LF pair becomes two blanks.
        for (QChar &c : name) {
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        }
        return name;
    }
    case Qt::DecorationRole:
        return AppIconCache::shared().icon(entry.path);
    case Qt::ToolTipRole:
        return entry.path;
    default:
        return {};
    }
}
