#include "AppRelocation/EngineWorkers.h"

#include <QThreadPool>

namespace
{

// A runner job, a move back and recovery can each hold one while the interface counts files.
constexpr int kWorkerThreads = 6;

} // namespace

QThreadPool &engineWorkers()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(kWorkerThreads);
        return created;
    }();
    return *pool;
}
