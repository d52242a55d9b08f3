#pragma once

#include <string>

// One failure of the extension's server work. The domains and codes are the ones the
// file-provider framework knows; the mount turns them into errno values, so every error keeps
// the HTTP status that caused it (0 when there was none).
struct FPError {
    enum class Domain {
        FileProvider, // NSFileProviderErrorDomain
        Posix, // NSPOSIXErrorDomain: code is the errno value
        Cocoa, // NSCocoaErrorDomain
        Transport, // the HTTP stack's own failures: code is curl's
    };

    static constexpr int kNotAuthenticated = -1000;
    static constexpr int kServerUnreachable = -1004;
    static constexpr int kNoSuchItem = -1005;
    static constexpr int kFileExists = 516;

    Domain domain = Domain::FileProvider;
    int code = 0;
    long httpStatus = 0;
    std::string description;

    static FPError fileProvider(int code, long httpStatus);
    static FPError posix(int errnoValue, const std::string &what);
    static FPError fileExists(long httpStatus);
    static FPError transport(int curlCode, const std::string &text);
};

// The domain's name as the framework spells it ("transport" for curl's).
const char *domainName(FPError::Domain domain);
