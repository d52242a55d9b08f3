// libFuzzer target: one WebDAV request head and body as the server reads them (method, headers, Depth,
// Destination, If, paths, the XML body), with each path routed and resolved in a real shared folder that
// holds a link leading out. A path that reaches outside the folder is a failure, as is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "OutsideFolder.h"
#include "ruzoda-core/OsFileSource.h"
#include "ruzoda-core/Protocols/WebDav/DavIf.h"
#include "ruzoda-core/Protocols/WebDav/DavPaths.h"
#include "ruzoda-core/Protocols/WebDav/DavXml.h"
#include "ruzoda-core/Protocols/WebDav/HttpBody.h"
#include "ruzoda-core/Protocols/WebDav/HttpHead.h"
#include "ruzoda-core/VirtualTree.h"

namespace
{

namespace fs = std::filesystem;
using namespace ruzoda::webdav;

struct Fixture : OutsideFolder {
    Fixture()
        : OutsideFolder("dav-fuzz")
    {
        fs::create_symlink("../outside/" + token, share / "rel");
    }
};

// The decoded path routed into the folder: nothing it reaches may be outside.
void checkPath(const Fixture &fixture, const std::string &path)
{
    if (path.find('\0') != std::string::npos)
        __builtin_trap();
    const std::vector<ruzoda::SharedFolder> shares { { "Docs", fixture.share.string(), true } };
    const auto route = ruzoda::routeDavPath(shares, path);
    if (route.kind != ruzoda::TreeRoute::Kind::Folder)
        return;
    const auto cleaned = ruzoda::OsFileSource::clean(route.rel);
    if (cleaned && (cleaned.value() == ".." || cleaned.value().rfind("../", 0) == 0))
        __builtin_trap();
    ruzoda::OsFileSource source(fixture.share.string());
    const auto read = source.read(route.rel, 0, 64);
    if (read && fixture.leaks(ruzoda::p2p::toString(read.value())))
        __builtin_trap();
    const auto listed = source.list(route.rel);
    if (listed && fixture.leaks(listed.value()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Fixture fixture;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const auto parsed = parseRequestHead(input);
    if (parsed.status != HeadStatus::Complete)
        return 0;
    const auto &head = parsed.head;
    if (auto path = decodeTargetPath(head.target))
        checkPath(fixture, path.value());
    if (auto destination = head.header("Destination"))
        if (auto path = destinationPath(*destination, head.header("Host").value_or("")))
            checkPath(fixture, path.value());
    if (auto depth = head.header("Depth"))
        (void)equalsNoCase(*depth, "infinity");
    if (auto condition = head.joined("If"))
        if (auto lists = parseIfHeader(*condition))
            for (const auto &list : *lists)
                if (!list.resourceTag.empty())
                    if (auto path = destinationPath(list.resourceTag, head.header("Host").value_or("")))
                        checkPath(fixture, path.value());
    if (auto length = head.header("Content-Length"))
        (void)parseContentLength(*length);
    std::string body(input.substr(parsed.length));
    if (head.header("Transfer-Encoding")) {
        ChunkedDecoder decoder;
        std::string decoded;
        decoder.decode(body, decoded, kMaxXmlBytes);
        body = decoded;
    }
    (void)parseXml(body);
    return 0;
}
