#pragma once

#include <QString>

// The tints the install-location marks use; the views turn them into colours.
enum class InstallLocationTint { Green, Purple, Grey, Blue, Secondary };

// Which applications folder a bundle lies in, as its location mark shows it.
struct InstallLocation {
    QString symbolName;
    InstallLocationTint tint = InstallLocationTint::Secondary;
    QString description;

    friend bool operator==(const InstallLocation &, const InstallLocation &) = default;
};

// The example the per-user location and the legend name: an app whose installer offers to
// install for the current user only.
QString perUserInstallerExample();

// First match of plain, case-sensitive prefixes: ~/Applications/, the Setapp folder, the
// utilities folder, /Applications/ (under the system root), else the path itself. Reads no file.
InstallLocation installLocation(const QString &path);
