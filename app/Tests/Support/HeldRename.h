#pragma once

#include <atomic>

#include <QSemaphore>
#include <QTest>

#include "Platform/AtomicFile.h"

// Holds the first atomic write of the process just before its rename, until release(), so
// a test can queue later writes behind it. Test builds only (AtomicFile's rename hook).
class HeldRename
{
public:
    HeldRename()
    {
        AtomicFile::setBeforeRenameHook([this](const QString &) {
            if (m_renames.fetch_add(1) == 0)
                m_gate.acquire();
        });
    }
    ~HeldRename()
    {
        release();
        AtomicFile::setBeforeRenameHook({});
    }
    HeldRename(const HeldRename &) = delete;
    HeldRename &operator=(const HeldRename &) = delete;

    // Waits until the first write is being held.
    bool waitUntilHeld(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this] { return m_renames.load() >= 1; }, timeoutMs);
    }
    void release()
    {
        if (!m_released.exchange(true))
            m_gate.release();
    }
    int renames() const
    {
        return m_renames.load();
    }

private:
    std::atomic<int> m_renames { 0 };
    std::atomic<bool> m_released { false };
    QSemaphore m_gate;
};
