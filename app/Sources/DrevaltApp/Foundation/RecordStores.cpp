/*
 * Flushes the shared transfer-event store, then the shared background-job store.
 */
#include "Foundation/RecordStores.h"

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/TransferEventStore.h"

void flushRecordStoresNow()
{
    TransferEventStore::flushSharedNow();
    BackgroundJobsStore::flushSharedNow();
}
