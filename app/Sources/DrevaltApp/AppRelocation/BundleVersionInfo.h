#pragma once

#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>

// Which build of an app a bundle holds: its marketing version, its build and, as a fallback,
// when its main executable was last written. Reading never fails and changes nothing.
struct BundleVersionInfo {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<QDateTime> executableModifiedAt;

    // From <bundle>/Contents/Info.plist (1 byte to 1 MiB, XML or binary) and the executable it
    // names; empty when the list is missing, too large or unparsable.
    static BundleVersionInfo read(const QString &bundlePath);

    // "v2.4.1 (1187)", "(1187)", "mtime " and the date in the locale's abbreviated date and
    // short time, or "unknown version".
    QString summary(const QLocale &locale = QLocale()) const;

    friend bool operator==(const BundleVersionInfo &, const BundleVersionInfo &) = default;
};
