// The WebDAV session's properties and locks: PROPFIND, PROPPATCH, LOCK and UNLOCK.
#include "ruzoda-core/Protocols/WebDav/WebDavReplies.h"
#include "ruzoda-core/Protocols/WebDav/WebDavSession.h"

#include "ruzoda-core/Protocols/WebDav/DavIf.h"
#include "ruzoda-core/Protocols/WebDav/DavPaths.h"
#include "ruzoda-core/Protocols/WebDav/DavXml.h"
#include "ruzoda-core/VirtualTree.h"

namespace ruzoda::webdav
{

using namespace detail;

// Writes one activelock element. The "D:" prefix must be declared by the enclosing element, as the
// callers' answers do. The owner goes in unescaped because lock() has already built it as XML, and
// the timeout is the granted span, not the time left.
std::string WebDavSession::lockXml(const DavLock &lock) const
{
    return "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope>"
        + std::string(lock.exclusive ? "<D:exclusive/>" : "<D:shared/>") + "</D:lockscope><D:depth>"
        + (lock.infinite ? "infinity" : "0") + "</D:depth>" + (lock.ownerXml.empty() ? "" : lock.ownerXml)
        + "<D:timeout>Second-" + std::to_string(lock.timeoutSeconds) + "</D:timeout><D:locktoken><D:href>"
        + escapeXml(lock.token) + "</D:href></D:locktoken><D:lockroot><D:href>" + escapeXml(encodeHref(lock.root))
        + "</D:href></D:lockroot></D:activelock>";
}


namespace
{

// The properties listed for allprop and propname, in answer order. A name added here also needs a
// case in propXml(), or it is silently left out.
const std::vector<std::string> kLiveProps = { "resourcetype", "displayname", "getcontentlength", "getlastmodified",
    "getetag", "getcontenttype", "supportedlock", "lockdiscovery" };

// Returns what stands inside a start tag. A name outside DAV: carries its namespace along: "color"
// in "urn:x" becomes color xmlns="urn:x".
std::string propName(const std::string &ns, const std::string &name)
{
    if (ns == kDavNs)
        return "D:" + name;
    return name + " xmlns=\"" + escapeXml(ns) + "\"";
}

// The partner of propName() for the end tag, which cannot carry the xmlns attribute.
std::string closeName(const std::string &ns, const std::string &name)
{
    return ns == kDavNs ? "D:" + name : name;
}

std::string propstat(const std::string &props, int status)
{
    return "<D:propstat><D:prop>" + props + "</D:prop><D:status>" + statusLine(status) + "</D:status></D:propstat>";
}

} // namespace

// Builds the response element for one resource. The value lambda returns none for a property the
// resource does not have, while an empty string is a property that exists without content, such as
// resourcetype on a file. Requested names are sorted into found and missing, which become a 200
// and a 404 propstat.
std::string WebDavSession::propXml(const std::string &href, const FileEntry &entry, const PropRequest &wanted)
{
    const auto value = [&](const std::string &name) -> std::optional<std::string> {
        if (name == "resourcetype")
            return entry.isDir ? "<D:collection/>" : "";
        if (name == "displayname")
            return escapeXml(entry.name);
        if (name == "getlastmodified")
            return httpDate(entry.modUnix);
        if (name == "supportedlock")
            return "<D:lockentry><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                   "</D:lockentry><D:lockentry><D:lockscope><D:shared/></D:lockscope><D:locktype><D:write/>"
                   "</D:locktype></D:lockentry>";
        if (name == "lockdiscovery") {
            std::string out;
            // This includes depth-infinity locks held on a folder above, not only those rooted at
            // this resource.
            for (const auto &held : m_locks->covering(keyOf(href)))
                out += lockXml(held);
            return out;
        }
        // Folders have none of the properties below: asked for by name they are reported as 404,
        // in the other modes they are skipped.
        if (entry.isDir)
            return std::nullopt;
        if (name == "getcontentlength")
            return std::to_string(entry.size);
        if (name == "getetag")
            return escapeXml(etagOf(entry));
        if (name == "getcontenttype")
            return "application/octet-stream";
        return std::nullopt;
    };
    std::string found;
    std::string missing;
    if (wanted.mode == PropRequest::Mode::Some) {
        for (const auto &[ns, name] : wanted.props) {
            // Only DAV: names are looked up, so a "displayname" from another namespace counts as
            // missing.
            const auto v = ns == kDavNs ? value(name) : std::nullopt;
            if (v)
                found += "<" + propName(ns, name) + ">" + *v + "</" + closeName(ns, name) + ">";
            else
                missing += "<" + propName(ns, name) + "/>";
        }
    } else {
        for (const auto &name : kLiveProps) {
            // The value is needed even when only names are listed, as it tells whether the
            // property exists here.
            const auto v = value(name);
            if (!v)
                continue;
            found += wanted.mode == PropRequest::Mode::Names ? "<D:" + name + "/>"
                                                             : "<D:" + name + ">" + *v + "</D:" + name + ">";
        }
    }
    std::string out = "<D:response><D:href>" + escapeXml(encodeHref(href)) + "</D:href>";
    // When nothing was asked for, both strings are empty; an empty 200 propstat is still written
    // so that the response has one.
    if (!found.empty() || missing.empty())
        out += propstat(found, 200);
    if (!missing.empty())
        out += propstat(missing, 404);
    return out + "</D:response>";
}

// Answers with the resource itself and, at depth 1, the direct entries of a folder. The body is
// checked before the path, so bad XML gives 400 even for a name that does not exist.
DavResponse WebDavSession::propfind(Request &request, const std::string &xml)
{
    // Stays -1 for a missing header as well as for "infinity"; both are refused with 403 below.
    int depth = -1;
    if (auto d = request.head.header("Depth")) {
        if (*d == "0")
            depth = 0;
        else if (*d == "1")
            depth = 1;
        else if (!equalsNoCase(*d, "infinity"))
            return plain(400);
    }
    if (depth < 0)
        return xmlResponse(403,
            std::string(kXmlHead) + "<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>");
    PropRequest wanted;
    // An empty body keeps the default mode of PropRequest.
    if (!xml.empty()) {
        auto parsed = parseXml(xml);
        if (!parsed)
            return plain(parsed.error());
        const auto &root = parsed.value();
        if (root.ns != kDavNs || root.name != "propfind")
            return plain(400);
        // If several of these elements are present, prop wins over propname, and propname over
        // allprop.
        if (const auto *prop = root.child("prop")) {
            wanted.mode = PropRequest::Mode::Some;
            for (const auto &p : prop->children)
                wanted.props.push_back({ p.ns, p.name });
        } else if (root.child("propname")) {
            wanted.mode = PropRequest::Mode::Names;
        } else if (!root.child("allprop")) {
            return plain(400);
        }
    }
    const auto st = m_fs.stat(request.path);
    if (!st)
        return plain(statusOf(st.error()));
    // A folder's href ends in a slash, so entry names can be appended directly: "/Docs" becomes
    // "/Docs/", and its subfolder "b" becomes "/Docs/b/". The root already ends in one and gets no
    // second.
    const std::string self = request.key == "/" ? "/" : request.key + (st.value().isDir ? "/" : "");
    std::string body = std::string(kXmlHead) + "<D:multistatus xmlns:D=\"DAV:\">";
    body += propXml(self, st.value(), wanted);
    if (depth == 1 && st.value().isDir) {
        auto entries = m_fs.readdir(request.path);
        // A failed listing replaces the whole answer; the part already built for the folder is
        // dropped.
        if (!entries)
            return plain(statusOf(entries.error()));
        for (const auto &e : entries.value())
            body += propXml(self + e.name + (e.isDir ? "/" : ""), e, wanted);
    }
    return xmlResponse(207, body + "</D:multistatus>");
}

// Changes nothing: after the usual checks it answers 207 with a 403 for every property named. The
// checks come first, so a missing path, a failed If or a lock is reported with its own status.
DavResponse WebDavSession::proppatch(Request &request, const std::string &xml)
{
    const auto st = m_fs.stat(request.path);
    if (!st)
        return plain(statusOf(st.error()));
    auto parsed = parseXml(xml);
    if (!parsed)
        return plain(parsed.error());
    const auto &root = parsed.value();
    if (root.ns != kDavNs || root.name != "propertyupdate")
        return plain(400);
    // checkIf() gives 0 when the request may go on, otherwise the status to answer with.
    if (const int verdict = checkIf(request))
        return plain(verdict);
    if (!m_fs.writable(request.path))
        return plain(403);
    if (locked(request, request.key, false, false))
        return plain(423);
    // No property can be set or removed: nothing but the live properties is kept.
    std::string props;
    for (const auto &change : root.children) {
        if (change.ns != kDavNs || (change.name != "set" && change.name != "remove"))
            continue;
        // Set and remove are treated alike, since both are refused; only the first prop element of
        // each is read.
        if (const auto *prop = change.child("prop"))
            for (const auto &p : prop->children)
                props += "<" + propName(p.ns, p.name) + "/>";
    }
    // A body that names no property would leave an empty propstat, so it is refused.
    if (props.empty())
        return plain(400);
    const std::string href = request.key == "/" ? "/" : request.key + (st.value().isDir ? "/" : "");
    return xmlResponse(207,
        std::string(kXmlHead) + "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + escapeXml(encodeHref(href))
            + "</D:href>" + propstat(props, 403) + "</D:response></D:multistatus>");
}

// An empty body refreshes an existing lock; otherwise a lockinfo body asks for a new one. For a
// new lock the order matters: body, Depth, write access, parent folder and If header are checked
// before the lock is taken, and an empty file is made only once it is held.
DavResponse WebDavSession::lock(Request &request, const std::string &xml)
{
    const auto timeout = timeoutSeconds(request.head.header("Timeout"));
    const auto answer = [&](int status, const DavLock &held, bool withToken) {
        DavResponse r = xmlResponse(status,
            std::string(kXmlHead) + "<D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>" + lockXml(held)
                + "</D:lockdiscovery></D:prop>");
        // Only a new lock sends the Lock-Token header; a client that refreshes has just named the
        // token itself.
        if (withToken)
            r.headers.push_back({ "Lock-Token", "<" + held.token + ">" });
        return r;
    };
    if (xml.empty()) {
        // A refresh names its lock in the If header.
        const auto header = request.head.joined("If");
        const auto lists = header ? parseIfHeader(*header) : std::nullopt;
        if (!lists)
            return plain(400);
        // Tokens are tried in header order, and the first that belongs to a live lock covering
        // this path is refreshed. Later ones are left alone, negated conditions and entity tags
        // are passed over, and 412 means none matched.
        for (const auto &list : *lists)
            for (const auto &c : list.conditions)
                if (c.isToken && !c.negated)
                    if (auto refreshed = m_locks->refresh(c.value, request.key, timeout))
                        return answer(200, *refreshed, false);
        return plain(412);
    }
    auto parsed = parseXml(xml);
    if (!parsed)
        return plain(parsed.error());
    const auto &info = parsed.value();
    const auto *scope = info.child("lockscope");
    const auto *type = info.child("locktype");
    // child() gives null for an absent element, so scope and type must be tested here before they
    // are used below.
    if (info.ns != kDavNs || info.name != "lockinfo" || !scope || !type || !type->child("write"))
        return plain(400);
    // A body that names both scopes gets an exclusive lock.
    const bool exclusive = scope->child("exclusive") != nullptr;
    if (!exclusive && !scope->child("shared"))
        return plain(400);
    // A missing Depth means infinity; "1" is refused with 400.
    bool infinite = true;
    if (auto d = request.head.header("Depth")) {
        if (*d == "0")
            infinite = false;
        else if (!equalsNoCase(*d, "infinity"))
            return plain(400);
    }
    std::string owner;
    if (const auto *o = info.child("owner")) {
        webdav::XmlElement copy = *o;
        // The owner is rebuilt rather than copied, so it does not depend on prefixes declared in
        // the request: an owner holding "me" becomes <D:owner>me</D:owner>. create() limits the
        // length of this finished text, markup included.
        owner = "<D:owner>" + escapeXml(copy.text);
        for (const auto &c : copy.children)
            owner += writeXml(c);
        owner += "</D:owner>";
    }
    if (!m_fs.writable(request.path))
        return plain(m_fs.where(request.path) == TreeRoute::Kind::Missing ? 404 : 403);
    // Remembered now, because after the file is made below the question could no longer be
    // answered; it also chooses between 200 and 201.
    const bool exists = bool(m_fs.stat(request.path));
    if (!exists) {
        const auto parent = m_fs.stat(parentKey(request.key));
        // A new name needs an existing folder to hold it, otherwise the answer is 409.
        if (!parent || !parent.value().isDir)
            return plain(409);
    }
    if (const int verdict = checkIf(request))
        return plain(verdict);
    LockRefusal refusal = LockRefusal::Conflict;
    auto made = m_locks->create(request.key, infinite, exclusive, owner, timeout, &refusal);
    // Conflict and ResourceFull concern this resource and give 423; Full and OwnerTooLarge concern
    // what may be stored and give 507.
    if (!made)
        return plain(refusal == LockRefusal::Conflict || refusal == LockRefusal::ResourceFull ? 423 : 507);
    if (!exists) {
        // A lock on an unmapped name makes an empty file there (RFC 4918 7.3).
        if (auto created = m_fs.openForWrite(request.path, false); !created) {
            // The lock is given back, or a name without a file would stay locked until the
            // timeout.
            m_locks->unlock(made->token, request.key);
            return plain(statusOf(created.error()));
        }
    }
    return answer(exists ? 200 : 201, *made, true);
}

DavResponse WebDavSession::unlock(Request &request)
{
    auto token = request.head.header("Lock-Token");
    // The size is tested first, as front() and back() need a character to read.
    if (!token || token->size() < 2 || token->front() != '<' || token->back() != '>')
        return plain(400);
    // Strips the angle brackets: "<ab>" has 4 characters, so 2 are taken from index 1. "<>" leaves
    // an empty token, which matches no lock.
    const std::string value(token->substr(1, token->size() - 2));
    // 409 covers an unknown token, an expired lock and one that does not cover this path. A
    // depth-infinity lock can be released through a path beneath its root.
    return plain(m_locks->unlock(value, request.key) ? 204 : 409);
}

} // namespace ruzoda::webdav
