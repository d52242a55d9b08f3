/*
 * Formats the two kind lists into one line of text for the base class and keeps a reference to the
 * store, which must outlive the widget.
 */
#include "Inspector/Views/JobInsightsViewFake.h"

#include "Foundation/BackgroundJobsStore.h"

using namespace Qt::StringLiterals;

// Two empty lists give "JobInsightsView(BackgroundJobsStore, [], [])".
JobInsightsViewFake::JobInsightsViewFake(
    BackgroundJobsStore &store, const QStringList &kindFilter, const QStringList &excludedKinds, QWidget *parent)
    : NeighbourViewFake(u"JobInsightsView"_s,
        u"JobInsightsView(BackgroundJobsStore, [%1], [%2])"_s.arg(
            kindFilter.join(u", "_s), excludedKinds.join(u", "_s)),
        parent)
    , m_store(store)
{
}

BackgroundJobsStore &JobInsightsViewFake::store() const
{
    return m_store;
}
