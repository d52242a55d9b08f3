#pragma once

#include <chrono>
#include <optional>

#include <QString>
#include <QUrl>

class QNetworkRequest;

// Seams that let tests point the application at this machine and shorten its waits.
// They are read from environment variables, afresh at every call, only in builds made
// with the CMake option VELMORA_TEST_BUILD; any other build compiles them to "not set",
// so a released program never reads these variables.
//
//   VELMORA_TEST_URL_<name>     replaces the service address <name> (the name as the code
//                               spells it, e.g. VELMORA_TEST_URL_serviceBaseURL); only
//                               http(s) addresses on 127.0.0.1, ::1 or localhost count
//   VELMORA_TEST_CA_FILE        PEM file of CA certificates our HTTPS requests trust as well
//   VELMORA_TEST_COMPUTER_NAME  the computer name to report instead of the machine's
//   VELMORA_TEST_TIME_SCALE     factor for long waits (0 < factor <= 1000, default 1)
//   VELMORA_TEST_APPLICATIONS_ROOT  the folder applications are installed in (absolute)
//   VELMORA_TEST_SYSTEM_ROOT    the folder the system places (/Applications, /Library, the
//                               Caskrooms) lie under (absolute), for a child program of a test
//   VELMORA_TEST_SIGNING_ROOT_FILE  PEM file of a signing root the spctl stand-in trusts
//                               besides the release root (read by the stand-in itself)
//   VELMORA_TEST_SNAPPER_CONFIG the snapper configuration the tmutil stand-in lists instead
//                               of "root" (read by the stand-in itself)
//   VELMORA_TEST_OPENED_ADDRESSES  a file (absolute) that the addresses Workspace would open
//                               in a browser are appended to, one a line, instead of opening them
//   VELMORA_TEST_FUSE_DEVICE    the FUSE device to look for instead of /dev/fuse (absolute); a
//                               missing path stands for a system without FUSE
namespace TestHooks
{

// Whether this build reads the hooks at all (defined in TestHooks.cpp, the one place that
// knows how the build was made).
extern const bool kCompiledIn;

// The address to use instead of the service address `name`; nothing when not set or
// not a loopback http(s) address.
std::optional<QUrl> serviceAddress(const QString &name);
// `address` replaced by the hook of `name` when one is set.
QUrl serviceAddress(const QString &name, const QUrl &address);

// The CA file to trust besides the system's; nothing when not set.
std::optional<QString> trustedCaFile();
// Makes `request` trust the hook's CA certificates too; leaves it alone when none is set
// (or the file holds no certificate).
void applyTrustedCa(QNetworkRequest &request);

// The computer name to report; nothing when not set (set but empty is the empty name).
std::optional<QString> computerName();

// The applications folder to use instead of the system's; nothing when not set or not an
// absolute path.
std::optional<QString> applicationsRoot();

// The folder every system place lies under instead of "/"; nothing when not set or not an
// absolute path. A root set in-process (PlatformPaths::setSystemRootForTesting) comes first.
std::optional<QString> systemRoot();

// The file opened addresses are recorded in instead of a browser; nothing when not set or not
// an absolute path.
std::optional<QString> openedAddressesFile();

// The FUSE device to look for instead of /dev/fuse; nothing when not set or not absolute.
std::optional<QString> fuseDevice();

// The factor for long waits, and a wait scaled by it (a wait above zero stays >= 1 ms).
double timeScale();
std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

} // namespace TestHooks
