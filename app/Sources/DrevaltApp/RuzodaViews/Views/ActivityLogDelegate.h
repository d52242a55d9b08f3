#pragma once

#include <QStyledItemDelegate>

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
