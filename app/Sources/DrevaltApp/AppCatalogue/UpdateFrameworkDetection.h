#pragma once

#include <optional>

#include <QMap>
#include <QString>

#include "AppCatalogue/UpdateFramework.h"

// The update mechanism of one application bundle, told from files inside and outside it, with
// the evidence that decided. Looks only at the file system: no process, no network, no state;
// any thread. Never fails: what cannot be read makes its rule not match.
struct UpdateFrameworkDetection {
    UpdateFramework framework = UpdateFramework::None;
    // The evidence, by kind (receipt_path, detection, cask_token, sparkle_version, …); empty for
    // None and CustomSparkle.
    QMap<QString, QString> details;

    // The rules in order, first match wins: App Store receipt, Setapp by identifier then by
    // place, Adobe and Microsoft by identifier, a Homebrew cask, Sparkle's framework, Squirrel,
    // an SUFeedURL of its own. An absent or empty identifier disables the rules that need one.
    static UpdateFrameworkDetection detect(const QString &bundlePath, const std::optional<QString> &bundleID);

    // The name of the first Caskroom entry that matches the bundle's file name (with ".app") or
    // the last part of its identifier; each Caskroom folder is listed once.
    static std::optional<QString> caskToken(const QString &appName, const std::optional<QString> &bundleID);
    // The details of a Squirrel/ShipIt updater; none without evidence of one.
    static std::optional<QMap<QString, QString>> squirrelEvidence(
        const QString &bundlePath, const std::optional<QString> &bundleID);
    // The text under `key` at the top of the property list at `path`; none when the file cannot
    // be read, is no dictionary or holds no text there.
    static std::optional<QString> plistString(const QString &path, const QString &key);

    friend bool operator==(const UpdateFrameworkDetection &, const UpdateFrameworkDetection &) = default;
};
