#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Cloud/FileProviderRuzoda.h"

// The stateless pieces of the file-provider route's loopback WebDAV server: its port, password,
// command line and connection file, and the readiness probe that lists the server's root.
namespace FileProviderLoopback
{

// The basic-authentication user name the extension signs in with.
inline constexpr char16_t kUser[] = u"vl";

// A TCP port free on 127.0.0.1 at this moment (reserved only until the server binds it), or a
// random one from 30000 to 39999 when the system gives none.
int pickLoopbackPort();

// 24 bytes of the secure generator as URL-safe base64 without "=": 32 characters of A-Z, a-z,
// 0-9, "-" and "_". None when the generator fails.
std::optional<QString> makeLoopbackPassword();

// rclone's words after the program: serve the combine remote over TLS on 127.0.0.1:<port> with a
// full file cache. The password is not among them (rclone reads it from RCLONE_PASS).
QStringList serverArguments(
    const QString &combineRemote, int port, const QString &certPath, const QString &keyPath, const QString &cacheFolder);

// fp-webdav.json: one compact object with "port" (a number), "user", "pass" and "certPEM", in
// that order.
QByteArray configJson(const FileProviderRuzoda::Config &config);

struct ProbeOutcome {
    bool up = false;
    // What the attempt has to say in the log, when anything ("probe: ...").
    std::optional<QString> logLine;
};

// One PROPFIND (Depth 1, basic authentication) of https://127.0.0.1:<port>/ that trusts only the
// certificate in `certificatePEM` (its leaf, byte for byte). Up when the answer is a 207 whose
// UTF-8 body names "href" at least twice. Blocks for up to a minute: run it on a worker.
ProbeOutcome probeWebDAV(int port, const QString &user, const QString &password, const QByteArray &certificatePEM);

} // namespace FileProviderLoopback
