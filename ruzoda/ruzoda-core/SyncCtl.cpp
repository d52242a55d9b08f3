#include "ruzoda-core/SyncCtl.h"

#include "ruzoda-core/JsonFields.h"

namespace ruzoda
{

using Json = nlohmann::json;

bool isSafeRel(const std::string &rel)
{
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos)
        return false;
    std::size_t from = 0;
    for (;;) {
        const auto slash = rel.find('/', from);
        const std::string_view element =
            std::string_view(rel).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (element == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        from = slash + 1;
    }
}

Json encodeSyncCtl(const SyncCtl &f)
{
    Json o = Json::object();
    o["t"] = f.t;
    if (!f.root.empty())
        o["root"] = f.root;
    if (!f.excl.empty())
        o["excl"] = f.excl;
    if (!f.entries.empty()) {
        Json list = Json::array();
        for (const auto &e : f.entries) {
            Json entry = { { "rel", e.rel }, { "size", e.size }, { "mtime", e.mtimeUnix } };
            if (!e.hash.empty())
                entry["hash"] = e.hash;
            list.push_back(std::move(entry));
        }
        o["entries"] = std::move(list);
    }
    if (f.more)
        o["more"] = true;
    if (!f.rel.empty())
        o["rel"] = f.rel;
    if (f.size != 0)
        o["size"] = f.size;
    if (f.mtime != 0)
        o["mtime"] = f.mtime;
    if (f.clock != 0)
        o["clock"] = f.clock;
    if (f.payload && !f.payload->is_null())
        o["payload"] = *f.payload;
    return o;
}

p2p::P2pResult<SyncCtl> decodeSyncCtl(const Json &json)
{
    JsonFields fields(json);
    SyncCtl f;
    f.t = fields.text("t");
    f.root = fields.text("root");
    f.excl = fields.texts("excl");
    if (const Json *entries = fields.raw("entries")) {
        if (!entries->is_array())
            fields.fail("entries");
        else
            for (const auto &e : *entries) {
                JsonFields item(e);
                SyncManifestEntry entry { item.text("rel"), item.integer("size"), item.integer("mtime"), item.text("hash") };
                if (!item.error().empty()) {
                    fields.fail("entries");
                    break;
                }
                // A path that could not name a file inside the folder, or a size no file has, is no entry.
                if (isSafeRel(entry.rel) && entry.size >= 0)
                    f.entries.push_back(std::move(entry));
            }
    }
    f.more = fields.flag("more");
    f.rel = fields.text("rel");
    f.size = fields.integer("size");
    f.mtime = fields.integer("mtime");
    f.clock = fields.integer("clock");
    if (const Json *payload = fields.raw("payload"))
        f.payload = *payload;
    if (!fields.error().empty())
        return p2p::fail<SyncCtl>("bad sync frame: " + fields.error());
    return f;
}

} // namespace ruzoda
