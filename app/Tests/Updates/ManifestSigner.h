#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

// The tests' independent signer (a Python script), and the bodies the tests sign with it.
namespace ManifestSigner
{

// A fresh random key, so no test depends on a key written down anywhere.
QString freshKey();

// The signature the script computes for `body` under `key`; empty when the script fails.
QString signatureFor(const QByteArray &body, const QString &key, bool escapeSlashes = true);

// `body` with "@SIGNATURE@" replaced by its signature under `key`.
QByteArray sign(const QByteArray &body, const QString &key);

// A complete manifest body of `version` with a "@SIGNATURE@" placeholder; `extra` (members
// with a trailing comma) is added at the top level.
QByteArray body(const QString &version = QStringLiteral("2.4.1"), const QByteArray &extra = {});

// A signed manifest of `version` under `key` whose debug targets name this installation under
// its upload PIN of now, as support's listing does.
QByteArray targetingThisInstallation(const QString &version, const QString &key);

// An Info.plist dictionary body for TestBundle naming `version` and signing key `key`.
QString infoPlist(const QString &version, const QString &key);

// Turns the event loop until `future` finishes; false after `timeoutMs`.
bool waitFor(const QFuture<void> &future, int timeoutMs = 30000);

} // namespace ManifestSigner
