#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class WebDAVClient;

// How the extension reaches the application's loopback WebDAV server: the file fp-webdav.json
// that the application writes into the app group's folder each time it starts the server.
namespace FPRuzoda
{

struct Config {
    int port = 0; // TCP port on 127.0.0.1
    std::string user;
    std::string pass;
    std::string certPEM; // the server's certificate, PEM

    bool operator==(const Config &) const = default;
};

inline constexpr char kConfigFileName[] = "fp-webdav.json";
inline constexpr char kNoConfigLine[] = "no WebDAV config in app group — host serve not up?";

// The app group's folder (with its trailing "/"), or none when it does not exist.
std::optional<std::string> groupURL();

// The configuration in `json`: one object holding the integer "port" (1 to 65535) and the texts
// "user", "pass" and "certPEM"; other keys are ignored. None for anything else, text that is not
// UTF-8 included.
std::optional<Config> decodeConfig(std::string_view json);

// The extension's loading, run once when the system creates it: the group folder, the file in it,
// its decoding, then the client. Any failure writes the one line kNoConfigLine to fpLog and gives
// no client; the causes are not told apart.
std::unique_ptr<WebDAVClient> loadClient();

} // namespace FPRuzoda
