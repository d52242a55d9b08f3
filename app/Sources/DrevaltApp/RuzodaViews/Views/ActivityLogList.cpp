/*
 * Shows the log's events in a list view that sizes itself to its rows. setEvents() notes the
 * scroll position, hands the events to the model, fits the height and then restores the position.
 * releaseEvents() empties the model and leaves the position in m_releasedScroll, which the next
 * setEvents() uses up.
 */
#include "RuzodaViews/Views/ActivityLogList.h"

#include <algorithm>
#include <utility>

#include <QScrollBar>

#include "RuzodaViews/Views/ActivityLogDelegate.h"
#include "RuzodaViews/Views/ActivityLogModel.h"

using namespace Qt::StringLiterals;

ActivityLogList::ActivityLogList(const RuzodaActivityState &state, QWidget *parent)
    : QListView(parent)
{
    setObjectName(u"ActivityLogList"_s);
    m_model = new ActivityLogModel(state, this);
    setModel(m_model);
    setItemDelegate(new ActivityLogDelegate(this));
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"QListView { background: transparent; }"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ActivityLogList::setEvents(const QList<Ruzoda::ActivityEvent> &events)
{
    // A reset puts the list back at its top: the user's place is kept instead.
    const int scrolled = std::exchange(m_releasedScroll, std::nullopt).value_or(verticalScrollBar()->value());
    m_model->setEvents(events);
    const int height = ActivityLogDelegate::rowHeight(font()) * int(events.size());
    // Rows 28 high give 140 for five; nine would need 252 and stop at 240. An empty list is kept 1
    // high.
    setFixedHeight(std::min(kMaxHeight, std::max(1, height)));
    verticalScrollBar()->setValue(scrolled);
}

void ActivityLogList::releaseEvents()
{
    // A second release finds the list already empty, so its scroll value must not replace the
    // saved one.
    if (!m_releasedScroll)
        m_releasedScroll = verticalScrollBar()->value();
    m_model->setEvents({});
}

ActivityLogModel &ActivityLogList::logModel() const
{
    return *m_model;
}
