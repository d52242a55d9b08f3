/*
 * Builds the extension's error values, one factory per domain, each pairing a code with a readable
 * text. Only the fileProvider and fileExists factories carry an HTTP status; the other two set it
 * to 0.
 */
#include "FPError.h"

#include <cstring>

namespace
{

std::string fileProviderText(int code)
{
    switch (code) {
    case FPError::kNotAuthenticated:
        return "The server did not accept the credentials.";
    case FPError::kNoSuchItem:
        return "The item does not exist on the server.";
    // Covers kServerUnreachable and also any code without a text of its own.
    default:
        return "The server could not be reached.";
    }
}

} // namespace

FPError FPError::fileProvider(int code, long httpStatus)
{
    // kNoSuchItem with status 404 reads "The item does not exist on the server. (HTTP 404)";
    // status 0 adds nothing.
    std::string text = fileProviderText(code);
    if (httpStatus != 0)
        text += " (HTTP " + std::to_string(httpStatus) + ")";
    return { Domain::FileProvider, code, httpStatus, std::move(text) };
}

FPError FPError::posix(int errnoValue, const std::string &what)
{
    return { Domain::Posix, errnoValue, 0, what + ": " + std::strerror(errnoValue) };
}

FPError FPError::fileExists(long httpStatus)
{
    return { Domain::Cocoa, kFileExists, httpStatus, "An item with that name already exists." };
}

FPError FPError::transport(int curlCode, const std::string &text)
{
    return { Domain::Transport, curlCode, 0, text };
}

const char *domainName(FPError::Domain domain)
{
    switch (domain) {
    case FPError::Domain::FileProvider:
        return "NSFileProviderErrorDomain";
    case FPError::Domain::Posix:
        return "NSPOSIXErrorDomain";
    case FPError::Domain::Cocoa:
        return "NSCocoaErrorDomain";
    case FPError::Domain::Transport:
        return "transport";
    }
    return "transport";
}
