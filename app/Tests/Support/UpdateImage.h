#pragma once

#include <QString>

class ScopedEnvironment;

// Signing identities and update images as a release makes them, through the same script the
// `update-image` target runs (dev/make-update-image.sh) and the codesign stand-in.
namespace UpdateImage
{

// A fresh identity with a chain ending at a root of its own: `identityPath` gets the key and
// chain, `rootPath` (when given) the root certificate alone, for the spctl stand-in's
// VELMORA_TEST_SIGNING_ROOT_FILE.
bool writeIdentity(const QString &identityPath, const QString &rootPath, const QString &signerName);

// Such an identity at <folder>/<stem>.pem, its root at <folder>/<stem>-root.pem, and that root
// trusted by the spctl stand-in through `environment`; the identity's path, empty on failure.
QString writeTrustedIdentity(ScopedEnvironment &environment, const QString &folder, const QString &stem);

// The bundle deep-signed and packed into a signed squashfs image at `imagePath`; false with
// the script's words in `error` when it failed.
bool make(const QString &bundle, const QString &identityPath, const QString &imagePath, QString *error = nullptr);

// Whether mksquashfs, squashfuse, fusermount3 and /dev/fuse are here to make and mount images.
bool toolsPresent();

} // namespace UpdateImage
