/*
 * Hands its base the view's name and a constructor call written as text, in which a missing job
 * reads "nil".
 */
#include "Transfers/Views/TransfersWindowViewFake.h"

using namespace Qt::StringLiterals;

TransfersWindowViewFake::TransfersWindowViewFake(bool flag, const std::optional<QString> &selectedJob, QWidget *parent)
    : NeighbourViewFake(u"TransfersWindowView"_s,
        u"TransfersWindowView(SyncManager.shared, RemoteManager.shared, %1, selectedJob: %2)"_s.arg(
            flag ? u"true"_s : u"false"_s, selectedJob.value_or(u"nil"_s)),
        parent)
{
}
