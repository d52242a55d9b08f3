#pragma once

class QUrl;

// Whether an address may leave the application for the default browser: a valid http or
// https address (the scheme in any case) with a host. Addresses from outside (a manifest, a
// notice) pass this before any button offers them.
bool isWebAddress(const QUrl &url);
