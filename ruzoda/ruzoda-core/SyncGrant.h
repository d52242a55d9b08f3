#pragma once

#include <nlohmann/json.hpp>

#include "p2p/Core/Error.h"
#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// The payloads of the "share-request" and "share-result" sync frames. A request writes every key; a
// result leaves out `boundRoot`, `direction` and `byName` when empty. Decoding fails on a member of
// the wrong type and on an empty `pairId` ("share-request missing pairId").
nlohmann::json encodeShareRequest(const ShareRequest &request);
p2p::P2pResult<ShareRequest> decodeShareRequest(const nlohmann::json &payload);
nlohmann::json encodeShareResult(const ShareResult &result);
p2p::P2pResult<ShareResult> decodeShareResult(const nlohmann::json &payload);

} // namespace ruzoda
