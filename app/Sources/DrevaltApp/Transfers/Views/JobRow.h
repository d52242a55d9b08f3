#pragma once

#include <QStyledItemDelegate>
#include <QUuid>

#include "Cloud/SyncJob.h"

// Paints one job of the Transfers window's list: mode and state badge, the route with both
// ends home-relative and elided in the middle, and while the job prepares or runs its progress
// bar with the byte and speed texts. Paints only the rows that are shown.
class JobRow final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobRow)

public:
    // What a row shows of a job.
    struct Content {
        QString modeSymbol;
        QString modeLabel;
        QString stateLabel;
        bool driveSymbol = false;
        QString source;
        QString destination;
        bool progressLines = false;
        double fraction = 0;
        QString byteText;
        QString speedText;
    };
    static Content content(const SyncJob &job, const QString &home);
    // Both ends of the route as drawn in a row `width` wide: each elided in the middle to
    // its half of the line.
    static std::pair<QString, QString> route(const Content &content, int width);

    explicit JobRow(QObject *parent = nullptr);

    // The id of the window's selected job: its row is tinted.
    void setSelectedJob(const std::optional<QUuid> &id);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kPadding = 10;
    static constexpr int kGap = 6;

private:
    std::optional<QUuid> m_selected;
};
