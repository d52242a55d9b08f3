#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "AppCatalogue/AppCategory.h"

// One installed application as the catalogue found it, with the state of the moment it was
// built (isRunning is not followed later). A plain value; lists identify it by `id`.
struct AppEntry {
    // The bundle identifier when the bundle declares one, else `path`.
    QString id;
    // The scanned folder, "/" and the item's name.
    QString path;
    // CFBundleDisplayName, else CFBundleName, else the file name less ".app".
    QString name;
    std::optional<QString> bundleID;
    // du -sk × 1024; 0 when the measurement failed.
    qint64 sizeBytes = 0;
    // The metadata store's last use; none when it has none.
    std::optional<QDateTime> lastUsed;
    // The first signing authority is Apple's own software or Apple's store.
    bool isAppleSigned = false;
    // The bundle identifier was among the running applications'.
    bool isRunning = false;
    // The item at `path` is itself a symbolic link (an app relocated to the drive).
    bool isSymlink = false;
    std::optional<AppCategory> category;
    // Stands for an offloaded app rather than an installed one; discovery never sets it.
    bool isOffloaded = false;

    // Whole days from lastUsed to `asOf` as the user's calendar counts them (47 hours is one);
    // none without lastUsed.
    std::optional<int> daysSinceLastUse(const QDateTime &asOf) const;

    friend bool operator==(const AppEntry &, const AppEntry &) = default;
};
