#pragma once

// The storage-history writer. The application shell's view of it.
class SnapshotWriter
{
public:
    virtual ~SnapshotWriter() = default;
    // Does nothing when already started; else starts its work and its 300-second timer.
    virtual void start() = 0;
};
