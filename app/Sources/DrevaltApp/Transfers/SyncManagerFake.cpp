#include "Transfers/SyncManagerFake.h"

int SyncManagerFake::jobCount() const
{
    return 0;
}
