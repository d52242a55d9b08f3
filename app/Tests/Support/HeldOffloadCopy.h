#pragma once

#include <QSemaphore>

#include "AppCatalogue/AppOffloader.h"

// Holds an offload just before it copies its first item, until release() or the end of the
// holder, so a test sees what the user sees while an offload runs. Test builds only (the
// offloader's copy hook).
class HeldOffloadCopy
{
public:
    HeldOffloadCopy()
    {
        AppOffloader::setCopyHookForTesting([this](int n, const QString &, bool copied) {
            if (n == 1 && !copied) {
                m_reached.release();
                m_held.acquire();
            }
        });
    }
    ~HeldOffloadCopy()
    {
        release();
        AppOffloader::setCopyHookForTesting({});
    }
    HeldOffloadCopy(const HeldOffloadCopy &) = delete;
    HeldOffloadCopy &operator=(const HeldOffloadCopy &) = delete;

    // Whether an offload has come to its first copy and waits there.
    bool reached() const
    {
        return m_reached.available() > 0;
    }

    // Lets the held copy, and any later one, go on.
    void release()
    {
        m_held.release(1000);
    }

private:
    QSemaphore m_held;
    QSemaphore m_reached;
};
