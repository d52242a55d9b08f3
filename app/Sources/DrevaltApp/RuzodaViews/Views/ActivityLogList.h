#pragma once

#include <optional>

#include <QList>
#include <QListView>

#include "Foundation/RuzodaRecords.h"

class ActivityLogModel;
class RuzodaActivityState;

// The activity log's list: at most 240 high, as high as its rows otherwise; it never scrolls by itself.
class ActivityLogList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityLogList)

public:
    static constexpr int kMaxHeight = 240;

    ActivityLogList(const RuzodaActivityState &state, QWidget *parent = nullptr);

    void setEvents(const QList<Ruzoda::ActivityEvent> &events);
    // Empties the rows but keeps the list's height and place for the next setEvents().
    void releaseEvents();
    ActivityLogModel &logModel() const;

private:
    ActivityLogModel *m_model = nullptr;
    std::optional<int> m_releasedScroll;
};
