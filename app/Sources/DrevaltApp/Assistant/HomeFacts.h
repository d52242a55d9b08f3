#pragma once

#include "Assistant/AssistantServices.h"

// What the assistant reads of the Home tab: its big-app count and the care run's freed bytes.
// The Home tab implements it; `shared()` is defined beside that implementation.
class HomeFacts
{
public:
    virtual ~HomeFacts() = default;

    virtual AssistantServices::BigApps bigApps() const = 0;
    virtual qint64 careRunFreedBytes() const = 0;

    // Over the home model and the care runner of the process.
    static HomeFacts &shared();
};
