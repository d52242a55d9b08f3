#include "ruzoda-core/ControlRecords.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/JsonLine.h"
#include "ruzoda-core/Utf8.h"

namespace ruzoda
{

namespace
{

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The one command whose request holds data (clipboard text, image and file bytes) rather than names.
bool carriesData(std::string_view command)
{
    return command == "clipboard-share";
}

// Each reader leaves the field alone for null (as if absent) and returns false for a wrong type.
bool readText(const Json &v, std::string &out)
{
    if (v.is_null())
        return true;
    if (!v.is_string())
        return false;
    out = v.get<std::string>();
    return true;
}

bool readBool(const Json &v, bool &out)
{
    if (v.is_null())
        return true;
    if (!v.is_boolean())
        return false;
    out = v.get<bool>();
    return true;
}

// Whole numbers only: 1.0, 1e3 and values beyond 64 bits are refused.
bool readInt(const Json &v, std::int64_t &out)
{
    if (v.is_null())
        return true;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (!v.is_number_integer())
        return false;
    out = v.get<std::int64_t>();
    return true;
}

bool readBytes(const Json &v, p2p::Bytes &out)
{
    std::string text;
    if (!readText(v, text))
        return false;
    if (v.is_null())
        return true;
    auto bytes = decodeStdBase64(text);
    if (!bytes)
        return false;
    out = std::move(*bytes);
    return true;
}

template <typename T, typename F> bool readList(const Json &v, std::vector<T> &out, F readOne)
{
    if (v.is_null())
        return true;
    if (!v.is_array())
        return false;
    std::vector<T> items;
    for (const auto &element : v) {
        T item {};
        if (!readOne(element, item))
            return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}

template <typename T> using FieldReader = std::function<bool(const Json &, T &)>;

// Reads a JSON object into a record through its key table; unknown keys are skipped.
template <typename T> bool readObject(const Json &v, T &out, const std::map<std::string, FieldReader<T>> &fields)
{
    if (v.is_null())
        return true;
    if (!v.is_object())
        return false;
    for (const auto &[key, value] : v.items()) {
        const auto field = fields.find(key);
        if (field != fields.end() && !field->second(value, out))
            return false;
    }
    return true;
}

template <typename T, typename M> FieldReader<T> text(M T::*member)
{
    return [member](const Json &v, T &r) {
        return readText(v, r.*member);
    };
}
template <typename T, typename M> FieldReader<T> flag(M T::*member)
{
    return [member](const Json &v, T &r) {
        return readBool(v, r.*member);
    };
}
template <typename T, typename M> FieldReader<T> integer(M T::*member)
{
    return [member](const Json &v, T &r) {
        return readInt(v, r.*member);
    };
}

bool readWireFile(const Json &v, WireFile &file)
{
    static const std::map<std::string, FieldReader<WireFile>> fields = {
        { "name", text(&WireFile::name) },
        { "isDir", flag(&WireFile::isDir) },
        { "data",
            [](const Json &j, WireFile &f) {
                return readBytes(j, f.data);
            } },
        { "id", text(&WireFile::id) },
        { "size", integer(&WireFile::size) },
    };
    return readObject(v, file, fields);
}

const std::map<std::string, FieldReader<ControlRequest>> &requestFields()
{
    using R = ControlRequest;
    static const std::map<std::string, FieldReader<R>> fields = {
        { "cmd", text(&R::cmd) },
        { "code", text(&R::code) },
        { "peer", text(&R::peer) },
        { "kind", text(&R::kind) },
        { "text", text(&R::text) },
        { "data", text(&R::data) },
        { "files",
            [](const Json &v, R &r) {
                return readList(v, r.files, readWireFile);
            } },
        { "latest", text(&R::latest) },
        { "notes", text(&R::notes) },
        { "url", text(&R::url) },
        { "folders",
            [](const Json &v, R &r) {
                return readList(v, r.folders, decodeWireFolder);
            } },
        { "id", text(&R::id) },
        { "path", text(&R::path) },
        { "name", text(&R::name) },
        { "isDir", flag(&R::isDir) },
        { "link", text(&R::link) },
        { "pairId", text(&R::pairId) },
        { "localRoot", text(&R::localRoot) },
        { "remoteRoot", text(&R::remoteRoot) },
        { "direction", text(&R::direction) },
        { "excludes",
            [](const Json &v, R &r) {
                return readList(v, r.excludes, readText);
            } },
        { "propagateDeletes", flag(&R::propagateDeletes) },
        { "relPath", text(&R::relPath) },
        { "relPathBytes", text(&R::relPathBytes) },
        { "fromName", text(&R::fromName) },
        { "sourceRoot", text(&R::sourceRoot) },
        { "sizeBytes", integer(&R::sizeBytes) },
        { "fileCount", integer(&R::fileCount) },
        { "boundRoot", text(&R::boundRoot) },
        { "byName", text(&R::byName) },
        { "acquire", flag(&R::acquire) },
    };
    return fields;
}

template <typename T, typename F> OJson listOf(const std::vector<T> &items, F each)
{
    OJson list = OJson::array();
    for (const auto &item : items)
        list.push_back(each(item));
    return list;
}

void putIf(OJson &o, const char *key, const std::string &value)
{
    if (!value.empty())
        o[key] = value;
}
void putIf(OJson &o, const char *key, bool value)
{
    if (value)
        o[key] = true;
}
void putIf(OJson &o, const char *key, std::int64_t value)
{
    if (value != 0)
        o[key] = value;
}
void putRateIf(OJson &o, const char *key, double value)
{
    if (value != 0)
        o[key] = jsonRate(value);
}

OJson eventWith(const char *name, const char *payloadKey, OJson payload)
{
    OJson e = OJson::object();
    e["event"] = name;
    if (payloadKey)
        e[payloadKey] = std::move(payload);
    return e;
}

OJson transferPayload(const TransferEvent &t)
{
    OJson o = OJson::object();
    o["peer"] = t.peer;
    o["name"] = t.name;
    o["dir"] = t.dir;
    o["sent"] = t.sent;
    o["total"] = t.total;
    o["done"] = t.done;
    o["ok"] = t.ok;
    putIf(o, "path", t.path);
    putIf(o, "id", t.id);
    return o;
}

} // namespace

std::optional<ControlRequest> decodeRequest(std::string_view line)
{
    if (line.size() > kMaxDataRequestBytes)
        return std::nullopt;
    if (line.size() > kMaxPlainRequestBytes) {
        const auto command = peekTopLevelString(line, "cmd", kMaxRequestDepth);
        if (!command || !carriesData(*command))
            return std::nullopt;
    }
    const auto value = parseJsonWithin(line, kMaxRequestDepth, kMaxRequestValues);
    if (!value)
        return std::nullopt;
    ControlRequest request;
    if (!readObject(*value, request, requestFields()))
        return std::nullopt;
    if (!request.relPathBytes.empty()) {
        // Bytes that do not decode name no file: refused rather than acted on by the text.
        const auto bytes = decodeStdBase64(request.relPathBytes);
        if (!bytes || std::find(bytes->begin(), bytes->end(), 0) != bytes->end())
            return std::nullopt;
        request.relPath.assign(bytes->begin(), bytes->end());
    }
    return request;
}

std::optional<p2p::Bytes> decodeStdBase64(std::string_view text)
{
    // Padding is required and only the standard alphabet is taken.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto bytes = p2p::Base64::decode(text);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

std::string encodeStdBase64(const p2p::Bytes &bytes)
{
    return p2p::Base64::encode(bytes);
}

bool decodeWireFolder(const Json &v, WireFolder &folder)
{
    static const std::map<std::string, FieldReader<WireFolder>> fields = {
        { "name", text(&WireFolder::name) },
        { "path", text(&WireFolder::path) },
        { "rw", flag(&WireFolder::rw) },
    };
    return readObject(v, folder, fields);
}

OJson toJson(const WireFolder &folder)
{
    OJson o = OJson::object();
    o["name"] = folder.name;
    o["path"] = folder.path;
    o["rw"] = folder.rw;
    return o;
}

OJson toJson(const std::vector<WireFolder> &folders)
{
    return listOf(folders, [](const WireFolder &f) { return toJson(f); });
}

OJson toJson(const PairedRow &d)
{
    OJson o = OJson::object();
    o["peer"] = d.id.toString();
    o["name"] = d.name;
    o["connected"] = d.connected;
    o["confirm"] = d.confirm;
    putIf(o, "ip", d.ip);
    putIf(o, "transport", d.transport);
    o["overLAN"] = d.overLan;
    o["relayed"] = d.relayed;
    o["paused"] = d.paused;
    putIf(o, "version", d.version);
    putIf(o, "product", d.product);
    putIf(o, "collabSync", d.collabSync);
    putIf(o, "lastBeat", d.lastBeatUnix);
    putRateIf(o, "rateIn", d.rateIn);
    putRateIf(o, "rateOut", d.rateOut);
    putIf(o, "totalIn", d.totalIn);
    putIf(o, "totalOut", d.totalOut);
    return o;
}

OJson toJson(const ControlReply &r)
{
    OJson o = OJson::object();
    o["ok"] = r.ok;
    putIf(o, "error", r.error);
    putIf(o, "reason", r.reason);
    putIf(o, "peer", r.peer);
    putIf(o, "name", r.name);
    putIf(o, "port", static_cast<std::int64_t>(r.port));
    putIf(o, "pass", r.pass);
    if (!r.devices.empty())
        o["devices"] = listOf(r.devices, [](const PairedRow &d) { return toJson(d); });
    putIf(o, "fileID", r.fileId);
    putIf(o, "size", r.size);
    putIf(o, "isDir", r.isDir);
    putIf(o, "link", r.link);
    putIf(o, "reachable", r.reachable);
    putRateIf(o, "rateIn", r.rateIn);
    putRateIf(o, "rateOut", r.rateOut);
    o["paused"] = r.paused;
    putIf(o, "code", r.code);
    o["sharing"] = r.sharing;
    o["pairingOpen"] = r.pairingOpen;
    if (!r.shareDevices.empty())
        o["shareDevices"] = listOf(r.shareDevices, [](const auto &s) {
            OJson d = OJson::object();
            d["peer"] = s.peer;
            d["name"] = s.name;
            d["folders"] = toJson(s.folders);
            return d;
        });
    if (!r.pending.empty())
        o["pending"] = listOf(r.pending, [](const auto &p) {
            OJson e = OJson::object();
            e["id"] = p.id;
            e["name"] = p.name;
            e["sas"] = p.sas;
            return e;
        });
    return o;
}

OJson clipboardEvent(const ClipboardItem &item)
{
    OJson c = OJson::object();
    c["kind"] = item.kind;
    putIf(c, "text", item.text);
    if (!item.data.empty())
        c["data"] = encodeStdBase64(item.data);
    if (!item.files.empty())
        c["files"] = listOf(item.files, [](const auto &f) {
            OJson o = OJson::object();
            o["name"] = f.name;
            o["isDir"] = f.isDir;
            if (!f.data.empty())
                o["data"] = encodeStdBase64(f.data);
            putIf(o, "id", f.id);
            putIf(o, "size", f.size);
            return o;
        });
    putIf(c, "from", item.from);
    putIf(c, "fromPeer", item.fromPeer);
    putIf(c, "unix", item.unixTime);
    return eventWith("clipboard", "clip", std::move(c));
}

OJson statusEvent()
{
    return eventWith("status", nullptr, {});
}

OJson transferEvent(const TransferEvent &transfer)
{
    return eventWith("transfer", "transfer", transferPayload(transfer));
}

OJson fetchDoneEvent(const TransferEvent &transfer)
{
    return eventWith("fetch-done", "transfer", transferPayload(transfer));
}

namespace
{

// A path of the synced folder under `key`, and, when it is not UTF-8 (its text then has U+FFFD in place
// of the odd bytes, which may name another file), its bytes in base64 under `key` + "Bytes", for the
// application to act on.
void putPath(OJson &o, const char *key, const std::string &path)
{
    o[key] = path;
    if (!isValidUtf8(path))
        o[std::string(key) + "Bytes"] = p2p::Base64::encode(
            p2p::BytesView(reinterpret_cast<const std::uint8_t *>(path.data()), path.size()));
}

} // namespace

OJson syncStatusEvent(const SyncStatus &s)
{
    OJson o = OJson::object();
    o["pairId"] = s.pairId;
    o["state"] = s.state;
    o["lastSyncedUnix"] = s.lastSyncedUnix;
    o["pendingCount"] = s.pendingCount;
    return eventWith("sync-status", "syncStatus", std::move(o));
}

OJson syncIssueEvent(const SyncIssue &s)
{
    OJson o = OJson::object();
    o["pairId"] = s.pairId;
    o["message"] = s.message;
    if (!s.pathHint.empty())
        putPath(o, "pathHint", s.pathHint);
    return eventWith("sync-issue", "syncIssue", std::move(o));
}

OJson syncAppliedEvent(const SyncApplied &s)
{
    OJson o = OJson::object();
    o["root"] = s.root;
    putPath(o, "rel", s.rel);
    o["mtimeUnix"] = s.mtimeUnix;
    return eventWith("sync-applied", "syncApplied", std::move(o));
}

OJson syncConflictEvent(const SyncConflict &s)
{
    OJson o = OJson::object();
    o["pairId"] = s.pairId;
    putPath(o, "rel", s.rel);
    o["keptSide"] = s.keptSide;
    if (!s.conflictCopyPath.empty())
        putPath(o, "conflictCopyPath", s.conflictCopyPath);
    return eventWith("sync-conflict", "syncConflict", std::move(o));
}

OJson syncLockEvent(const LockChange &change)
{
    OJson o = OJson::object();
    o["pairId"] = change.pairId;
    // A pair with no live lock left reads as null, not as an empty list.
    OJson locks = nullptr;
    for (const auto &l : change.locks) {
        OJson e = OJson::object();
        putPath(e, "rel", l.rel);
        e["by"] = l.by;
        e["sinceUnix"] = l.sinceUnix;
        locks.push_back(std::move(e));
    }
    o["locks"] = std::move(locks);
    return eventWith("sync-lock", "lockChange", std::move(o));
}

OJson syncDeleteEvent(const SyncDelete &s)
{
    OJson o = OJson::object();
    o["root"] = s.root;
    putPath(o, "rel", s.rel);
    return eventWith("sync-delete", "syncDelete", std::move(o));
}

OJson shareRequestEvent(const ShareRequestFrom &from)
{
    const auto &r = from.request;
    OJson o = OJson::object();
    o["peer"] = from.peer;
    o["pairId"] = r.pairId;
    o["fromName"] = r.fromName;
    o["sourceRoot"] = r.sourceRoot;
    o["name"] = r.name;
    o["sizeBytes"] = r.sizeBytes;
    o["fileCount"] = r.fileCount;
    o["direction"] = r.direction;
    if (!r.excludes.empty())
        o["excludes"] = listOf(r.excludes, [](const std::string &t) { return t; });
    putIf(o, "propagateDeletes", r.propagateDeletes);
    o["createdUnix"] = r.createdUnix;
    return eventWith("sync-share-request", "shareRequest", std::move(o));
}

OJson shareResultEvent(const ShareResultFrom &from)
{
    const auto &r = from.result;
    OJson o = OJson::object();
    o["peer"] = from.peer;
    o["pairId"] = r.pairId;
    o["granted"] = r.granted;
    putIf(o, "boundRoot", r.boundRoot);
    putIf(o, "direction", r.direction);
    putIf(o, "byName", r.byName);
    return eventWith("sync-share-result", "shareResult", std::move(o));
}

} // namespace ruzoda
