/*
 * Converts share requests and their answers between structs and the JSON payload of a sync frame.
 * Each decoder reads all its members through one JsonFields, asks for the error after the last of
 * them and only then tests `pairId`.
 */
#include "ruzoda-core/SyncGrant.h"

#include "ruzoda-core/JsonFields.h"

namespace ruzoda
{

using Json = nlohmann::json;

Json encodeShareRequest(const ShareRequest &r)
{
    // The keys must stay the same as those decodeShareRequest reads, so a new member needs a line
    // in both functions.
    return Json { { "pairId", r.pairId },
        { "fromName", r.fromName },
        { "sourceRoot", r.sourceRoot },
        { "name", r.name },
        { "sizeBytes", r.sizeBytes },
        { "fileCount", r.fileCount },
        { "direction", r.direction },
        { "excludes", r.excludes },
        { "propagateDeletes", r.propagateDeletes },
        { "createdUnix", r.createdUnix } };
}

p2p::P2pResult<ShareRequest> decodeShareRequest(const Json &payload)
{
    JsonFields f(payload);
    ShareRequest r;
    r.pairId = f.text("pairId");
    r.fromName = f.text("fromName");
    r.sourceRoot = f.text("sourceRoot");
    r.name = f.text("name");
    r.sizeBytes = f.integer("sizeBytes");
    r.fileCount = f.integer("fileCount");
    r.direction = f.text("direction");
    r.excludes = f.texts("excludes");
    r.propagateDeletes = f.flag("propagateDeletes");
    r.createdUnix = f.integer("createdUnix");
    // Types are judged before the id: a `pairId` sent as a number is reported as a bad member, not
    // as a missing one.
    if (!f.error().empty())
        return p2p::fail<ShareRequest>("share-request: " + f.error());
    if (r.pairId.empty())
        return p2p::fail<ShareRequest>("share-request missing pairId");
    return r;
}

Json encodeShareResult(const ShareResult &r)
{
    // `granted` is written even when false, so a refusal is stated outright and not left to a
    // missing key.
    Json o = { { "pairId", r.pairId }, { "granted", r.granted } };
    if (!r.boundRoot.empty())
        o["boundRoot"] = r.boundRoot;
    if (!r.direction.empty())
        o["direction"] = r.direction;
    if (!r.byName.empty())
        o["byName"] = r.byName;
    return o;
}

p2p::P2pResult<ShareResult> decodeShareResult(const Json &payload)
{
    JsonFields f(payload);
    ShareResult r;
    r.pairId = f.text("pairId");
    r.granted = f.flag("granted");
    r.boundRoot = f.text("boundRoot");
    r.direction = f.text("direction");
    r.byName = f.text("byName");
    if (!f.error().empty())
        return p2p::fail<ShareResult>("share-result: " + f.error());
    if (r.pairId.empty())
        return p2p::fail<ShareResult>("share-result missing pairId");
    return r;
}

} // namespace ruzoda
