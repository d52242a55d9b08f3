#pragma once

#include <optional>

#include <QUuid>

// Prints every move-log line as it is appended, from the line after the last one printed.
class MoverLogPrinter
{
public:
    MoverLogPrinter();
    void flush();

private:
    std::optional<QUuid> m_last;
};

// Waits for the one rsync probe of the process, so a mover created next sees its result.
void awaitRsyncProbe();
