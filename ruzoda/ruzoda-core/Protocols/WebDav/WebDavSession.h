#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "ruzoda-core/Protocols/WebDav/DavFileSystem.h"
#include "ruzoda-core/Protocols/WebDav/DavLocks.h"
#include "ruzoda-core/Protocols/WebDav/HttpHead.h"
#include "ruzoda-core/WorkerPool.h"

namespace ruzoda::webdav
{

struct PropRequest;

struct DavResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A WebDAV class 2 server (RFC 4918 over HTTP/1.1) on one byte stream: requests one after another with
// keep-alive, Content-Length or chunked bodies, until either side ends the stream or a request can't be
// framed. Every failure ends that request or the stream, never more.
class WebDavSession
{
public:
    // With `workers`, PROPFIND (a listing and every lock on it, possibly huge) is answered on them, so
    // the executor that serves the control channel and the other streams never waits for it.
    WebDavSession(
        p2p::ByteStream &stream, DavFileSystem fs, std::shared_ptr<DavLockSystem> locks, WorkerPool *workers = nullptr);
    asio::awaitable<void> run();

private:
    struct Request;
    class Body;

    asio::awaitable<bool> fill();
    asio::awaitable<bool> send(const DavResponse &response, bool headOnly, bool close);
    asio::awaitable<bool> serveOne();
    asio::awaitable<DavResponse> dispatch(Request &request, Body &body);

    DavResponse options();
    asio::awaitable<DavResponse> get(Request &request, bool head);
    asio::awaitable<DavResponse> put(Request &request, Body &body);
    DavResponse remove(Request &request);
    DavResponse mkcol(Request &request, Body &body);
    asio::awaitable<DavResponse> copyMove(Request &request, bool move);
    DavResponse propfind(Request &request, const std::string &xml);
    DavResponse proppatch(Request &request, const std::string &xml);
    DavResponse lock(Request &request, const std::string &xml);
    DavResponse unlock(Request &request);

    // The If header's verdict: 0 when it passes (or is absent), else the status (400, 412).
    int checkIf(Request &request);
    // 423 unless the submitted tokens cover every lock on the path (and beneath it when recursive) and,
    // for a change of membership, on its parent.
    bool locked(const Request &request, const std::string &path, bool recursive, bool membership);
    std::string etagOf(const FileEntry &entry) const;
    std::string propXml(const std::string &href, const FileEntry &entry, const PropRequest &wanted);
    std::string lockXml(const DavLock &lock) const;
    asio::awaitable<int> copyTree(const std::string &from, const std::string &to, bool infinite);

    p2p::ByteStream &m_stream;
    DavFileSystem m_fs;
    std::shared_ptr<DavLockSystem> m_locks;
    WorkerPool *m_workers;
    std::string m_in; // bytes read and not yet used
    bool m_ended = false;
};

} // namespace ruzoda::webdav
