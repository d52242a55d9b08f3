#pragma once

#include <QThread>
#include <QThreadPool>

// A pool of its own for long walks of a disk, at low priority beside the interface. Made once
// by its caller and never destroyed: a walk still running must not hold up the process's exit.
inline QThreadPool *newWalkPool(int maxThreads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    pool->setThreadPriority(QThread::LowPriority);
    return pool;
}
