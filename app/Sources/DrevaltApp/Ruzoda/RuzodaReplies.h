#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include <QPromise>
#include <QString>

#include "Foundation/RuzodaRecords.h"

// Small pieces the bridge manager's files share: reading a reply's ok, the sentence for an
// unreachable daemon and a started promise for a future the manager finishes by hand.
namespace RuzodaReplies
{

inline bool okTrue(const std::optional<nlohmann::json> &reply)
{
    return reply && Ruzoda::boolOrFalse(*reply, "ok");
}

inline QString unreachable()
{
    return QStringLiteral("Couldn't reach the Ruzoda helper.");
}

inline std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace RuzodaReplies
