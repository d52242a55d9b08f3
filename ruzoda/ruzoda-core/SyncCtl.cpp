/*
 * Turns sync control frames into JSON and back, and judges whether a path named by another device
 * may be used inside a folder. Encoding writes the members that carry something; decoding pulls
 * them through one JsonFields reader, which remembers a type error until the end, so a frame is
 * either returned or refused with a message. Paths go through putRel and relOf at both levels, the
 * frame's own and each manifest entry's.
 */
#include "ruzoda-core/SyncCtl.h"

#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/JsonFields.h"
#include "ruzoda-core/Utf8.h"

namespace ruzoda
{

using Json = nlohmann::json;

namespace
{

// A name that is not UTF-8 (files may be named with any bytes) would reach the other side with U+FFFD in
// place of each odd byte, so it travels as its bytes in base64 beside the text.
constexpr const char *kRelBytes = "relBytes";

std::string relOf(JsonFields &fields)
{
    const std::string bytes = fields.text(kRelBytes);
    // The bytes win over the text; absent, empty or undecodable base64 falls back to "rel".
    if (!bytes.empty())
        if (auto decoded = p2p::Base64::decode(bytes))
            return std::string(decoded.value().begin(), decoded.value().end());
    return fields.text("rel");
}

} // namespace

void putRel(Json &o, const std::string &rel)
{
    o["rel"] = rel;
    if (!isValidUtf8(rel))
        o[kRelBytes] = p2p::Base64::encode(p2p::BytesView(reinterpret_cast<const std::uint8_t *>(rel.data()), rel.size()));
}

std::string relOf(const Json &object)
{
    JsonFields fields(object);
    return relOf(fields);
}

bool isSafeRel(const std::string &rel)
{
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos)
        return false;
    std::size_t from = 0;
    for (;;) {
        const auto slash = rel.find('/', from);
        const std::string_view element =
            std::string_view(rel).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // Whole elements are compared, so "a/../b" is refused (element "a", then "..") while
        // "a..b" passes.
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
            Json entry = Json::object();
            putRel(entry, e.rel);
            entry["size"] = e.size;
            entry["mtime"] = e.mtimeUnix;
            if (!e.hash.empty())
                entry["hash"] = e.hash;
            list.push_back(std::move(entry));
        }
        o["entries"] = std::move(list);
    }
    if (f.more)
        o["more"] = true;
    if (!f.rel.empty())
        putRel(o, f.rel);
    if (f.size != 0)
        o["size"] = f.size;
    if (f.mtime != 0)
        o["mtime"] = f.mtime;
    if (f.clock != 0)
        o["clock"] = f.clock;
    if (!f.base.empty())
        o["base"] = f.base;
    // A payload holding JSON null is left out like a missing one, since the decoder reads null as
    // absent anyway.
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
                // Each entry has a reader of its own, so its error has to be carried over to the
                // frame's reader. One member of the wrong type ends the loop and fails the whole
                // frame, whereas an entry that is well typed but unusable is just skipped.
                JsonFields item(e);
                // Braces evaluate left to right, in the order of the struct's members; a member
                // added to SyncManifestEntry must keep this order.
                SyncManifestEntry entry { relOf(item), item.integer("size"), item.integer("mtime"), item.text("hash") };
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
    f.rel = relOf(fields);
    f.size = fields.integer("size");
    f.mtime = fields.integer("mtime");
    f.clock = fields.integer("clock");
    f.base = fields.text("base");
    if (const Json *payload = fields.raw("payload"))
        f.payload = *payload;
    if (!fields.error().empty())
        return p2p::fail<SyncCtl>("bad sync frame: " + fields.error());
    return f;
}

} // namespace ruzoda
