#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Config.h"
#include "Entry.h"
#include "FPError.h"
#include "Platform/Result.h"
#include "ServerPath.h"

// The extension's only way to the files: HTTPS requests to the application's WebDAV server on
// 127.0.0.1. Every request carries the Basic credentials, and a connection goes on only when the
// server presents exactly the pinned certificate: the check runs inside the TLS handshake, so a
// wrong server never sees a request byte. Safe to call from many threads at once; each thread
// gets its own connection handle on its first request and keeps it.
class WebDAVClient final
{
public:
    explicit WebDAVClient(FPRuzoda::Config config);
    ~WebDAVClient();
    WebDAVClient(const WebDAVClient &) = delete;
    WebDAVClient &operator=(const WebDAVClient &) = delete;

    // The direct members of a folder, in reply order, without the folder itself. A body that
    // is cut short or not XML gives the entries finished before the fault.
    Result<std::vector<Entry>, FPError> list(std::string_view path);
    // The resource itself; none for a successful reply without any entry.
    Result<std::optional<Entry>, FPError> stat(std::string_view path);
    // A new file of the caller's in the user's temporary folder (0600, created exclusively),
    // streamed to disk as it arrives.
    Result<std::string, FPError> download(std::string_view path);
    // Uploads the local file, streamed from disk.
    Result<void, FPError> put(std::string_view path, const std::string &localFile);
    Result<void, FPError> mkcol(std::string_view path);
    Result<void, FPError> deleteItem(std::string_view path);
    enum class Overwrite { Never, Replace };
    // By default never overwrites: a taken destination fails with the file-exists error.
    // Replace lets the server remove what the destination holds first.
    Result<void, FPError> move(std::string_view from, std::string_view to, Overwrite overwrite = Overwrite::Never);
    // A new empty file of the caller's in the user's temporary folder (0600, created exclusively):
    // a fresh UUID, then "-" and `name` when one is given.
    static Result<std::string, FPError> temporaryFile(std::string_view name = {});

    static std::string normalize(std::string_view path)
    {
        return ServerPath::normalize(path);
    }
    // https://127.0.0.1:<port> and the encoded path; a path without its leading "/" gives the
    // server root, since it cannot follow the authority.
    std::string url(std::string_view path) const;

    const FPRuzoda::Config &config() const
    {
        return m_config;
    }
    // Absent when certPEM is not a well-formed certificate text: every handshake then fails.
    const std::optional<std::string> &pinnedDER() const
    {
        return m_pinnedDER;
    }

private:
    struct Request;

    Result<long, FPError> perform(Request &request);
    Result<void, FPError> bodiless(const char *method, std::string_view path);
    Result<std::vector<Entry>, FPError> propfind(std::string_view path, const char *depth, bool withContentType);

    const FPRuzoda::Config m_config;
    const std::optional<std::string> m_pinnedDER;
    const std::string m_authorization;
    const std::uint64_t m_serial;
};
