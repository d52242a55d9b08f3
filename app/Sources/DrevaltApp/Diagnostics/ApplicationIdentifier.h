#pragma once

#include <QString>

// This installation's Application ID: "appid:" and the first 32 lowercase hexadecimal digits
// of SHA-256 over "<fingerprint>||<fingerprint>", from the machine fingerprint alone, so it is
// the same on every call on one machine. Computed anew on each call; any thread.
QString applicationID();
