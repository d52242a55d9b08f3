#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "RuzodaViews/RuzodaActivityState.h"

// The rows of the activity log: the shown events, oldest first, each keyed by its id.
class ActivityLogModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityLogModel)

public:
    enum Role { IdRole = Qt::UserRole + 1, SymbolRole, TintRole, DeviceLabelRole, TimeRole };

    ActivityLogModel(const RuzodaActivityState &state, QObject *parent = nullptr);

    // Takes the shown events; a list of the same ids in the same order only repaints.
    void setEvents(const QList<Ruzoda::ActivityEvent> &events);
    const QList<Ruzoda::ActivityEvent> &events() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const RuzodaActivityState &m_state;
    QList<Ruzoda::ActivityEvent> m_events;
};

// One row: the kind's symbol in its colour, the text on one line, the device label, and the
// time at the trailing edge, with a divider below.
class ActivityLogDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityLogDelegate)

public:
    explicit ActivityLogDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static int rowHeight(const QFont &base);
};

// The list itself: at most 240 high, as high as its rows otherwise; it never scrolls by itself.
class ActivityLogList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityLogList)

public:
    static constexpr int kMaxHeight = 240;

    ActivityLogList(const RuzodaActivityState &state, QWidget *parent = nullptr);

    void setEvents(const QList<Ruzoda::ActivityEvent> &events);
    ActivityLogModel &logModel() const;

private:
    ActivityLogModel *m_model = nullptr;
};
